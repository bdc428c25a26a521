#pragma once
// How a failure of the calendar sync or the desktop's calendar service reaches the
// user: one Chinese sentence, never the service's own (English) words, which stay in
// the log.
#include <exception>
#include <string>

#include "base/AppError.h"

namespace quorvel {

// What the user reads: our own sentences as they are; what the calendar service
// reported, as what failed and what to do; a library's message of its own, as a
// sentence that the calendar service failed, with what to do.
std::string calendarFailureText(const AppError& error);
std::string calendarFailureText(std::exception_ptr error);

// The log's line for the same failure: the sentence, and the original words where
// they were not shown.
std::string calendarFailureLog(const AppError& error);

}  // namespace quorvel
