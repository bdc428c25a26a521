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
// The same of a file already opened (`fd`, read from its start; `name` its file name),
// so that what is checked is what was opened.
FileTypeFacts fileTypeFactsOf(int fd, const std::string& name);

// Which files may be handed to another program: documents only (office files, PDF,
// plain text, pictures). A type the system runs (a program, a script, a Java archive,
// a launcher entry) or a file with an execute permission never is; it can be shown in
// the file manager instead.
namespace DocumentTypes {
// The file name's extension and the desktop's type of the file are both documents,
// its first bytes are no program or script, it is a regular file without any execute
// permission.
bool isDocument(const std::string& fileName, const FileTypeFacts& facts);
// The same for one content type ("application/pdf").
bool isDocumentType(const std::string& contentType);
bool isDocumentExtension(const std::string& fileName);
// Why the file `fileName` of these facts is no document, in Chinese ("它带有可执行权限"):
// the first check it fails, in the order isDocument() makes them.
std::string whyNotDocument(const std::string& fileName, const FileTypeFacts& facts);
}  // namespace DocumentTypes

}  // namespace quorvel
