/*
 * Writes new content next to a wanted file without replacing anything. A FilePlacement is begun in
 * the target folder, reached from root when one is given and otherwise at the real location of the
 * wanted file's folder. The caller's step fills the temporary path it provides, and placeNew then
 * gives that temporary the wanted name or the next numbered one. A step failure, returned or
 * thrown, ends the write before any name is taken. The byte overload supplies a step that creates
 * the temporary exclusively, writes all of it, syncs and closes it.
 */
#include "platform/NewFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/AppError.h"
#include "base/ErrorDomains.h"
#include "base/FailureText.h"
#include "platform/CaseTree.h"
#include "platform/FilePlacement.h"

namespace quorvel::NewFile {
namespace fs = std::filesystem;

namespace {
// Builds a file-domain error whose message is the given prefix followed by the system's text for
// code. Callers pass errno directly after the failing call.
AppError fileError(int code, const std::string& what) {
  return AppError(errors::kFile, code, what + failure::systemErrorText(code));
}

Result<void> writeAll(int fd, const std::string& bytes) {
  // Loops because write may store fewer bytes than asked, and off advances by what each call took.
  // An empty string writes nothing and goes straight to fsync.
  for (std::size_t off = 0; off < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      // A write interrupted by a signal is retried from the same offset.
      if (errno == EINTR) continue;
      return fileError(errno, "写入出错：");
    }
    off += static_cast<std::size_t>(n);
  }
  // Syncs before returning, so the content is on disk before placeNew gives the file its final
  // name.
  if (::fsync(fd) != 0) return fileError(errno, "写入出错：");
  return {};
}
}  // namespace

fs::path numbered(const fs::path& wanted, int n) {
  // Example: wanted "dir/a.txt" with n = 3 gives "dir/a (3).txt", and "dir/notes" gives "dir/notes
  // (3)". Any n of 1 or less returns wanted unchanged.
  if (n <= 1) return wanted;
  fs::path name = wanted.filename();
  std::string stem = name.stem().string(), ext = name.extension().string();
  return wanted.parent_path() / (stem + " (" + std::to_string(n) + ")" + ext);
}

Result<fs::path> write(const fs::path& wanted, const WriteStep& step, const fs::path& root) {
  // The folder is opened once; the temporary's short name leaves room for a long
  // wanted name, and the write goes through the opened folder, never a link.
  auto begun = root.empty()
                   ? FilePlacement::begin(nullptr, CaseTree::realLocation(wanted.parent_path()), {},
                                          wanted.filename().string(), false)
                   : FilePlacement::begin(nullptr, root, wanted, false);
  // A failure to begin keeps its code but is rewrapped in the file domain with a prefixed message.
  if (!begun.ok()) return AppError(errors::kFile, begun.error().code, "无法在目标文件夹创建文件：" + begun.error().message);
  std::unique_ptr<FilePlacement> placement = std::move(begun).value();
  std::optional<AppError> failed;
  try {
    // A returned failure and a thrown AppError both pass through unchanged. Any other
    // std::exception becomes a file error with code 0 and its what() text.
    failed = step(placement->temporaryPath()).failure();
  } catch (const AppError& e) {
    failed = e;
  } catch (const std::exception& e) {
    failed = AppError(errors::kFile, 0, e.what());
  }
  if (failed) return *failed;
  // The callback yields bare file names for n = 1 up to kMaxNames, because the placement already
  // holds the folder.
  auto placed = placement->placeNew(
      [&wanted](int n) { return numbered(wanted, n).filename().string(); }, kMaxNames);
  if (!placed.ok()) return placed.error();
  return placed.value();
}

Result<fs::path> write(const fs::path& wanted, const std::string& bytes, const fs::path& root) {
  return write(wanted, [&bytes](const fs::path& tmp) -> Result<void> {
    // Our own new file, made here.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // O_EXCL and O_NOFOLLOW make the open fail rather than reuse anything already at the temporary
    // path.
    if (fd < 0) return fileError(errno, "写入出错：");
    Result<void> written = writeAll(fd, bytes);
    // A close error replaces the result only when writing succeeded, so the first failure is the
    // one reported.
    if (::close(fd) != 0 && written.ok()) return fileError(errno, "写入出错：");
    return written;
  }, root);
}

}  // namespace quorvel::NewFile
