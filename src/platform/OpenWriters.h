#pragma once
// Whether a file is still being written: a process of this user holds it open for
// writing (a scanner or a copy in progress). Processes of other users cannot be seen;
// for those, only a size that stands still tells.
#include <filesystem>
#include <vector>

namespace quorvel {

// Whether any of `files` is: one look through the open files of every process it may
// read (each file itself, by device and inode, whatever name it was opened by). A link
// among `files` is never followed.
bool anyOpenForWriting(const std::vector<std::filesystem::path>& files);

}  // namespace quorvel
