/*
 * Keeps local copies of case files from the case volume under a cache root. FolderSource, which
 * works on a mounted path with retries on EIO, and GioSource, which works on a GIO URI, each
 * locate a file, stat it and copy it. ensureLocal maps a server path into the cache and compares
 * the local and remote size and modification time. It copies only when they differ: the new copy
 * goes into a FilePlacement temporary, then replaces the old file, which is kept as a stamped
 * backup. prepareDestination gives a download the same placement or refuses it. Each source clears
 * its failure text on every statRegular, and ensureLocal reads it right after that call.
 */
#include "features/volume/CaseFileCache.h"
#include "base/FailureText.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>

#include "base/Async.h"
#include "base/GLibPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "features/volume/CasePaths.h"
#include "platform/FileOps.h"

namespace quorvel {
namespace fs = std::filesystem;
using namespace std::chrono;

// Sizes must match and modification times may differ by up to 2 s in either direction. For
// example, 10:00:00.0 and 10:00:01.9 count as the same version, while times 2.1 s apart do not.
bool FileStat::sameVersion(const FileStat& o) const {
  if (size != o.size) return false;
  auto d = mtime > o.mtime ? mtime - o.mtime : o.mtime - mtime;
  return d <= milliseconds(2000);
}

namespace {
system_clock::time_point fromTimespec(const struct timespec& ts) {
  // Seconds and nanoseconds are summed, then truncated to the resolution of system_clock.
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec)));
}

// stat() that waits out the EIO a fresh FUSE mount answers for a moment.
int statRetrying(const fs::path& p, struct stat* st, unsigned retryMs) {
  // Only EIO is retried, every 250 ms until the deadline; any other error returns at once. With
  // retryMs 0 there is one attempt, and 1000 allows about five.
  auto deadline = steady_clock::now() + milliseconds(retryMs);
  for (;;) {
    if (::stat(p.c_str(), st) == 0) return 0;
    int err = errno;
    if (err != EIO || steady_clock::now() >= deadline) return err;
    std::this_thread::sleep_for(milliseconds(250));
  }
}

std::string nameOf(const fs::path& p) { return p.filename().string(); }

// ELOOP and ENOTDIR mean a link or a file sits where a folder of the path should be; callers
// refuse such paths instead of treating them as a failed copy.
bool onTheWay(const AppError& e) { return e.code == ELOOP || e.code == ENOTDIR; }
}  // namespace

std::optional<FileStat> regularFileStat(const std::optional<struct stat>& st) {
  // A missing stat or any non-regular entry (folder, device, link) gives nullopt.
  if (!st || !S_ISREG(st->st_mode)) return std::nullopt;
  return FileStat{static_cast<std::int64_t>(st->st_size), fromTimespec(st->st_mtim)};
}

std::optional<FileStat> statRegularFile(const fs::path& p) {
  struct stat st;
  // ::stat follows links, so a link to a regular file counts as that file; any stat error gives
  // nullopt.
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStat{static_cast<std::int64_t>(st.st_size), fromTimespec(st.st_mtim)};
}

FolderSource::FolderSource(fs::path root, unsigned eioRetryMs) : root_(std::move(root)), eioRetryMs_(eioRetryMs) {}

fs::path FolderSource::pathOf(const std::vector<std::string>& tail) const {
  fs::path p = root_;
  for (const auto& piece : tail) p /= piece;
  return p;
}

std::string FolderSource::locate(const std::vector<std::string>& tail) const { return pathOf(tail).string(); }

std::optional<FileStat> FolderSource::statRegular(const std::vector<std::string>& tail) {
  struct stat st;
  // Cleared on every call, so failure() describes only the latest stat.
  failure_.clear();
  if (int err = statRetrying(pathOf(tail), &st, eioRetryMs_); err != 0) {
    // ENOENT and ENOTDIR mean the file is simply absent and leave no failure text; other errors,
    // such as EIO after the retries, set it.
    if (err != ENOENT && err != ENOTDIR) failure_ = "卷宗盘上的文件读不到：" + FileOps::errorText(err);
    return std::nullopt;
  }
  // A non-regular entry is not a failure: nullopt with no failure text.
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return FileStat{static_cast<std::int64_t>(st.st_size), fromTimespec(st.st_mtim)};
}

// Returns "" on success and error text otherwise; only EIO is retried, every 250 ms until the
// deadline.
std::string FolderSource::copyTo(const std::vector<std::string>& tail, const fs::path& dest) {
  auto deadline = steady_clock::now() + milliseconds(eioRetryMs_);
  for (;;) {
    int err = FileOps::copyNewFile(pathOf(tail), dest);
    if (err == 0) return {};
    if (err != EIO || steady_clock::now() >= deadline) return FileOps::errorText(err);
    std::this_thread::sleep_for(milliseconds(250));
  }
}

// Trailing slashes are stripped so that locate joins each piece with exactly one '/'; a root
// ending in "//" loses both.
GioSource::GioSource(std::string rootURI) : root_(std::move(rootURI)) {
  while (!root_.empty() && root_.back() == '/') root_.pop_back();
}

std::string GioSource::locate(const std::vector<std::string>& tail) const {
  std::string uri = root_;
  for (const auto& piece : tail) {
    // No reserved characters are allowed through, so a '/' inside a piece is escaped rather than
    // starting a new level; UTF-8 passes unescaped.
    GCharPtr esc(g_uri_escape_string(piece.c_str(), nullptr, TRUE));
    uri += "/" + std::string(esc.get());
  }
  return uri;
}

std::optional<FileStat> GioSource::statRegular(const std::vector<std::string>& tail) {
  GFile* f = g_file_new_for_uri(locate(tail).c_str());
  GErrorPtr queried;
  GFileInfo* info = g_file_query_info(f, G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE
                                      "," G_FILE_ATTRIBUTE_TIME_MODIFIED "," G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC,
                                      G_FILE_QUERY_INFO_NONE, nullptr, queried.out());
  g_object_unref(f);
  failure_.clear();
  if (!info) {
    // A not-found error leaves no failure text, just as ENOENT does in FolderSource.
    if (queried && !g_error_matches(queried.get(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND))
      failure_ = "卷宗盘上的文件读不到：" + queried.message();
    return std::nullopt;
  }
  std::optional<FileStat> out;
  // A regular file without a modification time is treated as unusable: nullopt, with no failure
  // text.
  if (g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR &&
      g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_TIME_MODIFIED)) {
    guint64 secs = g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_TIME_MODIFIED);
    guint32 usec = g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC);
    out = FileStat{g_file_info_get_size(info),
                   system_clock::time_point(duration_cast<system_clock::duration>(seconds(secs) + microseconds(usec)))};
  }
  g_object_unref(info);
  return out;
}

std::string GioSource::copyTo(const std::vector<std::string>& tail, const fs::path& dest) {
  // The remote mtime is read first, so it can be stamped on the copy at the end.
  auto st = statRegular(tail);
  if (!st) return "服务器上没有这个文件";
  // Read here and written into the new file made in this process: the destination's
  // path is never handed to GIO, whose backend may resolve it in a process of its own.
  const int fd = FileOps::createNew(dest);
  if (fd < 0) return FileOps::errorText(-fd);
  GFile* src = g_file_new_for_uri(locate(tail).c_str());
  GErrorPtr err;
  GFileInputStream* in = g_file_read(src, nullptr, err.out());
  g_object_unref(src);
  bool ok = in != nullptr;
  int writeError = 0;
  // A 128 KiB read buffer (1 << 17 bytes).
  std::vector<char> buf(1 << 17);
  while (ok) {
    gssize n = g_input_stream_read(G_INPUT_STREAM(in), buf.data(), buf.size(), nullptr, err.out());
    if (n <= 0) {
      // A return of 0 is end of file and ends the loop successfully; a negative return is a read
      // error held in `err`.
      ok = n == 0;
      break;
    }
    // Short writes are continued from the offset reached, and EINTR retries the same write.
    for (gssize off = 0; off < n && ok;) {
      ssize_t w = ::write(fd, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        writeError = errno;
        ok = false;
      } else {
        off += w;
      }
    }
  }
  if (in) g_object_unref(in);
  if (ok && ::fsync(fd) != 0) writeError = errno;
  // A close error is recorded only when nothing failed before it, so the first error is the one
  // reported.
  if (::close(fd) != 0 && ok && !writeError) writeError = errno;
  ok = ok && !writeError;
  if (!ok) {
    // The partial file is removed on any failure. Write errors are reported by errno text; read
    // errors go through the GLib error.
    FileOps::removeFile(dest);
    if (writeError) return FileOps::errorText(writeError);
    const AppError failed = toAppError(err.get());
    logLine(tags::kVolume, "从卷宗盘复制失败：" + failure::logDetail(failed), LogLevel::warning);
    return failure::shownText(failed, "从卷宗盘复制文件");
  }
  // Giving the copy the remote mtime lets sameVersion match on the next lookup.
  FileOps::setModificationTime(dest, st->mtime);
  return {};
}

CaseFileCache::CaseFileCache(fs::path root, CaseSource* source, EditingTest isEditing, Stamp stamp,
                             PlacementClaims* claims)
    : root_(std::move(root)),
      source_(source),
      isEditing_(std::move(isEditing)),
      stamp_(std::move(stamp)),
      claims_(claims) {
  // With no stamp function given, backup names use the local time stamp.
  if (!stamp_) stamp_ = &CaseFileCache::localStamp;
}

std::string CaseFileCache::localStamp() { return FileOps::localStamp(); }

std::optional<fs::path> CaseFileCache::cachePath(const std::string& serverPath) const {
  bool unsafe = false;
  auto p = CasePaths::mapUnder(root_, serverPath, &unsafe);
  // The log notes a path that mapUnder flagged as unsafe; whatever mapUnder returned is passed on
  // unchanged.
  if (unsafe) logLine(tags::kPreview, "拒绝不安全路径 " + serverPath, LogLevel::warning);
  return p;
}

FilePlacement::Backup CaseFileCache::keepOld(const std::string& name) const {
  // The stamp is taken once, when the backup is built, so every attempt of one replace shares it
  // and only the attempt number varies the name.
  return FilePlacement::Backup{kOldVersions, [name, stamp = stamp_()](int attempt) {
                                 return CasePaths::backupName(name, stamp, attempt);
                               }};
}

std::optional<fs::path> CaseFileCache::ensureLocal(const std::string& serverPath, std::string* why) {
  auto tell = [why](const std::string& text) {
    if (why) *why = text;
  };
  auto C = cachePath(serverPath);
  if (!C) {
    tell("这个文件的路径不安全，不能放到本地：" + serverPath);
    return std::nullopt;
  }
  auto refusedOnTheWay = [&](const AppError& e) {
    logLine(tags::kPreview, "本地副本的路径经过链接或文件，不在那里复制：" + e.message, LogLevel::warning);
    tell(e.message);
    return std::nullopt;
  };
  // Reached without making folders first: a plain look makes none.
  auto begun = FilePlacement::begin(claims_, root_, *C, false);
  if (!begun.ok() && onTheWay(begun.error())) return refusedOnTheWay(begun.error());
  std::unique_ptr<FilePlacement> placement = begun.ok() ? std::move(begun).value() : nullptr;
  // EBUSY means another placement holds this target. Nothing is copied, and an existing regular
  // file is still served.
  if (!placement && begun.error().code == EBUSY) {
    logLine(tags::kPreview, "另一次写入正在进行，这次不复制：" + nameOf(*C), LogLevel::warning);
    tell(begun.error().message);
    return statRegularFile(*C) ? C : std::nullopt;
  }
  auto tail = CasePaths::tailPieces(serverPath);
  std::string key = *CasePaths::relTail(serverPath);
  // An existing copy that is being edited is served as it stands and never replaced; the sync is
  // skipped.
  bool editing = isEditing_ && isEditing_(key);
  auto local = placement ? regularFileStat(placement->standing()) : std::nullopt;
  if (editing && local) {
    logLine(tags::kPreview, "正在编辑，跳过同步：" + nameOf(*C));
    return C;
  }
  // With no source, remote is always absent and only an existing copy can be served.
  std::optional<FileStat> remote = source_ ? source_->statRegular(*tail) : std::nullopt;
  // The share is there but did not answer: that is why, not a missing connection.
  if (!remote && source_ && !source_->failure().empty()) {
    logLine(tags::kPreview, source_->failure() + "：" + source_->locate(*tail), LogLevel::warning);
    tell(source_->failure());
  }
  if (local && remote && local->sameVersion(*remote)) {
    logLine(tags::kPreview, "命中缓存 " + nameOf(*C));
    return C;
  }
  // With no remote answer, a possibly stale local copy is served; without one the result is
  // nullopt.
  if (!remote) {
    if (local) {
      logLine(tags::kPreview, "未挂载，用已有缓存 " + nameOf(*C));
      return C;
    }
    return std::nullopt;
  }

  // After a failure the old local copy, when there is one, is still returned, and `why` carries
  // the reason.
  auto fail = [&](const std::string& reason) -> std::optional<fs::path> {
    logLine(tags::kPreview, "缓存失败 " + reason, LogLevel::warning);
    tell(reason);
    if (local) return C;
    return std::nullopt;
  };
  // Folders are created only now, when a copy must actually be made; the first begin was a plain
  // look.
  if (!placement) {
    auto made = FilePlacement::begin(claims_, root_, *C, true);
    if (!made.ok()) return onTheWay(made.error()) ? refusedOnTheWay(made.error()) : fail(made.error().message);
    placement = std::move(made).value();
  }
  if (local)
    logLine(tags::kPreview, "版本变了，替换：" + nameOf(*C) + "（" + std::to_string(local->size) + " → " +
                                std::to_string(remote->size) + " 字节）");
  else
    logLine(tags::kPreview, "首次缓存：" + nameOf(*C));

  // The new copy first, as a temporary of the placement; the old one is kept in
  // "_旧版本" only once it is whole, and our temporary goes with the placement.
  const fs::path T = placement->temporaryPath();
  // source_ is non-null here, since remote is set. A failed copy leaves the standing file
  // untouched.
  if (std::string err = source_->copyTo(*tail, T); !err.empty()) return fail(err);
  // The remote mtime is set on every source's copy, so the next sameVersion check can match.
  FileOps::setModificationTime(T, remote->mtime);
  auto placed = placement->replace(keepOld(nameOf(*C)));
  if (!placed.ok()) return fail(placed.error().message);
  return C;
}

// Returns a default-constructed place when the server path has no cache path, or when the standing
// copy is being edited; otherwise it returns either a refusal with its reason or the case copy's
// path with its placement.
DownloadPlace CaseFileCache::prepareDestination(const std::string& serverPath) {
  DownloadPlace out;
  auto C = cachePath(serverPath);
  if (!C) return out;
  const std::string cancelled = "\n下载已取消，那里的内容没有任何改动。";
  auto begun = FilePlacement::begin(claims_, root_, *C, true);
  if (!begun.ok()) {
    const AppError& e = begun.error();
    out.kind = DownloadPlace::Kind::refused;
    // The extra prefix is added only for a link or a file in the way, e.g. a file sitting where a
    // folder of the path should be.
    out.reason = (onTheWay(e) ? "本地卷宗副本里" : "") + e.message + cancelled;
    logLine(tags::kPreview, "下载位置不可用，已拒绝：" + e.message, LogLevel::warning);
    return out;
  }
  std::shared_ptr<FilePlacement> placement = std::move(begun).value();
  // standing() describes whatever is at the target now; when nothing is there, the download may
  // create it.
  if (auto standing = placement->standing()) {
    if (!S_ISREG(standing->st_mode)) {
      out.kind = DownloadPlace::Kind::refused;
      out.reason = "本地卷宗副本里「" + nameOf(*C) + "」的位置是" +
                   (S_ISDIR(standing->st_mode) ? "一个文件夹" : "一个链接或特殊文件") +
                   "，不是文件，下载不能放到那里。" + cancelled + "\n\n位置：" + C->string();
      logLine(tags::kPreview, "下载位置不是文件，已拒绝：" + C->string(), LogLevel::warning);
      return out;
    }
    // A copy open in an edit session is no download's target.
    if (isEditing_ && isEditing_(*CasePaths::relTail(serverPath))) {
      logLine(tags::kPreview, "正在编辑，下载不放到原处：" + nameOf(*C));
      return out;
    }
  }
  out.kind = DownloadPlace::Kind::caseCopy;
  out.path = *C;
  // The placement is shared with the caller, who holds the claim on the target until the download
  // is placed.
  out.placement = std::move(placement);
  out.keepOld = keepOld(nameOf(*C));
  return out;
}

}  // namespace quorvel
