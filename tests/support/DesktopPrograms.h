#pragma once
// Programs registered with the desktop inside a test's temporary home: desktop entries
// in its data folder, defaults in its mimeapps.list, and recorders that only note that
// they ran and with which file. The system's applications stay out, its file types in.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::test {

class DesktopPrograms {
 public:
  // `root`: the temporary home's root (a TempHome, set up before).
  explicit DesktopPrograms(const std::filesystem::path& root);
  ~DesktopPrograms();
  DesktopPrograms(const DesktopPrograms&) = delete;
  DesktopPrograms& operator=(const DesktopPrograms&) = delete;

  // A script at `script` that appends "<name> <its first argument>" to the launch log.
  std::filesystem::path recorder(const std::string& name, const std::filesystem::path& script);
  // A desktop entry `id` running `exec` for `types` ("a/b;c/d;"), indexed as installing does.
  void addEntry(const std::string& id, const std::string& name, const std::string& exec, const std::string& types);
  // A recorder named `name` as the entry `id`, given the file as `field` (%f, %U…).
  void addRecorder(const std::string& id, const std::string& name, const std::string& field, const std::string& types);
  // mimeapps.list with these defaults (type, the ids in order "a.desktop;b.desktop;").
  void setDefaults(const std::vector<std::pair<std::string, std::string>>& defaults);
  // What the recorders noted, a line each.
  std::string launched() const;
  // Whether the desktop lists `id` for `type` by now.
  static bool registered(const std::string& id, const std::string& type);
  static std::string fileURI(const std::filesystem::path& p);

  std::filesystem::path applications, launches;

 private:
  std::filesystem::path root_;
  std::optional<std::string> dataDirs_, configDirs_;
};

}  // namespace quorvel::test
