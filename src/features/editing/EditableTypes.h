#pragma once
// Which case files may be handed to the desktop's default application for editing:
// documents only (office files, PDF, plain text, pictures). A type the system runs
// (a program, a script, a Java archive, a launcher entry) or a file with an execute
// permission is never opened; it can be shown in the file manager instead.
#include <string>

#include "platform/FileTypes.h"

namespace quorvel::EditableTypes {

// The file name's extension and the desktop's type of the file are both documents,
// its first bytes are no program or script, it is a regular file without any execute
// permission.
bool canOpenForEditing(const std::string& fileName, const FileTypeFacts& facts);
// The same for one content type ("application/pdf").
bool isDocumentType(const std::string& contentType);
bool isDocumentExtension(const std::string& fileName);

}  // namespace quorvel::EditableTypes
