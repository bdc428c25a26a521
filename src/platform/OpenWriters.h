#pragma once
// Whether a file is still being written: a process of this user holds it open for
// writing (a scanner or a copy in progress). Processes of other users cannot be seen;
// for those, only a size that stands still tells.
#include <filesystem>

namespace quorvel {

// Looks through the open files of every process it may read (the file itself, by
// device and inode, whatever name it was opened by). Never follows `file` if it is a link.
bool isOpenForWriting(const std::filesystem::path& file);

}  // namespace quorvel
