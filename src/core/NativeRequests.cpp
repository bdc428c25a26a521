/*
 * Builds and judges the workspace's requests to the service without touching the network. It picks
 * cookies for a Cookie header, encodes form bodies, and turns form, upload and proceeding replies
 * into a result or a short reason sentence. MultipartBody collects literal byte pieces and file
 * pieces. addFile opens and stats each file once, recording its device, inode, size and mtime, so
 * the body length is known before sending. openStream copies the pieces into a GInputStream that
 * reads files from disk as the request goes out and fails before a file's last bytes when that
 * file no longer matches its record. A body and all its streams share one SendState, which keeps
 * the first changed file, and an optional UploadProgress.
 */
#include "core/NativeRequests.h"

#include "base/GLibPtr.h"
#include "base/Url.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/AppConfig.h"
#include "core/Recents.h"
#include "base/AppError.h"
#include "base/ByteCount.h"
#include "base/ErrorDomains.h"
#include "base/FailureText.h"
#include "base/ShownText.h"
#include "base/Text.h"

namespace quorvel {
namespace fs = std::filesystem;

// ---- cookies ----

std::string selectCookieHeader(const std::vector<NativeCookie>& cookies, const Url& home) {
  // An address with no host gives no header at all, whatever the cookies.
  const std::string host = toLowerAscii(home.host);
  if (host.empty()) return {};
  const bool https = home.scheme == "https";
  std::string header;
  for (const auto& c : cookies) {
    std::string domain = toLowerAscii(c.domain);
    // Leading and trailing dots are stripped, so ".Example.com." becomes "example.com"; a domain
    // made only of dots is skipped.
    auto b = domain.find_first_not_of('.');
    if (b == std::string::npos) continue;
    domain = domain.substr(b, domain.find_last_not_of('.') - b + 1);
    // The cookie's domain must be the host itself or one of its parent domains.
    if (!isServiceHost(host, domain)) continue;
    // Secure cookies are sent only when the home scheme is exactly "https".
    if (c.secure && !https) continue;
    if (!header.empty()) header += "; ";
    header += c.name + "=" + c.value;
  }
  return header;
}

std::string cookieHeaderFor(const std::vector<NativeCookie>& cookies, const Url& home, const Url& target) {
  // No cookies at all unless isServiceOrigin accepts the target against home.
  if (!isServiceOrigin(target, home)) return {};
  return selectCookieHeader(cookies, home);
}

// ---- forms ----

std::string formEncode(const std::string& text) {
  // The predicate names the bytes that stay as they are; percentEncodeExcept encodes every other
  // byte.
  return percentEncodeExcept(text, [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
  });
}

std::string encodeFormBody(const std::map<std::string, std::string>& fields) {
  std::string out;
  // std::map iterates in key order, so fields come out sorted by name: {"b":"1","a":"x y"} gives
  // "a=x%20y&b=1".
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += formEncode(name) + "=" + formEncode(value);
  }
  return out;
}

namespace {
constexpr size_t kServiceMessageCharacters = 60;

bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

// The text a JSON reply of the service gives for a failure, cut; nothing without one.
std::optional<std::string> serviceMessage(const nlohmann::json& json) {
  if (!json.is_object()) return std::nullopt;
  // Keys are tried in this order, and the first string that is non-empty after trimming wins, so
  // "error": "" falls through to "message".
  for (const char* key : {"error", "message", "msg"}) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_string()) continue;
    std::string text = trimmed(it->get<std::string>());
    if (!text.empty()) return prefixCharacters(text, kServiceMessageCharacters);
  }
  return std::nullopt;
}

// A reply that is no success: what the service said, with the status when that is
// no success either; else `otherwise` (a 2xx reply) or the status in words.
std::string refusal(int status, const nlohmann::json& json, const char* otherwise) {
  // Examples: 500 with {"error":"busy"} gives "busy（HTTP 500）"; 500 with no message gives
  // statusSentence(500); 200 with no message gives `otherwise`.
  auto said = serviceMessage(json);
  if (isSuccessStatus(status)) return said ? *said : otherwise;
  return said ? *said + "（HTTP " + std::to_string(status) + "）" : failure::statusSentence(status);
}
}  // namespace

std::string formFailureReason(int status, const std::string& finalPath, const std::string& body) {
  // With exceptions off, bad JSON gives a discarded value instead of throwing, so is_object() is
  // false and serviceMessage finds nothing.
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (!isSuccessStatus(status)) return refusal(status, json, "");
  // This is a prefix test, so any final path that starts with "/login" counts as signed out, a
  // query string included.
  if (finalPath.rfind("/login", 0) == 0) return failure::kSignedOut;
  if (body.find("name=\"password\"") != std::string::npos) return failure::kSignedOut;
  if (json.is_object()) {
    auto success = json.find("success");
    // Only Boolean values count here: "success": 0 or "ok": "no" do not refuse. Either flag set to
    // false is enough.
    bool refused = success != json.end() && success->is_boolean() && !success->get<bool>();
    auto ok = json.find("ok");
    refused = refused || (ok != json.end() && ok->is_boolean() && !ok->get<bool>());
    if (refused) return refusal(status, json, "服务器没有接受这次提交");
  }
  return {};
}

bool isFormResultOk(int status, const std::string& finalPath, const std::string& body) {
  return formFailureReason(status, finalPath, body).empty();
}

// ---- text helpers ----

std::string utf8OrEmpty(const std::string& bytes) {
  // An invalid UTF-8 body becomes empty, so it is neither JSON nor holds a password marker.
  return g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr) ? bytes : std::string();
}

std::string prefixCharacters(const std::string& utf8, size_t count) { return textHead(utf8, count); }

Url appendingPathComponent(const Url& home, const std::string& component) {
  Url u = home;
  // The fragment is cleared. The path is rebuilt below, and every other field is copied from home.
  u.fragment.reset();
  std::string path = u.path;
  // Example: path "/base" with component "/api" gives "/base/" + encodePathComponent("api").
  // Leading slashes of the component are removed so no double slash appears.
  if (path.empty() || path.back() != '/') path += '/';
  std::string c = component;
  while (!c.empty() && c.front() == '/') c.erase(c.begin());
  u.path = path + encodePathComponent(c);
  return u;
}

std::string makeBoundary(const std::string& prefix) {
  return prefix + randomUpperUUID();
}

std::string escapeMultipartFileName(const std::string& name) {
  std::string out;
  for (char c : name) {
    // These three bytes could close the quoted value or end the header line.
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

// ---- multipart ----

namespace {
// A file opened for an upload: never through a symbolic link, and without waiting on
// a FIFO or a device, which are refused once they are open.
int openForUpload(const fs::path& file) {
  int fd;
  do {
    // O_NOFOLLOW makes the open fail with ELOOP when the last path component is a symlink.
    // O_NONBLOCK keeps the open from blocking on a FIFO with no writer. EINTR is retried.
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::int64_t mtimeNs(const struct stat& st) {
  // Example: 12 s and 5 ns give 12000000005. At nanosecond precision, a rewrite within the same
  // second still differs wherever the filesystem records nanoseconds.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The file still is the one that was added, as it was then.
bool sameAsAdded(const struct stat& st, const MultipartBody::Piece& piece) {
  // All five must match: a file replaced by another (a new inode) or edited in place (size or
  // mtime) fails.
  return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == piece.device &&
         static_cast<std::uint64_t>(st.st_ino) == piece.inode && static_cast<std::uint64_t>(st.st_size) == piece.size &&
         mtimeNs(st) == piece.mtimeNs;
}

bool pathSameAsAdded(const MultipartBody::Piece& piece) {
  struct stat st {};
  // lstat means a symlink now standing at the path has S_ISLNK and fails S_ISREG.
  return ::lstat(piece.file->c_str(), &st) == 0 && sameAsAdded(st, piece);
}

// A regular file too large to upload: its size said, and what it really holds on disk
// when that is far less (a sparse file).
std::optional<std::string> tooLargeReason(const struct stat& st) {
  // Only sizes strictly above the limit are refused; exactly kLargeTransferBytes passes.
  if (st.st_size <= kLargeTransferBytes) return std::nullopt;
  std::string text = "有 " + byteCountText(st.st_size) + "，超过单个文件 " + byteCountText(kLargeTransferBytes) + " 的上传上限";
  // st_blocks is counted in 512-byte units. A 10 GB file holding 1 MB on disk gets the note about
  // holes; one with half or more allocated does not.
  const long long onDisk = static_cast<long long>(st.st_blocks) * 512;
  if (onDisk < st.st_size / 2) text += "（磁盘上只占 " + byteCountText(onDisk) + "，其余是空洞）";
  return text;
}

std::string reasonFor(const struct stat& st) {
  // The mode comes from lstat or an O_NOFOLLOW open, so a link is named as a link, not judged by
  // its target.
  if (S_ISLNK(st.st_mode)) return "是符号链接，不是普通文件";
  if (S_ISDIR(st.st_mode)) return "是文件夹，不是文件";
  return "不是普通文件";
}
}  // namespace

std::optional<std::string> notRegularFileReason(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // A missing path gives no reason here; the later read for the upload reports it by name.
    if (errno == ENOENT) return std::nullopt;
    return failure::systemErrorText(errno);
  }
  if (S_ISREG(st.st_mode)) return std::nullopt;
  return reasonFor(st);
}

std::optional<std::string> notUploadableReason(const fs::path& path) {
  if (auto reason = notRegularFileReason(path)) return reason;
  struct stat st {};
  // The path is looked at again for its size; if this lstat fails, no reason is given.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return tooLargeReason(st);
}

// A mutex is needed because streams are read on worker threads while the main thread may ask
// changedWhileSending.
struct MultipartBody::SendState {
  std::mutex mutex;
  std::optional<fs::path> changed;  // the first file a stream found changed
  void markChanged(const fs::path& file) {
    std::lock_guard lock(mutex);
    // Only the first changed file is kept; later ones do not replace it.
    if (!changed) changed = file;
  }
};

MultipartBody::MultipartBody(std::string boundary)
    : boundary_(std::move(boundary)), state_(std::make_shared<SendState>()) {}

void MultipartBody::appendBytes(const std::string& bytes) {
  // Consecutive literal bytes merge into one piece, so pieces alternate between literal runs and
  // files. size is kept equal to bytes.size() because length() sums size.
  if (!pieces_.empty() && !pieces_.back().file) {
    pieces_.back().bytes += bytes;
    pieces_.back().size = pieces_.back().bytes.size();
  } else {
    Piece piece;
    piece.bytes = bytes;
    piece.size = bytes.size();
    pieces_.push_back(std::move(piece));
  }
}

void MultipartBody::addField(const std::string& name, const std::string& value) {
  if (finished_) throw AppError(errors::kQuickArchive, errors::kNoHttpReply, "上传内容已封口");
  appendBytes("--" + boundary_ + "\r\n" + "Content-Disposition: form-data; name=\"" + escapeMultipartFileName(name) +
              "\"\r\n\r\n" + value + "\r\n");
}

void MultipartBody::addFile(const std::string& name, const fs::path& file) {
  if (finished_) throw AppError(errors::kQuickArchive, errors::kNoHttpReply, "上传内容已封口");
  const std::string shown = file.filename().string();
  // fail wraps a system error. refuse reports a wrong file type, with EISDIR for a directory and
  // EINVAL otherwise.
  auto fail = [&](int err) {
    return AppError(errors::kFile, err, "无法读取文件“" + escapeControls(shown) + "”：" + failure::systemErrorText(err));
  };
  auto refuse = [&](const struct stat& st) {
    return AppError(errors::kFile, S_ISDIR(st.st_mode) ? EISDIR : EINVAL,
                    "文件“" + escapeControls(shown) + "”" + reasonFor(st) + "，不会上传");
  };
  // Opened and inspected now, so an unreadable file stops the upload before anything
  // is sent; what is opened is what is checked, so no link can slip in between.
  int fd = openForUpload(file);
  if (fd < 0) {
    int err = errno;
    struct stat st {};
    // ELOOP alone is not taken as a link: lstat confirms it before the "是符号链接" message, else the
    // system error is reported.
    if (err == ELOOP && ::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) throw refuse(st);
    throw fail(err);
  }
  struct stat st {};
  int rc = ::fstat(fd, &st);
  // errno is saved before close, which could overwrite it.
  int err = errno;
  ::close(fd);
  if (rc != 0) throw fail(err);
  if (!S_ISREG(st.st_mode)) throw refuse(st);
  if (auto tooLarge = tooLargeReason(st))
    throw AppError(errors::kFile, EFBIG, "文件“" + escapeControls(shown) + "”" + *tooLarge + "，不会上传");

  // Part headers are appended only after every check has passed, so a throw leaves the body
  // unchanged.
  appendBytes("--" + boundary_ + "\r\n" + "Content-Disposition: form-data; name=\"" + escapeMultipartFileName(name) +
              "\"; filename=\"" + escapeMultipartFileName(shown) + "\"\r\n" +
              "Content-Type: application/octet-stream\r\n\r\n");
  Piece piece;
  piece.file = file;
  // This recorded size is what length() counts and exactly what the stream must read from the
  // file.
  piece.size = static_cast<std::uint64_t>(st.st_size);
  piece.device = static_cast<std::uint64_t>(st.st_dev);
  piece.inode = static_cast<std::uint64_t>(st.st_ino);
  piece.mtimeNs = mtimeNs(st);
  pieces_.push_back(std::move(piece));
  // The CRLF that ends the file part merges with the next part's header bytes into one literal
  // piece.
  appendBytes("\r\n");
}

void MultipartBody::finish() {
  // A second call adds nothing, so only one closing line is ever written.
  if (finished_) return;
  appendBytes("--" + boundary_ + "--\r\n");
  finished_ = true;
}

std::uint64_t MultipartBody::length() const {
  std::uint64_t n = 0;
  // The sum of literal byte counts and recorded file sizes, so it is known without reading any
  // file.
  for (const auto& p : pieces_) n += p.size;
  return n;
}

std::optional<fs::path> MultipartBody::changedWhileSending() const {
  std::lock_guard lock(state_->mutex);
  return state_->changed;
}

std::vector<fs::path> MultipartBody::changedSinceAdded() const {
  std::vector<fs::path> out;
  for (const auto& p : pieces_)
    if (p.file && !pathSameAsAdded(p)) out.push_back(*p.file);
  return out;
}

AppError MultipartBody::changedError(const fs::path& file) {
  return AppError(errors::kFile, errors::kFileChangedWhileSending,
                  "文件“" + escapeControls(file.filename().string()) +
                      "”在上传过程中有改动（可能还在保存或写入），没有完整上传；等它写完后再上传一次");
}

void MultipartBody::reportProgressTo(std::shared_ptr<UploadProgress> progress) {
  progress_ = std::move(progress);
  // A null progress stops reporting for streams opened later.
  if (!progress_) return;
  std::uint64_t bytes = 0;
  std::size_t files = 0;
  // Totals count file pieces only; part headers and the closing line are not progress.
  for (const auto& p : pieces_)
    if (p.file) {
      bytes += p.size;
      ++files;
    }
  progress_->bytesTotal = bytes;
  progress_->filesTotal = files;
  progress_->bytesSent = 0;
  progress_->filesDone = 0;
}

MultipartBody MultipartBody::forFiles(const std::vector<fs::path>& files, std::string boundary) {
  MultipartBody body(std::move(boundary));
  // Every file goes under the same field name "files". finish() then seals the body, so nothing
  // more can be added.
  for (const auto& f : files) body.addFile("files", f);
  body.finish();
  return body;
}

}  // namespace quorvel

// ---- the body stream ----
// A GInputStream over the pieces: literal bytes from memory, file pieces read from
// disk as the request goes out. GInputStream runs these synchronous reads on a
// worker thread for asynchronous readers such as libsoup.

namespace {
using quorvel::MultipartBody;
using quorvel::openForUpload;
using quorvel::pathSameAsAdded;
using quorvel::sameAsAdded;

// Per-stream state. Pieces are copied, so a later change to the body does not touch an open
// stream. fd is the open file of the current piece. endChecked marks a file whose last bytes
// already passed wholeAtEnd, so it is not reopened.
struct PieceReader {
  std::vector<MultipartBody::Piece> pieces;
  std::shared_ptr<MultipartBody::SendState> state;
  std::shared_ptr<quorvel::UploadProgress> progress;  // may be empty
  size_t index = 0;
  std::uint64_t offset = 0;  // within the current piece
  int fd = -1;
  bool endChecked = false;  // the current file was found whole at its end
};

struct QuorvelPieceStream {
  // The GInputStream must come first so that pointer casts between it and this struct hold.
  GInputStream parent;
  PieceReader* reader;
};
struct QuorvelPieceStreamClass {
  GInputStreamClass parent_class;
};

GType quorvel_piece_stream_get_type();
// G_DEFINE_TYPE produces the get_type function and the parent class pointer used in finalize. It
// relies on the class_init and init functions defined below.
G_DEFINE_TYPE(QuorvelPieceStream, quorvel_piece_stream, G_TYPE_INPUT_STREAM)

void closeCurrentFile(PieceReader* r) {
  if (r->fd >= 0) {
    ::close(r->fd);
    r->fd = -1;
  }
}

void nextPiece(PieceReader* r) {
  // The current file is closed before moving on, so a stream holds at most one file open.
  closeCurrentFile(r);
  ++r->index;
  r->offset = 0;
  r->endChecked = false;
}

gssize changed(PieceReader* r, const MultipartBody::Piece& piece, GError** error) {
  // The file is recorded in shared state first, so changedWhileSending can name it after the read
  // returns -1.
  r->state->markChanged(*piece.file);
  g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", MultipartBody::changedError(*piece.file).message.c_str());
  return -1;
}

gssize systemFailure(int err, GError** error) {
  g_set_error(error, G_IO_ERROR, g_io_error_from_errno(err), "%s", quorvel::failure::systemErrorText(err).c_str());
  return -1;
}

// At the end of a file's bytes: still the file that was added, unchanged, at its path,
// and nothing behind the bytes read.
bool wholeAtEnd(const PieceReader* r, const MultipartBody::Piece& piece) {
  struct stat st {};
  // Three checks: the open file still matches its record, the path still leads to that same file,
  // and one byte read at the recorded size finds end of file.
  if (::fstat(r->fd, &st) != 0 || !sameAsAdded(st, piece) || !pathSameAsAdded(piece)) return false;
  char extra;
  ssize_t n;
  do {
    n = ::pread(r->fd, &extra, 1, static_cast<off_t>(piece.size));
  } while (n < 0 && errno == EINTR);
  // 0 means end of file. 1 means the file grew, and an error also counts as not whole.
  return n == 0;
}

gssize pieceStreamRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  PieceReader* r = reinterpret_cast<QuorvelPieceStream*>(stream)->reader;
  if (count == 0) return 0;
  // The loop skips over finished or empty pieces. Each successful read returns bytes from a single
  // piece, never across a boundary.
  while (r->index < r->pieces.size()) {
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    const auto& piece = r->pieces[r->index];
    std::uint64_t left = piece.size - r->offset;
    if (!piece.file) {
      if (left == 0) {
        nextPiece(r);
        continue;
      }
      gsize want = static_cast<gsize>(std::min<std::uint64_t>(left, count));
      std::memcpy(buffer, piece.bytes.data() + r->offset, want);
      r->offset += want;
      return static_cast<gssize>(want);
    }
    // The file is opened only when none is open and its end has not been checked. After the end
    // check, fd is closed and left is 0, so the piece is simply passed.
    if (r->fd < 0 && !r->endChecked) {
      r->fd = openForUpload(*piece.file);
      if (r->fd < 0) {
        int err = errno;
        // Gone, or a link in its place: no longer the file that was added.
        if (err == ENOENT || err == ELOOP) return changed(r, piece, error);
        return systemFailure(err, error);
      }
      struct stat st {};
      // Checked right after opening: a file replaced or edited since addFile fails before any of
      // its bytes go out.
      if (::fstat(r->fd, &st) != 0 || !sameAsAdded(st, piece)) return changed(r, piece, error);
    }
    if (left == 0) {
      // An empty file never reaches pread, so its end check and done count happen here.
      if (!r->endChecked) {  // an empty file
        if (!wholeAtEnd(r, piece)) return changed(r, piece, error);
        if (r->progress) ++r->progress->filesDone;
      }
      nextPiece(r);
      continue;
    }
    gsize want = static_cast<gsize>(std::min<std::uint64_t>(left, count));
    // pread reads at an explicit offset, so the descriptor's position does not matter. want is
    // capped by what is left, so reads never go past the recorded size.
    ssize_t n = ::pread(r->fd, buffer, want, static_cast<off_t>(r->offset));
    if (n < 0) {
      // Interrupted reads are retried by looping, which also checks cancellation again.
      if (errno == EINTR) continue;
      return systemFailure(errno, error);
    }
    // Shorter than it was: changed.
    if (n == 0) return changed(r, piece, error);
    // The last bytes go out only when the file is still whole.
    const bool last = r->offset + static_cast<std::uint64_t>(n) == piece.size;
    if (last) {
      if (!wholeAtEnd(r, piece)) return changed(r, piece, error);
      r->endChecked = true;
      closeCurrentFile(r);
    }
    r->offset += static_cast<std::uint64_t>(n);
    // Progress moves only after the checks and only for file bytes.
    if (r->progress) {
      r->progress->bytesSent += static_cast<std::uint64_t>(n);
      if (last) ++r->progress->filesDone;
    }
    return n;
  }
  // Every piece has been consumed: 0 signals end of stream.
  return 0;
}

gboolean pieceStreamClose(GInputStream* stream, GCancellable*, GError**) {
  // Only the file descriptor is closed here; the reader lives until finalize.
  closeCurrentFile(reinterpret_cast<QuorvelPieceStream*>(stream)->reader);
  return TRUE;
}

void pieceStreamFinalize(GObject* object) {
  auto* self = reinterpret_cast<QuorvelPieceStream*>(object);
  closeCurrentFile(self->reader);
  // The stream owns its reader and deletes it here, before the parent finalize is chained.
  delete self->reader;
  G_OBJECT_CLASS(quorvel_piece_stream_parent_class)->finalize(object);
}

void quorvel_piece_stream_class_init(QuorvelPieceStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = pieceStreamFinalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = pieceStreamRead;
  G_INPUT_STREAM_CLASS(klass)->close_fn = pieceStreamClose;
}

// Each instance gets its own empty reader, which openStream fills.
void quorvel_piece_stream_init(QuorvelPieceStream* self) { self->reader = new PieceReader(); }
}  // namespace

namespace quorvel {

GInputStream* MultipartBody::openStream() const {
  // g_object_new returns a new reference that the caller owns and must unref.
  auto* s = static_cast<QuorvelPieceStream*>(g_object_new(quorvel_piece_stream_get_type(), nullptr));
  s->reader->pieces = pieces_;
  s->reader->state = state_;
  if (progress_) {
    // Sent counters restart for each stream; the totals stay as reportProgressTo set them.
    progress_->bytesSent = 0;
    progress_->filesDone = 0;
    s->reader->progress = progress_;
  }
  return G_INPUT_STREAM(s);
}

std::string MultipartBody::readAll() const {
  GInputStream* s = openStream();
  std::string out(static_cast<size_t>(length()), '\0');
  gsize got = 0;
  GError* error = nullptr;
  gboolean ok = g_input_stream_read_all(s, out.data(), out.size(), &got, nullptr, &error);
  // Nothing may follow the announced length.
  char extra;
  // One more byte is tried after the full length. If one arrives, got is pushed past size, so the
  // check below fails.
  if (ok && got == out.size() && g_input_stream_read(s, &extra, 1, nullptr, nullptr) > 0) got = out.size() + 1;
  g_input_stream_close(s, nullptr, nullptr);
  g_object_unref(s);
  if (!ok || got != out.size()) {
    std::string message = error ? error->message : "长度不符";
    g_clear_error(&error);
    // A recorded changed file takes precedence over the stream's message or "长度不符".
    if (auto file = changedWhileSending()) throw changedError(*file);
    throw AppError(errors::kFile, -1, message);
  }
  return out;
}

// ---- upload reply ----

namespace {
// "count" as a whole number: an integer, a float with no fraction, or a string holding
// a decimal integer. Absent for anything else (a fraction, a boolean, other text).
std::optional<long long> wholeCount(const nlohmann::json& v) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Examples: 3.0 gives 3; 3.5, NaN, infinity and magnitudes of 9.0e15 or more give nothing.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15) return static_cast<long long>(d);
    return std::nullopt;
  }
  if (!v.is_string()) return std::nullopt;
  std::string t = trimmed(v.get<std::string>());
  // An optional sign, then 1 to 15 digits after trimming. " +12 " gives 12; "-", "1e3" or 16
  // digits give nothing. The digit limit keeps stoll from throwing.
  std::size_t digits = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  if (digits == t.size() || t.size() - digits > 15) return std::nullopt;
  for (std::size_t i = digits; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  return std::stoll(t);
}
}  // namespace

std::optional<long long> parseUploadReply(int status, const std::string& body, std::size_t filesSent) {
  std::string text = utf8OrEmpty(body);
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (isSuccessStatus(status) && json.is_object()) {
    auto success = json.find("success");
    if (success != json.end() && success->is_boolean() && success->get<bool>()) {
      auto count = json.find("count");
      // With no "count", every file sent is taken as filed.
      if (count == json.end()) return static_cast<long long>(filesSent);
      // A count that cannot be read does not say what was filed.
      return wholeCount(*count);
    }
  }
  std::string reason;
  // A 2xx body that is not a JSON object is the sign-in page when it holds a password field,
  // otherwise unreadable. Every other case goes to refusal: 2xx JSON {"success":false,"error":"x"}
  // gives "x".
  if (isSuccessStatus(status) && !json.is_object())
    reason = text.find("name=\"password\"") != std::string::npos ? failure::kSignedOut : failure::kUnreadableReply;
  else
    reason = refusal(status, json, "服务器没有接受这次上传");
  throw AppError(errors::kQuickArchive, status, reason);
}

namespace {
// A text of the reply as it may be shown: a string, escaped, cut; else empty.
std::string shownField(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  const std::string& raw = it->get_ref<const std::string&>();
  // The value is cut to kProceedingNameChars before trimming and escaping. "…" is added when the
  // cut dropped bytes.
  std::string head = prefixCharacters(raw, kProceedingNameChars);
  std::string shown = escapeControls(trimmed(head));
  if (head.size() < raw.size()) shown += "…";
  return shown;
}
}  // namespace

ProceedingLookup judgeProceedingReply(long long id, int status, const std::string& finalPath,
                                      const std::string& body) {
  ProceedingLookup out;
  const std::string text = utf8OrEmpty(body);
  // Sign-in is tested before the status, so a login page counts as signed out at any status.
  if (finalPath.rfind("/login", 0) == 0 || text.find("name=\"password\"") != std::string::npos) {
    out.reason = failure::kSignedOut;
    return out;
  }
  auto json = nlohmann::json::parse(text, nullptr, false);
  auto success = json.is_object() ? json.find("success") : json.end();
  const bool said = json.is_object() && success != json.end() && success->is_boolean();
  // "success": false at 2xx or 404 means unknown. At another status, such as 500, it falls through
  // to the status sentence.
  if (said && !success->get<bool>() && (isSuccessStatus(status) || status == 404)) {
    out.kind = ProceedingLookup::Kind::unknown;
    return out;
  }
  if (!isSuccessStatus(status)) {
    out.reason = failure::statusSentence(status);
    return out;
  }
  // Reached only at 2xx, where false was already handled, so this catches a missing or non-Boolean
  // "success" or a body that is not an object.
  if (!said || !success->get<bool>()) {
    out.reason = failure::kUnreadableReply;
    return out;
  }
  // A reply about another proceeding says nothing of this one.
  auto procID = json.find("proc_id");
  // A missing "proc_id" is accepted. A non-integer or different one is unreadable: id 7 with
  // "proc_id": 8 stays unchecked.
  if (procID != json.end() && (!procID->is_number_integer() || procID->get<long long>() != id)) {
    out.reason = failure::kUnreadableReply;
    return out;
  }
  out.kind = ProceedingLookup::Kind::known;
  out.name = shownField(json, "proc");
  out.client = shownField(json, "client");
  return out;
}

}  // namespace quorvel
