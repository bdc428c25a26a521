#pragma once
// Files between the service and the mirror folder: the ticked folders cached, the
// differences filled in, one file downloaded (an old copy backed up first), one file
// uploaded. Files being edited are never overwritten.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/AppError.h"
#include "base/Task.h"
#include "features/mirror/MirrorFormats.h"
#include "features/mirror/MirrorServices.h"

namespace quorvel {

class MirrorActivity;
class MirrorListing;
class MirrorLocation;
class MirrorSelection;

class MirrorTransfers {
 public:
  // How long a transfer may stall before it fails.
  static constexpr unsigned kTransferTimeoutSeconds = 300;

  MirrorTransfers(const MirrorServices& services, std::shared_ptr<const MirrorWorkspace> workspace,
                  MirrorListing& listing, MirrorLocation& location, MirrorSelection& selection,
                  MirrorActivity& activity, MirrorKeepAlive keep);

  // The selected contract's ticked folders into the mirror folder.
  Task<void> cacheAll();
  // The listed differences, then a new check.
  Task<void> downloadDiffs();
  // One file into `local`, through the placement routine (real folders only, one
  // writer at a time, a temporary of its own); an old copy goes to "_旧版本" once the
  // new one is whole. A local file opened for editing or changed while the file came
  // stays, and the server's copy is kept beside it (AppError kMirrorKeptBoth). Throws
  // AppError.
  Task<void> download(const std::string& serverPath, const std::filesystem::path& local);
  // Sends one file to the service's case storage under `serverPath`; the answer
  // object when its "ok" is true, else AppError("Upload", status, …).
  Task<nlohmann::json> uploadFile(const std::string& serverPath, const std::filesystem::path& local);

 private:
  Task<std::string> siteCookieHeader();
  bool heldByEditSession(const std::filesystem::path& local) const;
  // Files not placed: kept beside the local copy, or not downloaded (a link or file on
  // the way, another writer at the file, or a failure of the file `rel` itself); each
  // reason once.
  static void noteUnplaced(const AppError& e, const std::string& rel, std::vector<std::string>& keptBoth,
                           std::vector<std::string>& refused);
  // One alert for the files not downloaded, with why.
  void sayRefused(const std::vector<std::string>& reasons);
  // One alert for the files whose local copy stayed while the server's was kept beside.
  void sayKeptBoth(const std::vector<std::string>& notes);
  // download(), answering the placed file as it stands right after.
  Task<MirrorLocalFile> fetchInto(const std::string& serverPath, const std::filesystem::path& local);
  // Enters `placed` into the marker of the contract folder `folder`; with `synced` (the
  // marker of a finished caching run), the marker is that one with the files placed so far.
  Task<void> writeMarker(const std::string& folder, MirrorPlacedFiles placed, std::optional<std::string> synced);
  // Whether the local changes among `changed` (their `rel`) may be replaced: asked.
  Task<bool> mayReplaceLocalChanges(const std::vector<std::string>& changed);

  MirrorServices services_;
  std::shared_ptr<const MirrorWorkspace> workspace_;
  MirrorListing& listing_;
  MirrorLocation& location_;
  MirrorSelection& selection_;
  MirrorActivity& activity_;
  MirrorKeepAlive keep_;
};

}  // namespace quorvel
