#include "platform/FileTypes.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/GLibPtr.h"

namespace quorvel {

FileTypeFacts fileTypeFacts(const std::filesystem::path& file) {
  FileTypeFacts facts;
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return facts;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return facts;
  }
  facts.regular = true;
  facts.executableBit = (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  unsigned char head[4096];
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n < 0) n = 0;

  // The name decides the application the desktop starts: the same guess GIO's launcher makes.
  GCharPtr byName(g_content_type_guess(file.filename().c_str(), head, static_cast<gsize>(n), nullptr));
  if (byName) {
    GCharPtr mime(g_content_type_get_mime_type(byName.get()));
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

}  // namespace quorvel
