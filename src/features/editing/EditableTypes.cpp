/*
 * Decides whether a case file may go to the default application: its extension must be in a fixed
 * list and its content type must match an exact type or start with a type family, both compared in
 * lower case. canOpenForEditing joins these two checks with the file facts. The lists are constant
 * arrays searched in order.
 */
#include "features/editing/EditableTypes.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "base/Url.h"

namespace quorvel::EditableTypes {
namespace {

// Office documents (also WPS and OFD, common in Chinese offices), PDF, plain text,
// pictures. No macro-enabled office type, no HTML or SVG (a browser would run scripts).
constexpr std::string_view kExtensions[] = {
    "doc", "docx", "dot", "dotx", "rtf", "odt", "ott", "wps", "wpt",                    //
    "xls", "xlsx", "xlt", "xltx", "csv", "ods", "ots", "et", "ett",                     //
    "ppt", "pptx", "pps", "ppsx", "pot", "potx", "odp", "otp", "dps", "dpt",            //
    "pdf", "ofd", "txt", "md",                                                          //
    "jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp", "heic", "heif", "jfif", "jpe"};

// The input is lowercased before the lookup, so an entry written with any capital letter would
// never match.
constexpr std::string_view kTypes[] = {
    "application/pdf", "application/ofd", "text/plain", "text/csv", "text/markdown", "text/x-markdown",
    "application/rtf", "text/rtf", "application/msword", "application/msword-template", "application/vnd.ms-excel",
    "application/vnd.ms-powerpoint", "image/png", "image/jpeg", "image/gif", "image/bmp", "image/x-bmp", "image/tiff",
    "image/webp", "image/heif", "image/heic", "image/x-ms-bmp", "application/vnd.ms-works", "text/x-csv"};

// Whole families whose members are all documents.
constexpr std::string_view kTypeFamilies[] = {
    "application/vnd.openxmlformats-officedocument.", "application/vnd.oasis.opendocument.", "application/wps-office."};

template <std::size_t N>
bool contains(const std::string_view (&list)[N], std::string_view v) {
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

}  // namespace

bool isDocumentType(const std::string& contentType) {
  std::string t = toLowerAscii(contentType);
  if (contains(kTypes, t)) return true;
  for (auto family : kTypeFamilies)
    if (t.size() > family.size() && t.compare(0, family.size(), family) == 0) return true;
  return false;
}

bool isDocumentExtension(const std::string& fileName) {
  auto dot = fileName.find_last_of('.');
  // A leading dot (".docx") has no stem and is refused. A '/' after the last dot means the dot
  // belongs to a folder, as in "a.b/readme". "report." yields an empty extension, which is not in
  // the list.
  if (dot == std::string::npos || dot == 0 || fileName.find('/', dot) != std::string::npos) return false;
  return contains(kExtensions, toLowerAscii(fileName.substr(dot + 1)));
}

bool canOpenForEditing(const std::string& fileName, const FileTypeFacts& facts) {
  // Every check must hold, so "memo.pdf" reported as "text/html" is refused despite its extension.
  return facts.regular && !facts.executableBit && !facts.sniffedRunnable && isDocumentExtension(fileName) &&
         isDocumentType(facts.contentType);
}

}  // namespace quorvel::EditableTypes
