/*
 * Builds a private desktop under a root folder for tests that launch files and links. The
 * constructor points XDG_DATA_DIRS and XDG_CONFIG_DIRS into the root and the destructor restores
 * them, so the object must outlive every GIO lookup that depends on them. addEntry writes desktop
 * entries and refreshes the MIME index. addRecorder backs an entry with a script that logs each
 * launch for launched() to read. setDefaults writes mimeapps.list, and registered asks GIO which
 * programs claim a type.
 */
#include "DesktopPrograms.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/GLibPtr.h"

namespace quorvel::test {
namespace fs = std::filesystem;
namespace {
std::optional<std::string> envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}
// Puts a variable back as it was before the constructor, unsetting it when it was absent.
void restore(const char* name, const std::optional<std::string>& value) {
  if (value)
    g_setenv(name, value->c_str(), TRUE);
  else
    g_unsetenv(name);
}
}  // namespace

DesktopPrograms::DesktopPrograms(const fs::path& root)
    : root_(root), dataDirs_(envValue("XDG_DATA_DIRS")), configDirs_(envValue("XDG_CONFIG_DIRS")) {
  fs::path system = root / "system";
  fs::create_directories(system);
  // The system MIME database is linked in so GIO still knows file types once the system data dirs
  // are replaced.
  fs::create_directory_symlink("/usr/share/mime", system / "mime");
  g_setenv("XDG_DATA_DIRS", system.c_str(), TRUE);
  g_setenv("XDG_CONFIG_DIRS", (root / "etc").c_str(), TRUE);
  const fs::path data = g_get_user_data_dir();
  const passwd* user = getpwuid(getuid());
  // Throws when the user data directory lies under the real home, so entries are never written
  // there. The test environment must have moved it first.
  if (user && data.string().rfind(user->pw_dir, 0) == 0)
    throw std::runtime_error("the desktop files would land in the real home: " + data.string());
  applications = data / "applications";
  fs::create_directories(applications);
  fs::create_directories(g_get_user_config_dir());
  launches = root / "launches.log";
}

DesktopPrograms::~DesktopPrograms() {
  restore("XDG_DATA_DIRS", dataDirs_);
  restore("XDG_CONFIG_DIRS", configDirs_);
}

fs::path DesktopPrograms::recorder(const std::string& name, const fs::path& script) {
  fs::create_directories(script.parent_path());
  // The script appends its name and first argument as one line per launch, with the log path
  // single-quoted.
  std::ofstream(script) << "#!/bin/sh\necho \"" << name << " $1\" >> '" << launches.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

void DesktopPrograms::addEntry(const std::string& id, const std::string& name, const std::string& exec,
                               const std::string& types) {
  std::ofstream(applications / id) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << exec
                                   << "\nMimeType=" << types << "\nNoDisplay=true\n";
  // The desktop's index of types to programs, as installing a program renews it.
  const std::string apps = applications.string();
  const char* argv[] = {"update-desktop-database", apps.c_str(), nullptr};
  int status = -1;
  // ASSERT inside a void function returns only from addEntry, not from the test.
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                           nullptr, nullptr, &status, nullptr));
  ASSERT_EQ(status, 0);
}

void DesktopPrograms::addRecorder(const std::string& id, const std::string& name, const std::string& field,
                                  const std::string& types) {
  addEntry(id, name, recorder(name, root_ / (name + ".sh")).string() + " " + field, types);
}

void DesktopPrograms::setDefaults(const std::vector<std::pair<std::string, std::string>>& defaults) {
  std::ofstream list(fs::path(g_get_user_config_dir()) / "mimeapps.list");
  list << "[Default Applications]\n";
  // Each pair becomes one type=ids line, with ids written exactly as given.
  for (const auto& [type, ids] : defaults) list << type << "=" << ids << "\n";
}

std::string DesktopPrograms::launched() const {
  std::ifstream in(launches);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool DesktopPrograms::registered(const std::string& id, const std::string& type) {
  bool found = false;
  GList* apps = g_app_info_get_all_for_type(type.c_str());
  for (GList* l = apps; l; l = l->next) {
    const char* each = g_app_info_get_id(G_APP_INFO(l->data));
    // Compares the desktop id, for example "viewer.desktop", with each program GIO lists for the
    // type.
    found = found || (each && id == each);
  }
  g_list_free_full(apps, g_object_unref);
  return found;
}

std::string DesktopPrograms::fileURI(const fs::path& p) {
  GCharPtr u(g_filename_to_uri(p.c_str(), nullptr, nullptr));
  return u.get();
}

}  // namespace quorvel::test
