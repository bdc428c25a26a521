#pragma once
// The toolkit's own words (its file chooser, print and app chooser dialogs, an entry's
// context menu) follow the process's message locale; under a locale without Chinese
// catalogues they would be English beside the client's Chinese. Where the machine has
// what it takes, the client's own process reads them in Chinese; number, date and sort
// formats stay the user's. Nothing is installed for it.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

struct ToolkitLanguageFacts {
  // The process's environment variable, nullopt when unset.
  std::function<std::optional<std::string>(const std::string&)> env;
  // Whether the C library can load this locale (e.g. "zh_CN.UTF-8").
  std::function<bool(const std::string&)> localeLoads;
  // Whether the toolkit's message catalogue is installed for this language ("zh_CN").
  std::function<bool(const std::string&)> catalogueFor;
};

struct ToolkitLanguagePlan {
  // Variables to set, in order; an empty value unsets one (the C library reads an
  // empty locale variable as unset).
  std::vector<std::pair<std::string, std::string>> set;
  // What the programs the client starts get back: the user's own values ("" where unset).
  std::vector<std::pair<std::string, std::string>> restore;
  // For the log; empty when nothing changes.
  std::string note;
};

// What to change, before the toolkit starts, so its words come in Simplified Chinese.
// A Chinese locale or a language list (LANGUAGE) the user set is left as it is.
ToolkitLanguagePlan toolkitLanguagePlan(const ToolkitLanguageFacts& facts);

// The facts of this machine and process.
ToolkitLanguageFacts machineToolkitLanguageFacts();

// Applies the plan to this process; call before GTK initialises. Gives back the plan.
ToolkitLanguagePlan useChineseToolkitWords();

}  // namespace quorvel
