#pragma once
// The programs the client starts get the environment the user gave the client: the
// variables it took out of its own environment before the toolkit started (a dark
// GTK_THEME) come back for them. One routine for every way a program is started: the
// desktop's launch context (default applications, the file manager) and the programs
// the client runs itself (screenshot tools, the scanner).
#include <gio/gio.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/AppError.h"
#include "base/GObjectPtr.h"
#include "base/Task.h"

namespace quorvel {

// Name and value of each variable to give back.
using ChildEnvironment = std::vector<std::pair<std::string, std::string>>;

// A launcher whose programs get this process's environment with `restored` set again.
GObjectPtr<GSubprocessLauncher> childLauncher(GSubprocessFlags flags, const ChildEnvironment& restored);
// A launch context for the desktop's applications, with `restored` set again.
GObjectPtr<GAppLaunchContext> childLaunchContext(const ChildEnvironment& restored);

// A program run for what it prints. Its standard output goes to an unnamed file, not a
// pipe, and is read when the program ends: a process that inherited the output (one
// the program left running, or a helper another thread started at that moment) cannot
// keep the reader waiting. At most 4 MiB of it is kept.
struct CommandRun {
  std::optional<AppError> notStarted;  // why the program could not be started
  bool exitedZero = false;
  bool stopped = false;  // it did not end within its time and was stopped
  std::string out;
};
// `flags`: for standard error only (standard output is taken here). A program that has
// not ended after `stopAfterMs` is stopped; so is one whose run is dropped by its owner.
Task<CommandRun> runForOutput(std::vector<std::string> argv, GSubprocessFlags flags, ChildEnvironment restored,
                              int stopAfterMs);
// The same, blocking, for a worker thread: what the program printed once it ended with
// status 0 (standard error and input go to /dev/null). Nothing when it could not start,
// failed, or did not end within `stopAfterMs` (it is stopped then); `error` says which.
std::optional<std::string> runForOutputNow(const std::vector<std::string>& argv, const ChildEnvironment& restored,
                                           int stopAfterMs, GError** error);

}  // namespace quorvel
