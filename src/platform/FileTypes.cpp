/*
 * Reads what the desktop would make of a file through one open descriptor: whether it is regular,
 * whether it has any execute bit, GIO's content type guessed from the name plus the first 4096
 * bytes, the type from those bytes alone, and whether those bytes are runnable. The DocumentTypes
 * functions then check these facts against fixed lists of extensions, MIME types and type-family
 * prefixes. isDocument needs every check to pass. whyNotDocument gives a Chinese reason for the
 * first check that fails.
 */
#include "platform/FileTypes.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "base/GLibPtr.h"
#include "base/Url.h"

namespace quorvel {

FileTypeFacts fileTypeFacts(const std::filesystem::path& file) {
  // O_NOFOLLOW makes the open fail on a symbolic link, so a link gives empty facts. O_NONBLOCK
  // keeps the open of a FIFO from waiting for a writer; fstat then refuses it as not regular.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  FileTypeFacts facts = fileTypeFactsOf(fd, file.filename().string());
  ::close(fd);
  return facts;
}

FileTypeFacts fileTypeFactsOf(int fd, const std::string& name) {
  FileTypeFacts facts;
  struct stat st {};
  // A bad descriptor, a failed fstat or a non-regular file all return the defaults: regular false
  // and both types empty.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return facts;
  facts.regular = true;
  facts.executableBit = (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  unsigned char head[4096];
  // pread reads from offset 0 without moving the descriptor's offset. A read error counts as zero
  // bytes, so the name-based guess then rests on the name alone.
  ssize_t n = ::pread(fd, head, sizeof head, 0);
  if (n < 0) n = 0;

  // The name decides the application the desktop starts: the same guess GIO's launcher makes.
  GCharPtr byName(g_content_type_guess(name.c_str(), head, static_cast<gsize>(n), nullptr));
  if (byName) {
    GCharPtr mime(g_content_type_get_mime_type(byName.get()));
    // The MIME form is preferred; GIO's own type string is kept only when it has no MIME
    // equivalent.
    facts.contentType = mime ? mime.get() : byName.get();
  }
  GCharPtr byData(g_content_type_guess(nullptr, head, static_cast<gsize>(n), nullptr));
  if (byData) {
    GCharPtr mime(g_content_type_get_mime_type(byData.get()));
    facts.sniffedType = mime ? mime.get() : byData.get();
    // Plain text counts as runnable to GIO; only a type of its own (a script, a program) is.
    facts.sniffedRunnable = g_content_type_can_be_executable(byData.get()) &&
                            !g_content_type_equals(byData.get(), "text/plain");
  }
  return facts;
}

namespace DocumentTypes {
namespace {

// Office documents (also WPS and OFD, common in Chinese offices), PDF, plain text,
// pictures. No macro-enabled office type, no HTML or SVG (a browser would run scripts).
constexpr std::string_view kExtensions[] = {
    "doc", "docx", "dot", "dotx", "rtf", "odt", "ott", "wps", "wpt",                    //
    "xls", "xlsx", "xlt", "xltx", "csv", "ods", "ots", "et", "ett",                     //
    "ppt", "pptx", "pps", "ppsx", "pot", "potx", "odp", "otp", "dps", "dpt",            //
    "pdf", "ofd", "txt", "md",                                                          //
    "jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp", "heic", "heif", "jfif", "jpe"};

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
  // A name like ".pdf" (dot at 0) has no extension. A slash after the last dot, as in "a.b/file",
  // means the dot is not in the file name. For example, "Report.PDF" yields "pdf" and passes.
  if (dot == std::string::npos || dot == 0 || fileName.find('/', dot) != std::string::npos) return false;
  return contains(kExtensions, toLowerAscii(fileName.substr(dot + 1)));
}

bool isDocument(const std::string& fileName, const FileTypeFacts& facts) {
  // The extension and contentType must both be documents. contentType comes from the
  // name-plus-bytes guess, so a renamed file can still fail on its bytes.
  return facts.regular && !facts.executableBit && !facts.sniffedRunnable && isDocumentExtension(fileName) &&
         isDocumentType(facts.contentType);
}

std::string whyNotDocument(const std::string& fileName, const FileTypeFacts& facts) {
  if (facts.executableBit) return "它带有可执行权限";
  if (facts.sniffedRunnable) return "它的内容是可以运行的程序或脚本（" + facts.sniffedType + "）";
  if (!facts.regular) return "它不是普通文件";
  // Each reason names the fact that failed, never one that passed.
  if (!isDocumentType(facts.contentType))
    return "它的类型（" + (facts.contentType.empty() ? std::string("未知") : facts.contentType) + "）不是文档";
  const auto dot = fileName.find_last_of('.');
  // A trailing dot ("file.") leaves an empty extension, so it gets the no-extension sentence
  // rather than the extension one.
  if (dot == std::string::npos || dot == 0 || dot + 1 == fileName.size())
    return "它的文件名没有扩展名，其他程序按文件名决定怎样打开它";
  if (!isDocumentExtension(fileName)) return "它的扩展名「" + fileName.substr(dot) + "」不是文档的扩展名";
  // Reached only when none of the checks above fails.
  return "它不是可以交给其他程序的文档";
}

}  // namespace DocumentTypes

}  // namespace quorvel
