/*
 * Reads, inspects, counts and deletes files below a root using directory descriptors. Each walk
 * begins with OpenedFolder::walk, and every further step uses openat or fstatat relative to an
 * already opened folder, never following a link. FileWalk does the recursive removal or counting
 * for removeFiles and countFiles. emptyFolder serves removeFolder, and removeFoldersIn clears one
 * level. piecesBelow turns a full path into plain names for readFile and look, while locate maps a
 * user-picked path onto one of several roots by device and inode identity. Every result is a value
 * such as Removal, Look or Count, so failures are reported in the result instead of thrown.
 */
#include "platform/CaseTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/FailureText.h"
#include "platform/FilePlacement.h"

namespace quorvel::CaseTree {
namespace fs = std::filesystem;

namespace {
// Deeper than any case folder; a loop of bind mounts ends here.
constexpr int kMaxDepth = 64;

// Rejects empty names, ".", ".." and anything holding a slash, so each piece can be opened as a
// single entry of one folder.
bool isPlainName(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
}

// The names in an opened folder (the descriptor stays open).
std::vector<std::string> namesIn(int dirFd) {
  std::vector<std::string> out;
  // fdopendir takes ownership of the descriptor it is given and closedir closes it, so a duplicate
  // is used and the caller's dirFd stays open.
  int copy = ::dup(dirFd);
  if (copy < 0) return out;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return out;
  }
  ::rewinddir(dir);
  while (struct dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(std::move(name));
  }
  ::closedir(dir);
  return out;
}

int openChild(int dirFd, const std::string& name) {
  // With O_DIRECTORY and O_NOFOLLOW, a link at the name fails (ELOOP) and so does anything that is
  // not a folder (ENOTDIR).
  return ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string join(const std::string& prefix, const std::string& name) {
  // For example, ("", "a") gives "a" and ("a", "b.pdf") gives "a/b.pdf".
  return prefix.empty() ? name : prefix + "/" + name;
}

struct FileWalk {
  const FileTest& doomed;
  const FileTest& foreign;
  bool skipHidden;
  // False only counts: matching files are tallied as if removed, but nothing is unlinked.
  bool remove;
  Removal& out;

  // The names are listed up front, so removals during the loop cannot disturb the listing. Each
  // entry is then examined without following links.
  void walk(int dirFd, const std::string& prefix, int depth) {
    for (const auto& name : namesIn(dirFd)) {
      const std::string rel = join(prefix, name);
      struct stat st {};
      if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // Links are reported before the hidden-name test, so a link whose name starts with a dot is
      // still listed in `skipped`.
      if (S_ISLNK(st.st_mode)) {
        out.skipped.push_back(rel + "（链接，没有跟随）");
        continue;
      }
      // This skips any entry starting with a dot, whether file or folder.
      if (skipHidden && name[0] == '.') continue;
      if (S_ISDIR(st.st_mode)) {
        // Folders at the depth limit are passed over silently, along with everything below them.
        if (depth >= kMaxDepth) continue;
        Fd child{openChild(dirFd, name)};
        if (child.fd >= 0) walk(child.fd, rel, depth + 1);
        continue;
      }
      // Sockets, pipes and devices are neither removed nor reported.
      if (!S_ISREG(st.st_mode)) continue;
      // `doomed` is asked first, so a file both tests pick is removed, not reported. A file
      // neither picks is left alone without mention. A failed unlink is neither counted nor
      // reported.
      if (doomed && doomed(rel, st)) {
        if (!remove) {
          out.removed += 1;
          out.bytes += st.st_size;
        } else if (::unlinkat(dirFd, name.c_str(), 0) == 0) {
          out.removed += 1;
          out.bytes += st.st_size;
        }
      } else if (foreign && foreign(rel, st)) {
        out.skipped.push_back(rel + "（不是墨衡台留下的文件）");
      }
    }
  }
};

// Empties an opened folder: files and links go by their names, real folders after
// their contents.
void emptyFolder(int dirFd, const std::string& prefix, int depth, Removal& out) {
  for (const auto& name : namesIn(dirFd)) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // The inner block closes the child's descriptor before the emptied folder is removed with
    // AT_REMOVEDIR. If something below the depth limit remains, that rmdir fails and the folder
    // stays.
    if (S_ISDIR(st.st_mode)) {
      if (depth >= kMaxDepth) continue;
      {
        Fd child{openChild(dirFd, name)};
        if (child.fd < 0) continue;
        emptyFolder(child.fd, join(prefix, name), depth + 1, out);
      }
      ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
      continue;
    }
    // Links and other non-folders are unlinked as names, but only regular files count toward
    // `removed` and `bytes`.
    if (::unlinkat(dirFd, name.c_str(), 0) == 0 && S_ISREG(st.st_mode)) {
      out.removed += 1;
      out.bytes += st.st_size;
    }
  }
}

Removal walkFiles(const fs::path& root, const std::vector<std::string>& folders, const FileTest& doomed,
                  const FileTest& foreign, bool skipHidden, bool remove) {
  Removal out;
  auto opened = OpenedFolder::walk(root, folders, false, OpenedFolder::Purpose::remove);
  if (!opened.ok()) {
    // A missing folder is no refusal: the result is simply empty.
    if (opened.error().code != ENOENT) out.refused = opened.error().message;
    return out;
  }
  FileWalk{doomed, foreign, skipHidden, remove, out}.walk(opened.value().fd(), "", 0);
  return out;
}
}  // namespace

namespace {
// The pieces of `place` below `root`, when each is a plain name.
std::optional<std::vector<std::string>> piecesBelow(const fs::path& root, const fs::path& place) {
  // For example, root /a and place /a/b/c.pdf give {"b", "c.pdf"}. A place outside the root gives
  // a "..", and the root itself gives ".", so both are refused.
  const fs::path rel = place.lexically_relative(root);
  std::vector<std::string> pieces;
  for (const auto& p : rel) pieces.push_back(p.string());
  bool inside = !rel.empty() && !pieces.empty();
  for (const auto& p : pieces) inside = inside && isPlainName(p);
  if (!inside) return std::nullopt;
  return pieces;
}
}  // namespace

std::optional<std::string> readFile(const fs::path& root, const fs::path& place, long long maxBytes) {
  auto pieces = piecesBelow(root, place);
  if (!pieces) return std::nullopt;
  const std::string name = pieces->back();
  pieces->pop_back();
  auto opened = OpenedFolder::walk(root, *pieces, false, OpenedFolder::Purpose::read);
  if (!opened.ok()) return std::nullopt;
  // O_NONBLOCK keeps opening a pipe at that name from hanging; fstat then rejects anything that is
  // not a regular file.
  Fd file{::openat(opened.value().fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) return std::nullopt;
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // The size is checked again while reading, since the file can grow after fstat.
    if (static_cast<long long>(out.size()) > maxBytes) return std::nullopt;
  }
  return out;
}

fs::path realLocation(const fs::path& root) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(root, ec);
  // If resolving fails or yields nothing, the lexically normalised root is used as spelled.
  return ec || real.empty() ? root.lexically_normal() : real;
}

std::optional<Located> locate(const fs::path& place, const std::vector<fs::path>& roots) {
  std::vector<std::pair<dev_t, ino_t>> ids;
  for (const auto& r : roots) {
    struct stat st {};
    // A root that is not an existing folder gets the id (0, 0), which the inode test below never
    // matches.
    ids.emplace_back(::stat(r.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? std::pair{st.st_dev, st.st_ino}
                                                                        : std::pair<dev_t, ino_t>{0, 0});
  }
  // The root a resolved folder is or lies below, with the folder's names below it.
  auto within = [&](const fs::path& real) -> std::optional<Located> {
    fs::path below;
    // Climbs from the resolved folder toward "/", collecting the names passed. For example, with
    // root /data/cases and real /data/cases/x/y, `below` becomes "x/y" when /data/cases matches.
    // At "/" there is no relative path left, and the search gives nothing.
    for (fs::path folder = real;; folder = folder.parent_path()) {
      struct stat st {};
      if (::stat(folder.c_str(), &st) == 0)
        for (std::size_t i = 0; i < ids.size(); ++i)
          if (ids[i].second != 0 && ids[i] == std::pair{st.st_dev, st.st_ino}) return Located{roots[i], roots[i] / below};
      if (!folder.has_relative_path()) return std::nullopt;
      below = below.empty() ? folder.filename() : folder.filename() / below;
    }
  };
  std::error_code ec;
  const fs::path absolute = place.is_absolute() ? place : fs::absolute(place, ec);
  // The first folder of the path, from the top, that really is in a copy; the names after
  // it stay as spelled, so that a link of the copy on the way (one reached through a link
  // into the copy too) is met and refused instead of resolved to where it leads.
  const fs::path rel = absolute.relative_path();
  const std::vector<fs::path> names(rel.begin(), rel.end());
  fs::path folder = absolute.root_path();
  // The last name is the picked entry itself and is never resolved. A place of a single name, such
  // as "/f", therefore finds nothing.
  for (std::size_t k = 0; k + 1 < names.size(); ++k) {
    folder /= names[k];
    const fs::path real = fs::canonical(folder, ec);
    // A folder that cannot be resolved, for example one that is missing, is passed over and the
    // next, deeper prefix is tried.
    if (ec) continue;
    auto found = within(real);
    if (!found) continue;
    for (std::size_t rest = k + 1; rest < names.size(); ++rest) found->place /= names[rest];
    return found;
  }
  return std::nullopt;
}

Look look(const fs::path& root, const fs::path& place) {
  Look out;
  auto found = piecesBelow(root, place);
  if (!found) {
    out.kind = Look::Kind::refused;
    out.reason = "位置不在文件夹 " + root.string() + " 里：" + place.string();
    return out;
  }
  std::vector<std::string> pieces = std::move(*found);
  const std::string name = pieces.back();
  pieces.pop_back();
  auto opened = OpenedFolder::walk(root, pieces, false, OpenedFolder::Purpose::read);
  if (!opened.ok()) {
    const int code = opened.error().code;
    // A walk error of ELOOP or ENOTDIR means a link or a file stood on the way, so the place is
    // refused rather than missing.
    out.kind = code == ENOENT ? Look::Kind::missing
               : code == ELOOP || code == ENOTDIR ? Look::Kind::refused
                                                  : Look::Kind::other;
    out.reason = opened.error().message;
    return out;
  }
  if (::fstatat(opened.value().fd(), name.c_str(), &out.st, AT_SYMLINK_NOFOLLOW) != 0) {
    const int err = errno;
    out.kind = err == ENOENT ? Look::Kind::missing : Look::Kind::other;
    out.reason = "无法读取 " + place.string() + "：" + failure::systemErrorText(err);
    return out;
  }
  if (S_ISREG(out.st.st_mode)) {
    out.kind = Look::Kind::file;
  } else if (S_ISLNK(out.st.st_mode)) {
    out.kind = Look::Kind::refused;
    out.reason = "「" + name + "」是一个链接，它指向的文件不是卷宗里的文件。\n位置：" + place.string();
  } else {
    out.kind = Look::Kind::other;
    out.reason = "「" + name + "」不是普通文件。\n位置：" + place.string();
  }
  return out;
}

Removal removeFiles(const fs::path& root, const std::vector<std::string>& folders, const FileTest& doomed,
                    const FileTest& foreign, bool skipHidden) {
  return walkFiles(root, folders, doomed, foreign, skipHidden, true);
}

Count countFiles(const fs::path& root, const std::vector<std::string>& folders) {
  // Every non-hidden regular file is picked and nothing is unlinked. The `skipped` list is dropped
  // from the Count.
  Removal seen = walkFiles(root, folders, [](const std::string&, const struct stat&) { return true; }, {}, true, false);
  return Count{seen.removed, seen.bytes, seen.refused};
}

Removal removeFolder(const fs::path& root, const std::vector<std::string>& folders) {
  Removal out;
  if (folders.empty()) {
    out.refused = "不删除根文件夹 " + root.string();
    return out;
  }
  // The parent is opened by the walk; the last name is then opened from it with openChild, so a
  // link in the folder's place fails there too.
  std::vector<std::string> above(folders.begin(), folders.end() - 1);
  auto parent = OpenedFolder::walk(root, above, false, OpenedFolder::Purpose::remove);
  if (!parent.ok()) {
    if (parent.error().code != ENOENT) out.refused = parent.error().message;
    return out;
  }
  // The folder itself is reached the same way: a link in its place refuses.
  Fd folder{openChild(parent.value().fd(), folders.back())};
  if (folder.fd < 0) {
    if (errno == ENOENT) return out;
    // Walking the full path again recovers the walk's own reason, such as a link on the way. If
    // that walk succeeds after all, a plain "cannot open" message is used.
    auto why = OpenedFolder::walk(root, folders, false, OpenedFolder::Purpose::remove);
    out.refused = why.ok() ? "无法打开文件夹 " + (parent.value().path() / folders.back()).string() : why.error().message;
    return out;
  }
  emptyFolder(folder.fd, "", 0, out);
  ::unlinkat(parent.value().fd(), folders.back().c_str(), AT_REMOVEDIR);
  return out;
}

Removal removeFoldersIn(const fs::path& root, const FileTest& ours) {
  Removal out;
  auto opened = OpenedFolder::walk(root, {}, false, OpenedFolder::Purpose::remove);
  if (!opened.ok()) {
    if (opened.error().code != ENOENT) out.refused = opened.error().message;
    return out;
  }
  const int dirFd = opened.value().fd();
  for (const auto& name : namesIn(dirFd)) {
    struct stat st {};
    // `ours` sees only the folder's own name, not a path, along with its stat.
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || !ours(name, st))
      continue;
    Fd folder{openChild(dirFd, name)};
    if (folder.fd < 0) continue;
    bool others = false;
    for (const auto& inner : namesIn(folder.fd)) {
      struct stat ist {};
      // Anything that is not a regular file, or a file whose unlink fails, marks the folder as
      // holding other content. The files that were unlinked stay counted.
      if (::fstatat(folder.fd, inner.c_str(), &ist, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(ist.st_mode) &&
          ::unlinkat(folder.fd, inner.c_str(), 0) == 0) {
        out.removed += 1;
        out.bytes += ist.st_size;
      } else {
        others = true;
      }
    }
    if (others) out.skipped.push_back(name + "（里面还有别的内容）");
    else ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
  }
  return out;
}

}  // namespace quorvel::CaseTree
