/*
 * Places downloaded or synced files into a case folder without following links and without
 * overwriting what another writer placed. A placement walks the folder chain one descriptor at a
 * time and, when a PlacementClaims is given, claims a folder-inode-and-name key so two placements
 * cannot write the same name at once. It writes under a short hidden temporary name that is
 * recorded in a journal folder. The caller fills the temporary (writeTemporary, takeFrom or
 * createTemporary) and commits it with replace, which keeps the old file in an old-version folder,
 * or with placeNew, which picks a free name. An uncommitted placement's destructor removes its
 * temporary, record and claim, and sweepRecorded later removes temporaries whose records are older
 * than a cutoff.
 */
#include "platform/FilePlacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "base/AppError.h"
#include "base/ErrorDomains.h"
#include "base/FailureText.h"
#include "platform/FileOps.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {
AppError fileError(int code, const std::string& text) { return AppError(errors::kFile, code, text); }

// The system's text for the code is appended to the caller's prefix.
AppError systemError(int code, const std::string& what) {
  return fileError(code, what + failure::systemErrorText(code));
}

// One name inside a folder: no separator, not empty, not "." nor "..".
bool isPlainName(const std::string& n) {
  // NUL is refused as well, because the C calls would cut the name there.
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\0') == std::string::npos;
}

// renameat2 with RENAME_NOREPLACE; where the file system lacks it, a hard link (which
// fails on a taken name) and the old name's removal. 0 or errno (EEXIST when taken).
int renameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to) {
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, fromDir, from.c_str(), toDir, to.c_str(), 1u /* RENAME_NOREPLACE */) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) == 0) {
    ::unlinkat(fromDir, from.c_str(), 0);
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  // Last resort where links are not supported either: check, then rename (a small window).
  struct stat st;
  // AT_SYMLINK_NOFOLLOW makes even a dangling link at the target count as taken.
  if (::fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? 0 : errno;
}

// A short name of our own: a final name of 255 bytes still has room beside it.
std::string temporaryName() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, seeded once, so concurrent placements share no generator state.
  thread_local std::mt19937_64 gen{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, 35);
  std::string out = ".qv-";
  for (int i = 0; i < 8; ++i) out += kChars[pick(gen)];
  return out;
}

// Anything neither folder nor link is described as a special file.
std::string standingKind(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "一个文件夹";
  if (S_ISLNK(st.st_mode)) return "一个链接";
  return "一个特殊文件";
}
}  // namespace

bool PlacementClaims::claim(const std::string& key) {
  std::lock_guard lock(mutex_);
  // This is false when the key is already held; the key stays held until release.
  return held_.insert(key).second;
}

void PlacementClaims::release(const std::string& key) {
  std::lock_guard lock(mutex_);
  held_.erase(key);
}

namespace {
// A record of the journal: "<device> <inode> <temporary name>\n<folder path>".
struct JournalRecord {
  // Device and inode identify the folder holding the temporary, not the file itself.
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;
  fs::path folder;
};

std::optional<JournalRecord> readRecord(int journalFd, const std::string& entry) {
  // O_NONBLOCK keeps the open from waiting when the entry is a FIFO.
  int fd = ::openat(journalFd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  char buf[8192];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  const std::string text(buf, static_cast<std::size_t>(n));
  const auto eol = text.find('\n');
  if (eol == std::string::npos) return std::nullopt;
  JournalRecord r;
  unsigned long long dev = 0, ino = 0;
  char name[64] = {};
  // The record is read in one read of at most 8191 bytes. It is rejected without a newline or
  // without three fields on the first line, and the name is capped at 63 characters.
  if (std::sscanf(text.substr(0, eol).c_str(), "%llu %llu %63s", &dev, &ino, name) != 3) return std::nullopt;
  r.dev = static_cast<dev_t>(dev);
  r.ino = static_cast<ino_t>(ino);
  r.name = name;
  // Everything after the first newline is the folder path.
  r.folder = text.substr(eol + 1);
  return r;
}
}  // namespace

// Only records whose own modification time lies before `before` are handled, so newer records of
// placements still under way stay. A temporary is removed only if the recorded path still opens to
// the same device and inode and the name is still a regular file. A record that passes the age
// check is removed in every case.
PlacementClaims::Swept PlacementClaims::sweepRecorded(std::chrono::system_clock::time_point before) const {
  Swept out;
  if (journal_.empty()) return out;
  int journal = ::open(journal_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (journal < 0) return out;
  std::vector<std::string> entries;
  // fdopendir takes the descriptor it is given and closedir closes it, so a duplicate is handed
  // over and `journal` stays open for fstatat.
  if (int copy = ::dup(journal); copy >= 0) {
    if (DIR* dir = ::fdopendir(copy)) {
      while (struct dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') entries.emplace_back(e->d_name);
      ::closedir(dir);
    } else {
      ::close(copy);
    }
  }
  // The comparison is in whole seconds. For example, with before at 100.7 s the cutoff is 100: a
  // record stamped 99.9 s is swept and one stamped 100.2 s is not.
  const auto cutoff = std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
  for (const auto& entry : entries) {
    struct stat rst {};
    if (::fstatat(journal, entry.c_str(), &rst, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(rst.st_mode) ||
        rst.st_mtim.tv_sec >= cutoff)
      continue;
    if (auto r = readRecord(journal, entry); r && r->name.rfind(".qv-", 0) == 0 && isPlainName(r->name)) {
      int folder = ::open(r->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat fst {}, tst {};
      if (folder >= 0 && ::fstat(folder, &fst) == 0 && fst.st_dev == r->dev && fst.st_ino == r->ino &&
          ::fstatat(folder, r->name.c_str(), &tst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(tst.st_mode) &&
          ::unlinkat(folder, r->name.c_str(), 0) == 0) {
        out.removed += 1;
        out.bytes += tst.st_size;
      }
      if (folder >= 0) ::close(folder);
    }
    ::unlinkat(journal, entry.c_str(), 0);
  }
  ::close(journal);
  return out;
}

// The source is left at -1 so its destructor closes nothing.
OpenedFolder::OpenedFolder(OpenedFolder&& o) noexcept : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)) {}

OpenedFolder& OpenedFolder::operator=(OpenedFolder&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
  }
  return *this;
}

OpenedFolder::~OpenedFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// Each piece is opened relative to the previous descriptor with O_NOFOLLOW, so a link anywhere
// along the chain stops the walk. With `create`, missing folders are made. path_ only serves
// messages and operations use fd_.
Result<OpenedFolder> OpenedFolder::walk(const fs::path& root, const std::vector<std::string>& folders, bool create,
                                        Purpose purpose) {
  const char* notThere = purpose == Purpose::read     ? "经过那里找到的文件不是卷宗里的文件。"
                         : purpose == Purpose::remove ? "不经过那里删除任何文件。"
                                                      : "文件不能经过那里写入。";
  OpenedFolder out;
  out.path_ = root;
  // The root was resolved to its real location where it was decided: a link standing
  // there now leads somewhere else and is not followed.
  constexpr int kRootFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  out.fd_ = ::open(root.c_str(), kRootFlags);
  if (out.fd_ < 0 && errno == ENOENT && create) {
    std::error_code ec;
    // Errors are ignored here; the reopen that follows reports the failure.
    fs::create_directories(root, ec);
    out.fd_ = ::open(root.c_str(), kRootFlags);
  }
  if (out.fd_ < 0) {
    const int err = errno;
    struct stat st {};
    if (::lstat(root.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return fileError(ELOOP, "「" + root.filename().string() + "」是一个链接，不是文件夹，" + notThere + "\n位置：" +
                                  root.string());
    return systemError(err, "无法打开文件夹 " + root.string() + "：");
  }
  for (const auto& piece : folders) {
    if (!isPlainName(piece)) return fileError(EINVAL, "路径里有不安全的部分「" + piece + "」：" + out.path_.string());
    out.path_ /= piece;
    int next = ::openat(out.fd_, piece.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST is tolerated because another writer may create the same folder meanwhile; the
      // reopen then decides.
      if (::mkdirat(out.fd_, piece.c_str(), 0755) != 0 && errno != EEXIST)
        return systemError(errno, "无法创建文件夹 " + out.path_.string() + "：");
      next = ::openat(out.fd_, piece.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      int err = errno;
      struct stat st {};
      bool standing = ::fstatat(out.fd_, piece.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      if (standing && S_ISLNK(st.st_mode))
        return fileError(ELOOP, "「" + piece + "」是一个链接，不是文件夹，" + notThere + "\n位置：" +
                                    out.path_.string());
      if (standing && !S_ISDIR(st.st_mode))
        return fileError(ENOTDIR, "「" + piece + "」是一个文件，不是文件夹，" + notThere + "\n位置：" +
                                      out.path_.string());
      return systemError(err, "无法打开文件夹 " + out.path_.string() + "：");
    }
    ::close(out.fd_);
    out.fd_ = next;
  }
  return out;
}

// This tries nameAt(1), nameAt(2) and so on up to maxNames, moving on only on EEXIST, and returns
// the name used. With maxNames 0 it goes straight to the EEXIST failure.
Result<std::string> moveFileInto(const OpenedFolder& from, const std::string& name, const OpenedFolder& to,
                                 const std::function<std::string(int)>& nameAt, int maxNames) {
  if (!isPlainName(name)) return fileError(EINVAL, "文件名不安全：「" + name + "」");
  struct stat st {};
  if (::fstatat(from.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return systemError(errno, "无法读取 " + (from.path() / name).string() + "：");
  if (!S_ISREG(st.st_mode))
    return fileError(S_ISLNK(st.st_mode) ? ELOOP : EISDIR,
                     "「" + name + "」是" + standingKind(st) + "，不是文件，没有移动。\n位置：" + (from.path() / name).string());
  for (int n = 1; n <= maxNames; ++n) {
    const std::string target = nameAt(n);
    if (!isPlainName(target)) return fileError(EINVAL, "文件名不安全：「" + target + "」");
    int err = renameNoReplaceAt(from.fd(), name, to.fd(), target);
    if (err == EXDEV) {
      // Across file systems, a no-follow exclusive copy is made and then the source name is
      // removed.
      err = FileOps::copyNewFileAt(from.fd(), name, to.fd(), target, true);
      if (err == 0 && ::unlinkat(from.fd(), name.c_str(), 0) != 0) err = errno;
    }
    if (err == 0) return target;
    if (err != EEXIST) return systemError(err, "无法把 " + (from.path() / name).string() + " 移到 " + to.path().string() + "：");
  }
  return fileError(EEXIST, "「" + to.path().string() + "」里没有空闲的名字，「" + name + "」没有移动");
}

FilePlacement::FilePlacement(PlacementClaims* claims, std::string claimKey, OpenedFolder folder, fs::path root,
                             std::vector<std::string> folders, std::string name, std::string tmp)
    : claims_(claims),
      claimKey_(std::move(claimKey)),
      folder_(std::move(folder)),
      root_(std::move(root)),
      folders_(std::move(folders)),
      name_(std::move(name)),
      tmp_(std::move(tmp)) {}

// placed_ is set once the temporary became the final name, so after a commit nothing in the folder
// is removed here.
FilePlacement::~FilePlacement() {
  // Only our own temporary name goes: never what another writer placed.
  if (!placed_ && folder_.fd() >= 0) ::unlinkat(folder_.fd(), tmp_.c_str(), 0);
  if (!record_.empty()) ::unlink((claims_->journal() / record_).c_str());
  if (claims_ && !claimKey_.empty()) claims_->release(claimKey_);
}

// This is best effort: on any failure record_ stays empty and the placement goes on with no
// journal entry. A record is kept only when written whole.
void FilePlacement::record() {
  struct stat st {};
  if (!claims_ || claims_->journal().empty() || ::fstat(folder_.fd(), &st) != 0) return;
  auto journal = OpenedFolder::walk(claims_->journal(), {}, true);
  if (!journal.ok()) return;
  // For example, ".qv-ab12cd34" in a folder with device 2049 and inode 77 gives
  // "qv-ab12cd34-2049-77", and dropping the dot keeps it from being skipped by the sweep.
  const std::string entry = tmp_.substr(1) + "-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
  int fd = ::openat(journal.value().fd(), entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + tmp_ + "\n" +
                           folder_.path().string();
  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (whole) record_ = entry;
  else ::unlinkat(journal.value().fd(), entry.c_str(), 0);
}

Result<std::unique_ptr<FilePlacement>> FilePlacement::begin(PlacementClaims* claims, const fs::path& root,
                                                            const fs::path& destination, bool createFolders) {
  // For example, root /a and destination /a/b/c.txt give folders {b} and name c.txt. A destination
  // of /x gives "../x", whose ".." piece is refused as outside the root.
  const fs::path rel = destination.lexically_relative(root);
  std::vector<std::string> pieces;
  for (const auto& p : rel) pieces.push_back(p.string());
  if (rel.empty() || pieces.empty() || rel.is_absolute())
    return fileError(EINVAL, "位置不在文件夹 " + root.string() + " 里：" + destination.string());
  for (const auto& p : pieces)
    if (!isPlainName(p)) return fileError(EINVAL, "位置不在文件夹 " + root.string() + " 里：" + destination.string());
  std::string name = pieces.back();
  pieces.pop_back();
  return begin(claims, root, pieces, name, createFolders);
}

Result<std::unique_ptr<FilePlacement>> FilePlacement::begin(PlacementClaims* claims, const fs::path& root,
                                                            const std::vector<std::string>& folders,
                                                            const std::string& name, bool createFolders) {
  if (!isPlainName(name)) return fileError(EINVAL, "文件名不安全：「" + name + "」");
  auto folder = OpenedFolder::walk(root, folders, createFolders);
  if (!folder.ok()) return folder.error();
  OpenedFolder opened = std::move(folder).value();
  std::string key;
  if (claims) {
    struct stat st {};
    if (::fstat(opened.fd(), &st) != 0) return systemError(errno, "无法读取文件夹 " + opened.path().string() + "：");
    // Keying by the folder's device and inode makes two paths to the same folder collide.
    key = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + name;
    if (!claims->claim(key))
      return fileError(EBUSY, "「" + name + "」正在由另一次下载或同步写入，这次没有写入，请等那一次完成后再试。\n位置：" +
                                  (opened.path() / name).string());
  }
  std::string tmp;
  // Up to 100 candidates are tried, and a candidate is taken only when fstatat reports ENOENT.
  for (int attempt = 0; attempt < 100 && tmp.empty(); ++attempt) {
    std::string candidate = temporaryName();
    struct stat st {};
    if (::fstatat(opened.fd(), candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) tmp = candidate;
  }
  if (tmp.empty()) {
    // No placement object exists yet to release the claim in its destructor, so it is released
    // here.
    if (claims) claims->release(key);
    return fileError(EEXIST, "无法在文件夹里找到临时文件名：" + opened.path().string());
  }
  std::unique_ptr<FilePlacement> placement(new FilePlacement(claims, key, std::move(opened), root, folders, name, tmp));
  // The record is made after construction, so the destructor removes it.
  placement->record();
  return placement;
}

fs::path FilePlacement::temporaryPath() const {
  // Going through /proc/self/fd names the temporary inside the opened folder even if the folder's
  // path changes. It is valid only while this placement lives.
  return fs::path("/proc/self/fd") / std::to_string(folder_.fd()) / tmp_;
}

int FilePlacement::createTemporary() {
  // O_EXCL and O_NOFOLLOW make it fail if anything already stands at the temporary name. The
  // caller owns the returned descriptor.
  return ::openat(folder_.fd(), tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

Result<void> FilePlacement::writeTemporary(const std::string& bytes) {
  int fd = createTemporary();
  if (fd < 0) return systemError(errno, "无法写入 " + destination().string() + "：");
  int err = 0;
  for (std::size_t off = 0; off < bytes.size() && !err;) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno != EINTR) err = errno;
    if (n > 0) off += static_cast<std::size_t>(n);
  }
  // An error from close counts as a write failure.
  if (::close(fd) != 0 && !err) err = errno;
  if (err) return systemError(err, "无法写入 " + destination().string() + "：");
  return {};
}

std::optional<struct stat> FilePlacement::standing() const {
  struct stat st {};
  if (::fstatat(folder_.fd(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return st;
}

Result<void> FilePlacement::takeFrom(const fs::path& file) {
  // The downloaded file is first renamed straight into the opened folder under the temporary name.
  if (::renameat(AT_FDCWD, file.c_str(), folder_.fd(), tmp_.c_str()) == 0) return {};
  int err = errno;
  if (err != EXDEV) return systemError(err, "无法把下载的文件移到 " + folder_.path().string() + "：");
  ::unlinkat(folder_.fd(), tmp_.c_str(), 0);
  if (int e = FileOps::copyNewFileAt(AT_FDCWD, file.string(), folder_.fd(), tmp_, true); e != 0)
    return systemError(e, "无法把下载的文件复制到 " + folder_.path().string() + "：");
  FileOps::removeFile(file);
  return {};
}

Result<void> FilePlacement::finishTemporary() {
  // The temporary is reopened without following links, checked to be a regular file, and synced,
  // so a rename that follows publishes flushed content.
  int fd = ::openat(folder_.fd(), tmp_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return systemError(errno, "写入的临时文件不见了：");
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0) err = errno;
  else if (!S_ISREG(st.st_mode)) err = EINVAL;
  else if (::fsync(fd) != 0) err = errno;
  ::close(fd);
  if (err == EINVAL) return fileError(err, "写出的不是普通文件：" + destination().string());
  if (err) return systemError(err, "写入出错：");
  return {};
}

// Each of up to 5 rounds re-reads what stands at the name. If nothing is there, a no-replace
// rename is used and a race on it starts another round. Anything not a regular file refuses.
// Without a backup folder there is a plain rename. Otherwise the old file is kept under
// root/backup.folder/folders and the kept path is returned.
Result<std::optional<fs::path>> FilePlacement::replace(const Backup& backup) {
  if (auto done = finishTemporary(); !done.ok()) return done.error();
  const int dir = folder_.fd();
  for (int round = 0; round < 5; ++round) {
    struct stat st {};
    if (::fstatat(dir, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return systemError(errno, "无法读取 " + destination().string() + "：");
      int err = renameNoReplaceAt(dir, tmp_, dir, name_);
      if (err == EEXIST) continue;  // placed by someone meanwhile: keep it too
      if (err) return systemError(err, "无法写入 " + destination().string() + "：");
      placed_ = true;
      ::fsync(dir);
      return std::optional<fs::path>();
    }
    if (!S_ISREG(st.st_mode))
      return fileError(EISDIR, "「" + name_ + "」的位置是" + standingKind(st) + "，不是文件，没有放到那里，那里的内容没有任何改动。\n位置：" +
                                   destination().string());
    if (backup.folder.empty()) {
      // A file of our own (a marker): replaced in one step, nothing kept.
      if (::renameat(dir, tmp_.c_str(), dir, name_.c_str()) != 0)
        return systemError(errno, "无法写入 " + destination().string() + "：");
      placed_ = true;
      ::fsync(dir);
      return std::optional<fs::path>();
    }
    std::vector<std::string> keptIn{backup.folder};
    // For example, backup.folder "old" and folders {a, b} keep the old file in root/old/a/b.
    keptIn.insert(keptIn.end(), folders_.begin(), folders_.end());
    auto opened = OpenedFolder::walk(root_, keptIn, true);
    if (!opened.ok()) return fileError(opened.error().code, "原文件无法先备份，保留原文件：" + opened.error().message);
    const OpenedFolder& old = opened.value();
    // The old file stays at its place until the new one takes it: a second name in
    // the old-version folder first, else (no hard links there) a move aside.
    std::string kept;
    bool linked = false, moved = false;
    int err = 0;
    for (int attempt = 1; attempt <= 100 && !linked && !moved; ++attempt) {
      kept = backup.nameFor(attempt);
      if (!isPlainName(kept)) return fileError(EINVAL, "备份名不安全：「" + kept + "」");
      if (::linkat(dir, name_.c_str(), old.fd(), kept.c_str(), 0) == 0) {
        linked = true;
        break;
      }
      err = errno;
      if (err == EEXIST) continue;
      if (err == EXDEV) {
        // The old-version folder on another file system: a copy is kept there, and the
        // old file stays in place until the new one takes it, as with a link.
        err = FileOps::copyNewFileAt(dir, name_, old.fd(), kept, true);
        if (err == EEXIST) continue;
        linked = err == 0;
        break;
      }
      // These errors mean hard links are unsupported there, so the old file is moved aside
      // instead. Any other error ends the attempts.
      if (err != EPERM && err != ENOTSUP && err != EMLINK && err != ENOSYS) break;
      err = renameNoReplaceAt(dir, name_, old.fd(), kept);
      if (err == 0) moved = true;
      else if (err != EEXIST) break;
    }
    if (!linked && !moved) {
      // ENOENT means the old file vanished between the check and the link, so the next round
      // places the new file afresh.
      if (err == ENOENT) continue;  // gone meanwhile: place it afresh
      return systemError(err ? err : EEXIST, "原文件无法先备份到「" + backup.folder + "」，保留原文件：");
    }
    if (linked) {
      // The old file is still in place, so a failed rename only removes the kept copy.
      if (::renameat(dir, tmp_.c_str(), dir, name_.c_str()) != 0) {
        err = errno;
        ::unlinkat(old.fd(), kept.c_str(), 0);
        return systemError(err, "无法写入 " + destination().string() + "：");
      }
    } else if ((err = renameNoReplaceAt(dir, tmp_, dir, name_)) != 0) {
      // The user's file goes back where it was.
      renameNoReplaceAt(old.fd(), kept, dir, name_);
      return systemError(err, "无法写入 " + destination().string() + "：");
    }
    placed_ = true;
    ::fsync(dir);
    ::fsync(old.fd());
    return std::optional<fs::path>(old.path() / kept);
  }
  return fileError(EAGAIN, "「" + name_ + "」一直在被别的程序改动，没有写入。\n位置：" + destination().string());
}

Result<fs::path> FilePlacement::placeNew(const std::function<std::string(int)>& nameAt, int maxNames) {
  if (auto done = finishTemporary(); !done.ok()) return done.error();
  for (int n = 1; n <= maxNames; ++n) {
    std::string target = nameAt(n);
    if (!isPlainName(target)) return fileError(EINVAL, "文件名不安全：「" + target + "」");
    int err = renameNoReplaceAt(folder_.fd(), tmp_, folder_.fd(), target);
    if (err == 0) {
      placed_ = true;
      ::fsync(folder_.fd());
      return folder_.path() / target;
    }
    // ENOTEMPTY and EISDIR are treated like a taken name, and the next name is tried.
    if (err != EEXIST && err != ENOTEMPTY && err != EISDIR)
      return systemError(err, "无法写入 " + (folder_.path() / target).string() + "：");
  }
  return fileError(EEXIST, "同名文件已有 " + std::to_string(maxNames) + " 个，没有可用的新名字：" + name_);
}

}  // namespace quorvel
