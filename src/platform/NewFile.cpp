#include "platform/NewFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/AppError.h"
#include "base/ErrorDomains.h"
#include "base/FailureText.h"
#include "platform/FileOps.h"

namespace quorvel::NewFile {
namespace fs = std::filesystem;

namespace {
AppError fileError(int code, const std::string& what) {
  return AppError(errors::kFile, code, what + failure::systemErrorText(code));
}

Result<void> writeAll(int fd, const std::string& bytes) {
  for (std::size_t off = 0; off < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileError(errno, "写入出错：");
    }
    off += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fileError(errno, "写入出错：");
  return {};
}
}  // namespace

fs::path numbered(const fs::path& wanted, int n) {
  if (n <= 1) return wanted;
  fs::path name = wanted.filename();
  std::string stem = name.stem().string(), ext = name.extension().string();
  return wanted.parent_path() / (stem + " (" + std::to_string(n) + ")" + ext);
}

Result<fs::path> write(const fs::path& wanted, const WriteStep& step) {
  // mkstemp creates with O_EXCL: a link planted at the temporary name is not followed.
  std::string tmpl = (wanted.parent_path() / ("." + wanted.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return fileError(errno, "无法在目标文件夹创建文件：");
  ::fchmod(fd, 0644);
  ::close(fd);
  const fs::path tmp = tmpl;
  std::optional<AppError> failed;
  try {
    failed = step(tmp).failure();
  } catch (const AppError& e) {
    failed = e;
  } catch (const std::exception& e) {
    failed = AppError(errors::kFile, 0, e.what());
  }
  if (!failed) {
    // The step may have put a file of its own there: only a regular file is taken.
    struct stat st {};
    if (::lstat(tmp.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) failed = fileError(EINVAL, "写出的不是普通文件：");
  }
  for (int n = 1; !failed; ++n) {
    if (n > kMaxNames) {
      failed = AppError(errors::kFile, EEXIST,
                        "同名文件已有 " + std::to_string(kMaxNames) + " 个，没有可用的新名字：" + wanted.filename().string());
      break;
    }
    fs::path target = numbered(wanted, n);
    int err = FileOps::moveNoReplace(tmp, target);
    if (err == 0) return target;
    if (err != EEXIST && err != ENOTEMPTY && err != EISDIR) failed = fileError(err, "无法写入 " + target.string() + "：");
  }
  std::error_code ec;
  fs::remove(tmp, ec);
  return *failed;
}

Result<fs::path> write(const fs::path& wanted, const std::string& bytes) {
  return write(wanted, [&bytes](const fs::path& tmp) -> Result<void> {
    // Our own new file; O_NOFOLLOW all the same.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fileError(errno, "写入出错：");
    Result<void> written = writeAll(fd, bytes);
    if (::close(fd) != 0 && written.ok()) return fileError(errno, "写入出错：");
    return written;
  });
}

}  // namespace quorvel::NewFile
