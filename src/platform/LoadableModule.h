#pragma once
// Finds and opens one of the program's own loadable modules (the recognition and PDF
// engines, the desktop calendar's connector): an installed program's from under its
// prefix, a program in the build tree the one built there. The module stays loaded for
// the process's life.
#include <filesystem>
#include <string>

namespace quorvel {

struct LoadedModule {
  void* entry = nullptr;  // the named symbol; null when the module could not be opened
  std::filesystem::path file;
  std::string error;  // why not, in Chinese, with the loader's own words
};

// `fileName` ("libquorvel-engines.so") and the symbol `entry` it exports.
LoadedModule openProgramModule(const std::string& fileName, const char* entry);

}  // namespace quorvel
