#pragma once
// Reading, comparing and deleting in the case-file copy and the mirror, by the same walk
// the placement routine writes through: from the opened root through real folders only
// (openat with O_NOFOLLOW). A link or a file on the way refuses, a link inside is never
// followed, and a removal only ever takes a name from a folder that was opened so.
// Blocking: call on a worker.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::CaseTree {

// Where `root` really is: each link in its path resolved (a part not made yet kept as
// spelled). A root is resolved once, where it is decided; the walks then open that
// folder and refuse it should it become a link later.
std::filesystem::path realLocation(const std::filesystem::path& root);

// Where a path picked by the user lies in one of `roots`, by the real location of its
// folders, never its text: `root` is the root holding it and `place` the same path
// spelled below that root, for look() and the placement routine to reach by real
// folders only. A path spelled through a link to the copy (or to a folder inside it)
// is found too, from its first folder that really is in the copy: a link of the copy
// after that stays in `place`, to be refused. Nothing when it lies in none of them.
struct Located {
  std::filesystem::path root;
  std::filesystem::path place;
};
std::optional<Located> locate(const std::filesystem::path& place, const std::vector<std::filesystem::path>& roots);

// What stands at a place below the root.
struct Look {
  enum class Kind { file, missing, refused, other };
  Kind kind = Kind::missing;
  struct stat st {};   // file: its stat (not followed)
  std::string reason;  // refused or other: why it is not the case file, in Chinese
};
// `place` lies below `root` (a path outside it, or with "." or "..", refuses). A link
// or file on the way, or a link at the place itself, refuses: what it leads to is not
// the case file.
Look look(const std::filesystem::path& root, const std::filesystem::path& place);

// The bytes of the regular file at `place`, reached as look() reaches it (never through
// a link); nothing when there is none, it cannot be read, or it is over `maxBytes`.
std::optional<std::string> readFile(const std::filesystem::path& root, const std::filesystem::path& place,
                                    long long maxBytes);

// What a removal below a folder did.
struct Removal {
  long long removed = 0;
  long long bytes = 0;
  // Entries kept because they are not ours to remove (links, foreign files): their
  // paths below the folder, with why.
  std::vector<std::string> skipped;
  // The folder itself could not be reached: why (nothing was removed).
  std::optional<std::string> refused;
};

// A regular file below the folder, as the walk meets it: its path below the folder
// ("a/b.pdf") and its stat.
using FileTest = std::function<bool(const std::string& rel, const struct stat& st)>;

// Removes the regular files below `root`/`folders` that `doomed` picks, descending
// real folders only (never one whose name starts with a dot when `skipHidden`).
// Links met inside are kept and named in `skipped`; so is every other regular file
// `foreign` names (may be empty). A missing folder removes nothing and is no refusal.
Removal removeFiles(const std::filesystem::path& root, const std::vector<std::string>& folders,
                    const FileTest& doomed, const FileTest& foreign = {}, bool skipHidden = true);

// Counts the regular files below `root`/`folders` the same way (hidden names left out).
struct Count {
  long long files = 0;
  long long bytes = 0;
  std::optional<std::string> refused;
};
Count countFiles(const std::filesystem::path& root, const std::vector<std::string>& folders);

// Removes the folder `root`/`folders` and everything in it; a link inside goes as a link
// (what it leads to stays). A link or file on the way refuses.
Removal removeFolder(const std::filesystem::path& root, const std::vector<std::string>& folders);

// Removes the real folders directly in `root` that `ours` picks by name and stat, with
// the regular files in them; a folder holding anything else stays (named in `skipped`).
Removal removeFoldersIn(const std::filesystem::path& root, const FileTest& ours);

}  // namespace quorvel::CaseTree
