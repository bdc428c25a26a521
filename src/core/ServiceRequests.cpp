/*
 * Sends native HTTP requests to the service outside the web view: form posts, multipart Quick
 * Archive uploads and proceeding lookups. Each request resolves its target against the configured
 * home address and gets a Cookie header built from the web store's cookies for that exact target.
 * It then sends through the platform HTTP client and hands the reply to a pure judging function on
 * the worker pool, so the main thread only waits. postForm and lookupProceeding turn transport
 * failures into results; upload failures propagate to the caller.
 */
#include "core/ServiceRequests.h"

#include "base/AppError.h"
#include "base/Cancellation.h"
#include "base/ErrorDomains.h"
#include "base/FailureText.h"
#include "base/Log.h"
#include "core/AppConfig.h"
#include "base/LogTags.h"
#include "core/NativeRequests.h"
#include "core/Recents.h"
#include "platform/Http.h"

namespace quorvel {

// With no store the header is built from an empty cookie list.
Task<std::string> ServiceRequests::cookieHeader(const Url& home, const Url& target) {
  std::vector<NativeCookie> cookies;
  if (store_) cookies = co_await store_->cookies();
  co_return cookieHeaderFor(cookies, home, target);
}

namespace {
// Form posts and proceeding lookups share the 25-second limit, while uploads, whose body is the
// files' bytes, get 300 seconds; kLogCut bounds the body head written to the post log.
constexpr unsigned kFormTimeoutSeconds = 25;
constexpr unsigned kUploadTimeoutSeconds = 300;
constexpr size_t kLogCut = 120;

// The decoded path of the reply's final URL, or empty when it does not parse; the judges use it
// next to the status and body.
std::string pathOf(const std::string& url) {
  auto u = Url::parse(url);
  return u ? u->decodedPath() : std::string();
}
}  // namespace

Task<FormResult> ServiceRequests::postForm(const std::string& pathArg,
                                                            const std::map<std::string, std::string>& fieldsArg) {
  // Own copies: the caller's arguments need not outlive the first suspension.
  const std::string path = pathArg;
  const std::map<std::string, std::string> fields = fieldsArg;
  // The pool outlives the model; these requests may outlive the model while they run.
  WorkerPool& workers = workers_;

  const Url home = AppConfig::homeURL(defaults_);
  // An unresolvable path gives no target and, like a foreign origin, ends in a result with status
  // -1 and body "invalid url" before any cookie is read.
  auto target = home.resolve(path);
  // The cookies chosen below belong to the service's origin: never send them anywhere
  // else, another scheme or port of its host included.
  if (!target || !isServiceOrigin(*target, home)) {
    co_return FormResult{false, -1, "invalid url", AppError(errors::kForm, errors::kFormNotService, "地址无效")};
  }
  // The fragment is dropped so it is not part of the URL sent.
  target->fragment.reset();

  // The header is built only after the origin check, for the resolved target.
  std::string cookies = co_await cookieHeader(home, *target);

  http::HttpRequest req;
  req.method = "POST";
  req.url = target->toString();
  req.timeoutSeconds = kFormTimeoutSeconds;
  req.maxBodyBytes = http::kMaxJsonReplyBytes;
  // An empty cookie header is left out rather than sent blank.
  if (!cookies.empty()) req.headers.emplace_back("Cookie", cookies);
  req.headers.emplace_back("User-Agent", AppConfig::userAgent());
  req.headers.emplace_back("X-Requested-With", "XMLHttpRequest");
  // With no fields the POST has neither body nor Content-Type; the mark-done posts elsewhere in
  // the document pass an empty map.
  if (!fields.empty()) {
    req.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    req.body = encodeFormBody(fields);
  }

  http::HttpResponse reply;
  // Only an AppError from the transport becomes a result, its message serving both as body and as
  // error.
  try {
    reply = co_await http::send(std::move(req));
  } catch (const AppError& e) {
    logLine(tags::kPost, path + " 失败：" + e.message, LogLevel::warning);
    co_return FormResult{false, -1, e.message, e};
  }

  std::string body = utf8OrEmpty(reply.body);
  const int status = reply.status;
  const std::string finalPath = pathOf(reply.finalURL);
  // The judge gets the status, final path and body by value; an empty reason means the post counts
  // as accepted.
  auto judging = decodeOffMain(workers, body, [status, finalPath](const std::string& b) {
    return formFailureReason(status, finalPath, b);
  });
  std::string failure = co_await judging;
  bool ok = failure.empty();
  logLine(tags::kPost, path + " → HTTP " + std::to_string(reply.status) + " ok=" + (ok ? "1" : "0") +
                      " body=" + textHead(body, kLogCut));
  std::optional<AppError> refused;
  // A refused post carries the HTTP status as error code and the judge's reason as message, while
  // the full body is still returned.
  if (!ok) refused = AppError(errors::kForm, reply.status, std::move(failure));
  co_return FormResult{ok, reply.status, std::move(body), std::move(refused)};
}

Task<http::HttpResponse> sendMultipart(http::HttpRequest request, MultipartBody body) {
  request.headers.emplace_back("Content-Type", body.contentType());
  request.bodyStream = http::adoptStream(body.openStream());
  request.bodyLength = static_cast<std::int64_t>(body.length());
  // The transport's exception is held in an exception_ptr rather than rethrown at once, so the
  // changed-file check below runs first and its error takes precedence; only without a changed
  // file is the held failure rethrown.
  std::exception_ptr failed;
  http::HttpResponse reply;
  try {
    reply = co_await http::send(std::move(request));
  } catch (...) {
    failed = std::current_exception();
  }
  if (auto file = body.changedWhileSending()) throw MultipartBody::changedError(*file);
  if (failed) std::rethrow_exception(failed);
  co_return reply;
}

Task<QuickUploadResult> ServiceRequests::quickUpload(const std::vector<std::filesystem::path>& filesArg,
                                                     long long procId, std::shared_ptr<UploadProgress> progress) {
  const std::vector<std::filesystem::path> files = filesArg;
  WorkerPool& workers = workers_;

  const Url home = AppConfig::homeURL(defaults_);
  // For example, procId 42 targets the home address with "api/proc_quick_upload/42" appended.
  const Url target = appendingPathComponent(home, "api/proc_quick_upload/" + std::to_string(procId));
  std::string cookies = co_await cookieHeader(home, target);

  // Each file is opened once now and its state taken: a file that cannot be read stops
  // the upload before anything is sent. The bytes are read while sending.
  MultipartBody body = MultipartBody::forFiles(files, makeBoundary("----QuorvelArchive"));
  if (progress) body.reportProgressTo(progress);

  http::HttpRequest req;
  req.method = "POST";
  req.url = target.toString();
  req.timeoutSeconds = kUploadTimeoutSeconds;
  req.maxBodyBytes = http::kMaxJsonReplyBytes;
  if (!cookies.empty()) req.headers.emplace_back("Cookie", cookies);
  req.headers.emplace_back("User-Agent", AppConfig::userAgent());

  // Errors from sendMultipart, the transport's or a changed file's, leave quickUpload unchanged.
  http::HttpResponse reply = co_await sendMultipart(std::move(req), body);
  // A non-2xx reply is only logged here; it still goes to parseUploadReply, which decides the
  // count from status and body.
  if (reply.status < 200 || reply.status > 299)
    logLine(tags::kArchive, "api/proc_quick_upload/" + std::to_string(procId) + " → HTTP " + std::to_string(reply.status) +
                                " body=" + failure::logExcerpt(reply.body),
            LogLevel::warning);
  const int status = reply.status;
  // The number of files sent goes to the parser with the status.
  const std::size_t sent = files.size();
  auto judging = decodeOffMain(workers, std::move(reply.body), [status, sent](const std::string& b) {
    return parseUploadReply(status, b, sent);
  });
  QuickUploadResult result;
  result.count = co_await judging;
  // Sent whole, but changed since: the service's copy is not the file as it is now.
  result.changedAfterReading = body.changedSinceAdded();
  co_return result;
}

Task<ProceedingLookup> ServiceRequests::lookupProceeding(long long procId) {
  WorkerPool& workers = workers_;
  const Url home = AppConfig::homeURL(defaults_);
  const Url target = appendingPathComponent(home, "api/proc_todos/" + std::to_string(procId));
  std::string cookies = co_await cookieHeader(home, target);

  http::HttpRequest req;
  req.url = target.toString();
  req.timeoutSeconds = kFormTimeoutSeconds;
  req.maxBodyBytes = http::kMaxJsonReplyBytes;
  if (!cookies.empty()) req.headers.emplace_back("Cookie", cookies);
  req.headers.emplace_back("User-Agent", AppConfig::userAgent());
  req.headers.emplace_back("X-Requested-With", "XMLHttpRequest");

  // The path text used in both log lines below.
  const std::string what = "api/proc_todos/" + std::to_string(procId);
  http::HttpResponse reply;
  try {
    reply = co_await http::send(std::move(req));
  } catch (const AppError& e) {
    // Any other AppError yields a ProceedingLookup carrying only the transport's message as its
    // reason.
    if (isCancellation(e)) throw;  // the caller went away: nothing to say
    logLine(tags::kArchive, what + " 失败：" + e.message, LogLevel::warning);
    ProceedingLookup failed;
    failed.reason = e.message;
    co_return failed;
  }
  const int status = reply.status;
  const std::string finalPath = pathOf(reply.finalURL);
  // The excerpt is taken before the body is moved to the worker, because the warning below needs
  // it after judging.
  std::string excerpt = failure::logExcerpt(reply.body);
  auto judging = decodeOffMain(workers, std::move(reply.body), [procId, status, finalPath](const std::string& b) {
    return judgeProceedingReply(procId, status, finalPath, b);
  });
  ProceedingLookup found = co_await judging;
  // Only an unchecked judgment is logged, with status, reason and excerpt.
  if (found.kind == ProceedingLookup::Kind::unchecked)
    logLine(tags::kArchive, what + " → HTTP " + std::to_string(status) + " 无法确认：" + found.reason + " body=" + excerpt,
            LogLevel::warning);
  co_return found;
}

}  // namespace quorvel
