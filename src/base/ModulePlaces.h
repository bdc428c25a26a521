#pragma once
// Where a file the program loads at run time (a module, a folder of modules) may be:
// installed, under the prefix by the way fixed at configure time from the program's own
// folder; then beside the program; then in each folder of the program's run path, which
// only a program in the build tree has (an install drops that run path).
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel {

// The places of `name` in that order; `fromBin` is the way from the installed program's
// folder to the folder holding `name`.
std::vector<std::filesystem::path> modulePlaces(const std::string& fromBin, const std::string& name);

}  // namespace quorvel
