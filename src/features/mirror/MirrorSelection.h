#pragma once
// The contract the user looks at: its folders with their ticks, and the differences
// between its manifest and the mirror folder.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Task.h"
#include "core/AccountSlot.h"
#include "features/mirror/MirrorFormats.h"
#include "features/mirror/MirrorServices.h"

namespace quorvel {

class MirrorActivity;
class MirrorListing;
class MirrorLocation;
class MirrorStore;

class MirrorSelection {
 public:
  MirrorSelection(const MirrorServices& services, MirrorListing& listing, MirrorLocation& location,
                  MirrorActivity& activity, MirrorKeepAlive keep);

  // All of it kept in the account's session.
  SessionPublished<std::optional<long long>, MirrorSelection> selectedContract;
  SessionPublished<std::vector<MirrorFolder>, MirrorSelection> folders;
  SessionPublished<std::set<std::string>, MirrorSelection> selectedFolders;
  SessionPublished<std::vector<MirrorDiff>, MirrorSelection> diffs;
  // Whether `folders` is the contract's list, still being read, or could not be read.
  SessionPublished<MirrorFolderList, MirrorSelection> folderList;

  // Shows `id` (nothing: no contract): its manifest is read, its folders summed up and
  // ticked; the differences are dropped until the next check.
  void selectContract(std::optional<long long> id);
  void toggleFolder(const std::string& name);
  // Ticks every folder of the contract.
  void selectAllFolders();
  long long selectedFoldersBytes() const;
  // Reads the chosen contract's folders again (after a failed read).
  void reload();
  // Compares the contract's manifest with the mirror folder, in the ticked folders only.
  Task<void> check();
  // The contract folder (a server path) the differences were found in; empty when unknown.
  const std::string& diffsFolder() const { return diffsFolder_.get(); }

 private:
  friend class MirrorStore;  // its preset contract, and the owner it follows
  void followAccount(AccountOwner& owner);
  void preset(std::optional<long long> contract, std::vector<MirrorFolder> list, std::set<std::string> ticks,
              std::vector<MirrorDiff> differences);
  Task<void> loadSelection(long long id, unsigned generation);
  void applyDigest(const MirrorManifest& m, MirrorRules::FolderDigest digest);

  MirrorServices services_;
  MirrorListing& listing_;
  MirrorLocation& location_;
  MirrorActivity& activity_;
  MirrorKeepAlive keep_;
  unsigned generation_ = 0;
  SessionPublished<std::string, MirrorSelection> diffsFolder_;
  ScopedConnection accountLeaving_;
  // The reads of the account signed in: they end with its session, and from no account
  // go on for the next one, as the contract shown does.
  TaskScope accountReads_;
};

}  // namespace quorvel
