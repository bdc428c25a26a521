#pragma once
// What the desktop makes of a local file: the content type its default application
// is chosen by, the type its first bytes look like, and whether it may be run.
#include <filesystem>
#include <string>

namespace quorvel {

struct FileTypeFacts {
  bool regular = false;        // a regular file itself, not a link or a folder
  bool executableBit = false;  // any execute permission
  std::string contentType;     // as GIO chooses the application (name first)
  std::string sniffedType;     // from the first bytes alone
  bool sniffedRunnable = false;  // those bytes are a program or script the system can run
};

// Reads the facts without following a symbolic link; a file that cannot be read
// gives regular = false.
FileTypeFacts fileTypeFacts(const std::filesystem::path& file);

}  // namespace quorvel
