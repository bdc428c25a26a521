#pragma once
#include "base/AppError.h"

namespace quorvel {

// Whether `error` says the work was cancelled (its owner went away, or was stopped)
// rather than failed: GIO's cancellation, as a cancelled call or a dead chain throws it,
// and our HTTP client's (errors::kHttp with GIO's code), as http::send throws it.
bool isCancellation(const AppError& error);

}  // namespace quorvel
