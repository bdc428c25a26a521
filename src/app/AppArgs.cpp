/*
 * Turns the process's command line and environment into the client's switches, and names the
 * single-instance application id after the data folder in use. Switches::read is the one place the
 * environment is consulted; callers pass it a lookup such as processEnvironment, so the
 * environment can be swapped out. The id is the plain client id for the user's own folder and a
 * suffixed, hash-derived one for any other folder.
 */
#include "app/AppArgs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace quorvel {

bool AppArgs::has(const std::string& sw) const { return std::find(args_.begin(), args_.end(), sw) != args_.end(); }

// Only the first occurrence of the switch counts. {"--open", "a", "--open", "b"} gives "a", and a
// trailing "--open" with nothing after it gives an empty string.
std::string AppArgs::valueAfter(const std::string& sw) const {
  auto it = std::find(args_.begin(), args_.end(), sw);
  if (it == args_.end() || std::next(it) == args_.end()) return {};
  return *std::next(it);
}

namespace {
// lexically_normal keeps a trailing slash, so "/home/u/.local/share/Quorvel/" has no filename;
// taking its parent gives "/home/u/.local/share/Quorvel", which makes both spellings compare
// equal.
std::filesystem::path normalFolder(const std::filesystem::path& p) {
  auto n = p.lexically_normal();
  return n.has_filename() ? n : n.parent_path();
}

// The data folder as the XDG rules place it under `home`.
std::filesystem::path dataFolderFrom(const std::optional<std::string>& dataHome, const std::string& home) {
  // A relative or empty XDG_DATA_HOME is ignored. With "data" and home "/home/u", this falls
  // through to "/home/u/.local/share/Quorvel".
  if (dataHome && !dataHome->empty() && dataHome->front() == '/') return std::filesystem::path(*dataHome) / "Quorvel";
  // With no home at all, the folder goes under /tmp, so a path is always produced.
  return std::filesystem::path(home.empty() ? "/tmp" : home) / ".local" / "share" / "Quorvel";
}
}  // namespace

std::string applicationIdFor(const std::filesystem::path& dataFolder, const std::filesystem::path& ownDataFolder) {
  const std::string folder = normalFolder(dataFolder).string();
  // Both sides are normalized, so a trailing slash or "." segment on either side still yields the
  // usual id.
  if (folder == normalFolder(ownDataFolder).string()) return Switches::kApplicationId;
  // FNV-1a: the same folder gives the same name in every build and run.
  unsigned long long hash = 14695981039346656037ull;
  for (unsigned char c : folder) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  // Sixteen zero-padded hex digits, so every suffix has the same length.
  std::snprintf(hex, sizeof hex, "%016llx", hash);
  return std::string(Switches::kApplicationId) + ".profile_" + hex;
}

bool AppArgs::isDiagnosticMode() const { return has("--selftest") || has("--livetest"); }

Switches Switches::read(const AppArgs& args, const Environment& env) {
  Switches s;
  s.launch = LaunchSwitches::parse(args.all(), env);
  s.trackingDrill = environmentSwitchOn(env("TRACK_TEST_MANUAL"));
  s.demoProfile = environmentSwitchOn(env("QUORVEL_DEMO"));
  s.dragAndDrop = !environmentSwitchOn(env("NO_DRAG_INJECT"));
  s.separateInstance = environmentSwitchOn(env("QUORVEL_SEPARATE_INSTANCE"));
  // The user's own home from the account, not $HOME, which a profile may move.
  const passwd* account = getpwuid(getuid());
  const std::string ownHome = account && account->pw_dir ? account->pw_dir : "";
  // An unset HOME falls back to the account's home, which then makes both folders equal and keeps
  // the usual id.
  s.applicationId = applicationIdFor(dataFolderFrom(env("XDG_DATA_HOME"), env("HOME").value_or(ownHome)),
                                     dataFolderFrom(std::nullopt, ownHome));
  return s;
}

std::optional<std::string> Switches::processEnvironment(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

}  // namespace quorvel
