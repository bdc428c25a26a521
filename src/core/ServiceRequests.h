#pragma once
// Native requests to the service: form posts and Quick Archive uploads, carrying the
// web store's cookies for the service host and the workspace's user agent.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/AppError.h"
#include "base/Task.h"
#include "base/Url.h"
#include "core/NativeRequests.h"
#include "core/WebStore.h"
#include "platform/Http.h"

namespace quorvel {

class UserDefaults;

struct FormResult {
  bool ok = false;
  int statusCode = -1;
  std::string body;
  // Not ok: what happened, its message a short sentence for the user (never the
  // body): the transport's error, or errors::kForm.
  std::optional<AppError> error;
};

// What the service says it filed of a Quick Archive upload.
struct QuickUploadResult {
  // As the reply says (the files sent when it gives no count); absent when its count
  // cannot be read.
  std::optional<long long> count;
  // Files that changed after they were read and before the reply came: the service
  // has the earlier version, which is no longer the file.
  std::vector<std::filesystem::path> changedAfterReading;
};

// Sends `request` with `body` as its multipart body (its Content-Type, stream and
// length). A file of the body that changed while it was read ends the call with
// MultipartBody::changedError for that file, whatever else went wrong: the request
// broke off before its end, so nothing of it was taken whole.
Task<http::HttpResponse> sendMultipart(http::HttpRequest request, MultipartBody body);

class ServiceRequests {
 public:
  // `store` may be nullptr (no cookies are sent); it must outlive every request. The
  // service's address comes from `defaults`; large replies are judged on `workers`.
  ServiceRequests(WebStore* store, const UserDefaults& defaults, WorkerPool& workers)
      : store_(store), defaults_(defaults), workers_(workers) {}

  // A form post to a service path; never throws (a failure is a result with ok false).
  Task<FormResult> postForm(const std::string& path, const std::map<std::string, std::string>& fields);
  // Files into a proceeding; the filed count, or AppError("QuickArchive", status, …),
  // or the error of a file that changed while it was read (MultipartBody::changedError).
  // `progress`, when given, follows the files as they go out.
  Task<QuickUploadResult> quickUpload(const std::vector<std::filesystem::path>& files, long long procId,
                                      std::shared_ptr<UploadProgress> progress = nullptr);
  // What the service says of proceeding `procId` (judgeProceedingReply); a failed
  // request is unchecked with the transport's sentence. Never throws but for the
  // caller's cancellation.
  Task<ProceedingLookup> lookupProceeding(long long procId);

 private:
  // The service's cookies for a request to `target` (cookieHeaderFor).
  Task<std::string> cookieHeader(const Url& home, const Url& target);
  WebStore* store_;
  const UserDefaults& defaults_;
  WorkerPool& workers_;
};

}  // namespace quorvel
