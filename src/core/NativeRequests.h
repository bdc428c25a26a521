#pragma once
// The pieces of the workspace's native requests to the service that need no
// network: which cookies travel, how a form body and a multipart body look on the
// wire, and how a reply is judged.
#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/AppError.h"
#include "base/ErrorDomains.h"
#include "base/Url.h"
#include "core/WebStore.h"

namespace quorvel {

// The Cookie header for a request to the service at `home`: only cookies whose
// domain (lower-cased, outer dots removed) is the service host or a parent domain
// of it, Secure cookies only over https, in the store's order, joined by "; ".
// Empty when nothing matches: other sites' cookies never reach the service.
std::string selectCookieHeader(const std::vector<NativeCookie>& cookies, const Url& home);
// The Cookie header of a request the client makes to `target`: the service's cookies
// (selectCookieHeader) only when `target` is exactly the service's origin (scheme, host,
// port), as for its pages; empty for any other address, a subdomain's among them.
std::string cookieHeaderFor(const std::vector<NativeCookie>& cookies, const Url& home, const Url& target);

// application/x-www-form-urlencoded: A–Z a–z 0–9 and "*-._" stay, a space is %20,
// every other byte is %XX, so "+", "&" and "=" inside a value arrive as typed.
std::string formEncode(const std::string& text);
std::string encodeFormBody(const std::map<std::string, std::string>& fields);

// A form reply counts as success when the status is 2xx, the final path is not the
// sign-in page, the body holds no password field and a JSON object body does not
// say "success": false (or, failing a Boolean "success" false, "ok": false).
bool isFormResultOk(int status, const std::string& finalPath, const std::string& body);
// Why a form reply is no success, in a short sentence (failure::statusSentence, the
// sign-in page, or what the service's JSON says); empty for a success. The body itself
// is never part of it.
std::string formFailureReason(int status, const std::string& finalPath, const std::string& body);

// The text when it is valid UTF-8, else the empty text.
std::string utf8OrEmpty(const std::string& bytes);
// The first `count` user-perceived characters of a UTF-8 text (only its head is read).
std::string prefixCharacters(const std::string& utf8, size_t count);

// The home address with one path component appended behind its own path
// ("https://h/base" + "api/x" → "https://h/base/api/x"; a trailing "/" gives no
// double slash). Query and fragment of the home address are dropped.
Url appendingPathComponent(const Url& home, const std::string& component);

// `prefix` followed by a fresh random UUID in upper case.
std::string makeBoundary(const std::string& prefix);

// A file name as it may stand inside the quotes of a part header: '"', CR and LF
// become %22, %0D and %0A; everything else (UTF-8 included) stays.
std::string escapeMultipartFileName(const std::string& name);

// Why `path` is no file an upload takes, looked at without following a symbolic link:
// "是符号链接，不是普通文件", "是文件夹，不是文件", "不是普通文件" or why it cannot be
// looked at; nothing for a regular file, nor for a path where nothing is (reading it
// for the upload says so, by name).
std::optional<std::string> notRegularFileReason(const std::filesystem::path& path);

// Above this a transfer is large: caching that much asks first, and a single file this
// big is not uploaded (a multipart request of gigabytes is no document's upload; a
// sparse file claims any size while holding nothing).
inline constexpr long long kLargeTransferBytes = 2'000'000'000LL;
// Why `path` is no file an upload takes: notRegularFileReason, or that it is larger than
// kLargeTransferBytes ("有 53.69 GB，超过单个文件 2 GB 的上传上限…").
std::optional<std::string> notUploadableReason(const std::filesystem::path& path);

// How far the files of an upload have gone into its request: written by the stream
// that reads them (a worker thread), read by whoever shows it (the main thread). Each
// new stream over the body starts it again from nothing.
struct UploadProgress {
  std::atomic<std::uint64_t> bytesSent{0}, bytesTotal{0};  // file bytes only
  std::atomic<std::size_t> filesDone{0}, filesTotal{0};    // a file is done once it went out whole
  struct Snapshot {
    std::uint64_t bytesSent = 0, bytesTotal = 0;
    std::size_t filesDone = 0, filesTotal = 0;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot snapshot() const { return {bytesSent.load(), bytesTotal.load(), filesDone.load(), filesTotal.load()}; }
};

// A multipart/form-data body whose length is known before it is sent and whose file
// parts are read from disk while it is sent. Each part is
//   "--" B CRLF, its headers, CRLF, its data, CRLF
// and the body ends with "--" B "--" CRLF.
class MultipartBody {
 public:
  struct Piece {
    std::string bytes;                          // literal bytes, or
    std::optional<std::filesystem::path> file;  // a whole file, as it stood when it was added:
    std::uint64_t size = 0;
    std::uint64_t device = 0, inode = 0;        // which file it was
    std::int64_t mtimeNs = 0;                   // and when it was last modified
  };

  explicit MultipartBody(std::string boundary);

  // A text field: Content-Disposition: form-data; name="NAME".
  void addField(const std::string& name, const std::string& value);
  // A file part named `name` with the file's last path component as its (escaped)
  // file name and Content-Type application/octet-stream. The file must be a readable
  // regular file, opened without following a symbolic link: otherwise AppError naming
  // it, and the body is left unchanged.
  void addFile(const std::string& name, const std::filesystem::path& file);
  // Appends the closing line; nothing may be added afterwards.
  void finish();

  const std::string& boundary() const { return boundary_; }
  std::string contentType() const { return "multipart/form-data; boundary=" + boundary_; }
  std::uint64_t length() const;
  const std::vector<Piece>& pieces() const { return pieces_; }

  // A fresh stream over the whole body (a new reference). Each file is opened again
  // without following a link and must still be the file that was added, unchanged; at
  // the end of its bytes it must still be so, with no byte more. A file that is not
  // fails the read before its last bytes go out, and changedWhileSending() names it:
  // a file still being written is never sent cut.
  GInputStream* openStream() const;
  // The file a stream over this body (or a copy of it) found changed; nothing while none did.
  std::optional<std::filesystem::path> changedWhileSending() const;
  // The files that are no longer as they were when they were added, in order.
  std::vector<std::filesystem::path> changedSinceAdded() const;
  // What an upload says when `file` changed while it was read: AppError(errors::kFile,
  // errors::kFileChangedWhileSending, a sentence naming the file).
  static AppError changedError(const std::filesystem::path& file);
  // Reads the whole body at once (for small bodies and tests); throws AppError.
  std::string readAll() const;

  // The upload of Quick Archive: every file as a "files" part, in order.
  static MultipartBody forFiles(const std::vector<std::filesystem::path>& files, std::string boundary);

  // The streams opened from now on report to `progress` (its totals are set here).
  void reportProgressTo(std::shared_ptr<UploadProgress> progress);

  struct SendState;  // shared by the copies of a body and its streams

 private:
  void appendBytes(const std::string& bytes);

  std::string boundary_;
  std::vector<Piece> pieces_;
  bool finished_ = false;
  std::shared_ptr<SendState> state_;
  std::shared_ptr<UploadProgress> progress_;
};

// What the service says of a proceeding id, from "api/proc_todos/<id>" (the one read
// of the service keyed by a proceeding's id). The reply is outside text: its name is
// cut and escaped, a wrong type counts as absent.
struct ProceedingLookup {
  enum class Kind { known, unknown, unchecked };
  Kind kind = Kind::unchecked;
  std::string name;    // known: the proceeding's name as the service gives it, may be empty
  std::string client;  // known: its client, may be empty
  std::string reason;  // unchecked: why, a short sentence
  bool operator==(const ProceedingLookup&) const = default;
};
// The longest name and client kept, in characters.
inline constexpr std::size_t kProceedingNameChars = 60;
// known: 2xx, a JSON object with "success" true and no other "proc_id" than `id`;
// unknown: a JSON object with "success" false at 2xx or 404 (the service has no such
// proceeding); anything else unchecked, with why (signed out, status, unreadable).
ProceedingLookup judgeProceedingReply(long long id, int status, const std::string& finalPath,
                                      const std::string& body);

// Judges the reply of "api/proc_quick_upload/<id>": the filed count when the status is
// 2xx and the body is a JSON object with "success" true — "count" as a whole number
// (an integer, a float with no fraction or a decimal integer in a string), `filesSent`
// when there is no "count", absent when "count" cannot be read; otherwise throws AppError(errors::kQuickArchive, status,
// what happened in a short sentence: the service's own "error" text with the status,
// else the status (failure::statusSentence), the sign-in page or an unreadable reply).
std::optional<long long> parseUploadReply(int status, const std::string& body, std::size_t filesSent);

}  // namespace quorvel
