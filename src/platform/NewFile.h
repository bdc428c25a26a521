#pragma once
// Writing a file that replaces nothing: the content goes into a temporary file of the
// folder (created exclusively), which then takes the wanted name only where nothing
// stands (a symbolic link counts as standing there), else the next numbered name.
// Nothing is ever written through a link, and a failed write leaves nothing behind.
#include <filesystem>
#include <functional>
#include <string>

#include "base/Result.h"

namespace quorvel::NewFile {

// How many names are tried: the wanted one, then "(2)" … "(99)".
inline constexpr int kMaxNames = 99;

// The n-th name for `wanted`: itself for 1, "<stem> (n)<extension>" after it
// ("a-文字.txt" → "a-文字 (2).txt").
std::filesystem::path numbered(const std::filesystem::path& wanted, int n);

// `write` fills the temporary file it is given (and may replace it with a file of its
// own by renaming onto it). Answers the name the file took, or why nothing was written
// (errors::kFile; a failure of `write`, or an exception it throws, as it is).
// With a `root` (a folder above `wanted`), the wanted file's folder is reached from it
// through real folders only: a link or file on the way refuses (errors::kFile, ELOOP or
// ENOTDIR). Without one, the wanted file's folder is opened as it stands.
using WriteStep = std::function<Result<void>(const std::filesystem::path& temporary)>;
Result<std::filesystem::path> write(const std::filesystem::path& wanted, const WriteStep& step,
                                    const std::filesystem::path& root = {});
Result<std::filesystem::path> write(const std::filesystem::path& wanted, const std::string& bytes,
                                    const std::filesystem::path& root = {});

}  // namespace quorvel::NewFile
