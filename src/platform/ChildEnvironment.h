#pragma once
// The programs the client starts get the environment the user gave the client: the
// variables it took out of its own environment before the toolkit started (a dark
// GTK_THEME) come back for them. One routine for every way a program is started: the
// desktop's launch context (default applications, the file manager) and the programs
// the client runs itself (screenshot tools, the scanner).
#include <gio/gio.h>

#include <string>
#include <utility>
#include <vector>

#include "base/GObjectPtr.h"

namespace quorvel {

// Name and value of each variable to give back.
using ChildEnvironment = std::vector<std::pair<std::string, std::string>>;

// A launcher whose programs get this process's environment with `restored` set again.
GObjectPtr<GSubprocessLauncher> childLauncher(GSubprocessFlags flags, const ChildEnvironment& restored);
// A launch context for the desktop's applications, with `restored` set again.
GObjectPtr<GAppLaunchContext> childLaunchContext(const ChildEnvironment& restored);

}  // namespace quorvel
