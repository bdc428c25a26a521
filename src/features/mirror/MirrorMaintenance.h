#pragma once
// The old copies in "_旧版本": counted, pruned by age (at launch when the settings ask
// for it) and emptied after a question, and the client's own leftovers swept at launch.
// Each removal is recorded in the audit log. All of it walks from the mirror's root
// through real folders only: a link on the way refuses, a link inside is not followed.
#include <chrono>

#include "base/Task.h"
#include "features/mirror/MirrorServices.h"

namespace quorvel {

class MirrorLocation;

class MirrorMaintenance {
 public:
  struct Counts {
    long long count = 0;  // files (removed ones for prune/clear)
    long long bytes = 0;
    bool operator==(const Counts&) const = default;
  };

  MirrorMaintenance(const MirrorServices& services, MirrorLocation& location, MirrorKeepAlive keep);

  Counts oldVersionInfo() const;
  // Removes the copies past their days whose names the client gave them; other files
  // are kept and named in the log and the audit record. A link or file on the way to
  // "_旧版本" removes nothing and is said once. Blocking walk on a worker.
  Task<Counts> pruneOldVersions(long long olderThanDays);
  Task<Counts> clearOldVersions(bool confirm);
  // The launch step: the client's own leftovers go (partial files of a transfer that
  // was killed, emptied download folders of its own), then old versions are pruned
  // when the settings ask for it.
  Task<void> atLaunch();

 private:
  MirrorServices services_;
  MirrorLocation& location_;
  MirrorKeepAlive keep_;
  // When this run began: leftovers are older.
  std::chrono::system_clock::time_point startedAt_;
};

}  // namespace quorvel
