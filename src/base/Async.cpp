/*
 * Turns GLib errors into AppError values and recognises cancellations.
 */
#include "base/Async.h"

#include "base/Cancellation.h"
#include "base/ErrorDomains.h"

namespace quorvel {

AppError toAppError(const GError* error, const std::string& fallback) {
  if (!error) return AppError("Quorvel", -1, fallback);
  // A missing or empty message is replaced by the fallback.
  return AppError(g_quark_to_string(error->domain), error->code,
                  error->message && *error->message ? error->message : fallback);
}

bool isCancellation(const AppError& error) {
  // The cancelled code counts under GIO's domain or the HTTP domain.
  return error.code == G_IO_ERROR_CANCELLED &&
         (error.domain == g_quark_to_string(G_IO_ERROR) || error.domain == errors::kHttp);
}

}  // namespace quorvel
