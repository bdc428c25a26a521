/*
 * Decides whether any of the given regular files is held open for writing, by scanning /proc. The
 * files are first reduced to device and inode pairs. The descriptor entries of each numeric
 * process directory are then resolved and compared against those pairs, and a match is confirmed
 * writable from its fdinfo flags. Links and non-regular files among the inputs are dropped by
 * lstat. If no pair remains, or /proc cannot be opened, the answer is false, and the scan stops at
 * the first writer found.
 */
#include "platform/OpenWriters.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace quorvel {
namespace {

// Closes the stream on scope exit. For fdopendir streams, closedir also closes the descriptor, so
// a successful fdopendir must not be followed by close(fdDir).
struct Dir {
  DIR* d = nullptr;
  ~Dir() {
    if (d) ::closedir(d);
  }
};

// True only for a non-empty, all-digit name, which picks out process ids in /proc and descriptor
// numbers in an fd folder.
bool numeric(const char* name) {
  if (!*name) return false;
  for (const char* c = name; *c; ++c)
    if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
  return true;
}

// The access mode of a process's descriptor, from its "flags:" line (octal).
bool writable(const std::string& pid, const char* fd) {
  const std::string info = "/proc/" + pid + "/fdinfo/" + fd;
  FILE* in = std::fopen(info.c_str(), "re");
  if (!in) return false;
  char line[256];
  bool writes = false;
  while (std::fgets(line, sizeof line, in)) {
    if (std::strncmp(line, "flags:", 6) != 0) continue;
    // fdinfo gives flags in octal. For example, 0100002 masked with O_ACCMODE is 2 (O_RDWR), which
    // counts as writing. Only the first flags: line is read, and a file without one yields false.
    const long flags = std::strtol(line + 6, nullptr, 8);
    writes = (flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR;
    break;
  }
  std::fclose(in);
  return writes;
}

}  // namespace

bool anyOpenForWriting(const std::vector<std::filesystem::path>& files) {
  std::set<std::pair<dev_t, ino_t>> targets;
  for (const auto& file : files) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) targets.insert({st.st_dev, st.st_ino});
  }
  if (targets.empty()) return false;
  Dir proc{::opendir("/proc")};
  if (!proc.d) return false;
  while (dirent* p = ::readdir(proc.d)) {
    if (!numeric(p->d_name)) continue;
    const std::string pid = p->d_name;
    int fdDir = ::openat(::dirfd(proc.d), (pid + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir < 0) continue;  // another user's process, or gone
    Dir fds{::fdopendir(fdDir)};
    if (!fds.d) {
      ::close(fdDir);
      continue;
    }
    while (dirent* f = ::readdir(fds.d)) {
      if (!numeric(f->d_name)) continue;
      // Only descriptors of files; sockets, pipes and the like are not paths.
      char link[PATH_MAX];
      ssize_t n = ::readlinkat(::dirfd(fds.d), f->d_name, link, sizeof link - 1);
      if (n <= 0 || link[0] != '/') continue;
      struct stat held {};
      if (::fstatat(::dirfd(fds.d), f->d_name, &held, 0) != 0) continue;  // the open file itself
      // fstatat follows the descriptor's link to the open file itself, so the device and inode
      // match whatever name or hard link opened it. fdinfo is read only after such a match.
      if (targets.count({held.st_dev, held.st_ino}) && writable(pid, f->d_name)) return true;
    }
  }
  return false;
}

}  // namespace quorvel
