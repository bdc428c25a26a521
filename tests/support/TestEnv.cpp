/*
 * TempHome makes a unique temporary root, saves every variable it will change, and points HOME and
 * the XDG folders at subfolders of that root. It opens UserDefaults only after that, so
 * standardFile() resolves inside the temporary home. The destructor undoes this in reverse: it
 * drops the defaults, restores each saved variable, then deletes the folder.
 */
#include "TestEnv.h"

#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "platform/UserDefaults.h"

namespace quorvel::test {
namespace fs = std::filesystem;

namespace {
// Also cleared: an inherited XDG_*_DIR override would send downloads and documents
// to the real folders.
const char* const kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR"};
}  // namespace

TempHome::TempHome() {
  GError* error = nullptr;
  // GLib replaces the XXXXXX with a unique suffix; the message is copied before the error is
  // cleared.
  char* dir = g_dir_make_tmp("quorvel-test-XXXXXX", &error);
  if (!dir) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("cannot create a temporary home: " + message);
  }
  root_ = dir;
  g_free(dir);

  for (const char* name : kVars) {
    const char* v = std::getenv(name);
    // An unset variable is saved as nullopt, so the destructor unsets it rather than setting it to
    // an empty string.
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  for (const auto& p : {home(), configHome(), dataHome(), cacheHome()}) fs::create_directories(p);
  setVar("HOME", home().string());
  setVar("XDG_CONFIG_HOME", configHome().string());
  setVar("XDG_DATA_HOME", dataHome().string());
  setVar("XDG_CACHE_HOME", cacheHome().string());
  setVar("XDG_DOCUMENTS_DIR", std::nullopt);
  setVar("XDG_DOWNLOAD_DIR", std::nullopt);
  // Must follow the setVar calls, or the settings file would resolve against the real home.
  defaults_ = std::make_unique<UserDefaults>(UserDefaults::standardFile());
}

TempHome::~TempHome() {
  defaults_.reset();
  for (const auto& [name, value] : saved_) setVar(name.c_str(), value);
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(root_, ec);
}

// The script fails unless its first argument is -S and echoes the account given as $2 with
// `status`. PATH is saved only on the first call, so repeated calls prepend to the original PATH
// instead of stacking, and an unset PATH falls back to "/usr/bin:/bin".
void TempHome::answerPasswordStatus(const std::string& status) {
  const fs::path bin = root_ / "passwd-status";
  fs::create_directories(bin);
  const fs::path script = bin / "passwd";
  std::ofstream(script) << "#!/bin/sh\n[ \"$1\" = -S ] || exit 1\necho \"$2 " << status
                        << " 2026-01-01 0 99999 7 -1\"\n";
  fs::permissions(script, fs::perms::owner_all);
  if (!saved_.count("PATH")) {
    const char* path = std::getenv("PATH");
    saved_["PATH"] = path ? std::optional<std::string>(path) : std::nullopt;
  }
  const auto& old = saved_["PATH"];
  setVar("PATH", bin.string() + ":" + old.value_or("/usr/bin:/bin"));
}

void TempHome::setVar(const char* name, const std::optional<std::string>& value) {
  if (value)
    g_setenv(name, value->c_str(), TRUE);
  else
    g_unsetenv(name);
}

}  // namespace quorvel::test
