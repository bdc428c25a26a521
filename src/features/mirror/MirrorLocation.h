#pragma once
// Where the mirror lives: its settings (the folder, on or off, the old-version days),
// the volume or the mirror folder it is read through, the local place of a server
// file, and whether a mounted volume belongs to the signed-in account.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "base/GLibPtr.h"
#include "base/Published.h"
#include "base/Task.h"
#include "features/mirror/MirrorFormats.h"
#include "features/mirror/MirrorServices.h"
#include "platform/Desktop.h"

namespace quorvel {

class MirrorActivity;
class MirrorListing;
class MirrorStore;

class MirrorLocation {
 public:
  struct AccessMode {
    bool mounted = false;        // the volume is connected with a local path
    bool connected = false;      // the volume is connected, with or without one
    std::filesystem::path root;  // the volume root, or the mirror folder
  };

  // The settings are read once, here.
  MirrorLocation(const MirrorServices& services, MirrorListing& listing, MirrorActivity& activity,
                 MirrorKeepAlive keep);

  Published<MirrorConfig, MirrorLocation> config;
  Published<int, MirrorLocation> volumeRevision{0};
  Published<bool, MirrorLocation> mountMismatch{false};
  Published<std::string, MirrorLocation> mountCheckNote;

  // The case volume the store reads through when it is mounted.
  LocalVolume& volume() const { return services_.volume; }
  AccessMode accessMode() const;
  // The mirror folder where it really is: the configured folder with its links
  // resolved once (again only when another folder is configured). Every walk, write and
  // clean-up starts here; a link put at that place later is refused, not followed.
  std::filesystem::path root() const;
  void ensureRoot();
  // What did not open, and why (for the window to say).
  std::optional<OpenFailure> openRoot();
  std::optional<std::filesystem::path> localURL(const MirrorFile& file) const;
  Task<void> verifyMount();
  // The volume was connected or let go (here or anywhere in the client): views redraw,
  // the status line says which.
  void refreshVolume();

  static long long freeSpace(const std::filesystem::path& at);
  // The regular file at `p`, reached from `root` through real folders only: its size,
  // nothing when there is none, and why when a link leads there (not the case file).
  static MirrorLocalFile localFile(const std::filesystem::path& root, const std::filesystem::path& p);
  // A marker of a hundred thousand files stays well below this.
  static constexpr long long kMaxMarkerBytes = 64LL << 20;
  // The files the marker of the contract folder `folder` (a server path) says the mirror
  // placed; none when it has no marker or no place. Blocking: call on a worker.
  static MirrorPlacedFiles placedFiles(const std::filesystem::path& root, const std::string& folder);
  // The marker's text (empty: none yet). A folder synced by an older client has its
  // marker among the server's files: read there until the new place holds one.
  // Blocking: call on a worker.
  static std::string readMarker(const std::filesystem::path& root, const std::string& folder);
  // Where markers lie: the client's data folder, so that no server name can be taken
  // for one or overwritten by one.
  static std::filesystem::path markerFolder();
  // The marker of the contract folder `folder` under `root`: a name of its own in
  // markerFolder(), nothing when the folder has no local place.
  static std::optional<std::filesystem::path> markerPlace(const std::filesystem::path& root, const std::string& folder);

 private:
  friend class MirrorStore;  // a root the user chose
  // Saves `folder` as the mirror root.
  void setRoot(const std::filesystem::path& folder);

  MirrorServices services_;
  MirrorListing& listing_;
  MirrorActivity& activity_;
  MirrorKeepAlive keep_;
  // The configured folder as spelled, and where it was found to be.
  mutable std::mutex rootMutex_;
  mutable std::filesystem::path rootSpelled_, rootReal_;
  // A connect or disconnect anywhere in the client (the settings too) redraws the views.
  ScopedConnection volumeWatch_;
};

}  // namespace quorvel
