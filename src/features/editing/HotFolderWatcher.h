#pragma once
// The inbox folder: files of accepted types that newly arrive there (once they hold
// still and no writer holds them open) open the quick-archive window; once the service confirmed them filed
// they are moved into "_已归档". Only regular files: a symbolic link is never offered.
// With an offer record, a file offered but never confirmed (the client ended, the
// window closed) is offered once more at the next start, and files that reached the
// inbox while it was not watched (the client not running) are offered at the start;
// the first watching of an inbox takes the files already there as known. Files are
// told apart by identity (device, inode, size, modification time), so a file deleted
// and another written under its name while the client was closed is new. Main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "base/Published.h"
#include "base/Task.h"
#include "platform/Desktop.h"

namespace quorvel {

class AccountOwner;
class FilePanels;
class UserDefaults;
class WorkerPool;

// Where the files the inbox found go: the quick-archive window (the window layer
// implements it). `hint` names where inbox files come from ("来自热文件夹「收件箱」");
// other callers' files are named by how they came (opened with the client).
class QuickArchiveOpener {
 public:
  virtual ~QuickArchiveOpener() = default;
  virtual void openQuickArchive(const std::vector<std::filesystem::path>& files, const std::string& hint,
                                bool fromHotFolder) = 0;
};

class HotFolderWatcher {
 public:
  struct Config {
    bool enabled = false;
    std::string folderPath;  // absolute
    bool moveAfterUpload = true;
    static Config load(const UserDefaults& defaults);  // defaults when missing or undecodable
    void save(UserDefaults& defaults) const;           // "hotfolder.config.v1"
    static std::string defaultFolderPath();
    bool operator==(const Config&) const = default;
  };

  // The configuration lives in `defaults`; a new file is offered once its size and time
  // held still for kHoldFactor × `debounceMs`, looked at every `debounceMs`. Whether a writer still holds it is looked up on `workers`.
  HotFolderWatcher(UserDefaults& defaults, FilePanels& panels, Desktop& desktop, WorkerPool& workers,
                   unsigned debounceMs = kDebounceMs);
  ~HotFolderWatcher();
  HotFolderWatcher(const HotFolderWatcher&) = delete;
  HotFolderWatcher& operator=(const HotFolderWatcher&) = delete;

  Published<Config, HotFolderWatcher> config;
  Published<bool, HotFolderWatcher> isWatching{false};
  Published<std::string, HotFolderWatcher> lastEventText{"未开启"};

  // Entries placed in the folder that are never offered (links, folders, devices, files
  // too large to upload), said once each in one sentence naming them, for the user to hear of while no
  // window is open.
  sigc::signal<void(const std::string&)>& signalRefused() { return refused_; }
  // Files offered twice (at two starts) and still not filed, named in one sentence at
  // the start that no longer offers them: the user hears of them, not only the log.
  sigc::signal<void(const std::string&)>& signalUnfiled() { return unfiled_; }

  // Takes `c` for this run only: the stored configuration stays (a diagnostic's own folder).
  void useForThisRun(Config c) { config.set(std::move(c)); }

  // Set once by the owner of the windows; none: new files are only logged.
  void setOpener(QuickArchiveOpener* opener);
  // A watcher made for a diagnostic logs under the diagnostic's tag, not the inbox's.
  void setLogTag(std::string tag) { logTag_ = std::move(tag); }
  void startIfEnabled(bool diagnosticRun);
  void setEnabled(bool on);
  void chooseFolder();
  // What did not open, and why.
  std::optional<OpenFailure> openFolder();
  void startWatching();
  void stopWatching();
  // The sentence said for entries that are never offered (at most five named).
  static std::string refusedSentence(const std::set<std::string>& names);
  // The same for files larger than an upload takes (kLargeTransferBytes).
  static std::string tooLargeSentence(const std::set<std::string>& names);
  // The sentence said for files offered twice and still not filed (at most five named).
  static std::string unfiledSentence(const std::set<std::string>& names);
  // Keeps the files offered and not yet confirmed filed in `file` (written off the main
  // loop, atomically), so the first start of the watching in a later run offers those
  // still in the inbox once more; and the files the watching saw in the inbox (names and
  // identities, and the entries it said it never offers), so a later start offers the
  // files that arrived meanwhile and names only new such entries. Without it
  // (diagnostic and test runs) nothing is kept.
  void keepOfferRecord(const std::filesystem::path& file);
  // Offers belong to the account they were made under: with an owner, the files offered
  // before are offered again only once the account is known and only to their own
  // account; another account's are named (offersOfAnotherSentence), never offered. The
  // offers waiting to open are dropped at an account change.
  void followAccount(AccountOwner& owner);
  static std::string offersOfAnotherSentence(const std::set<std::string>& names);
  // Once the service confirmed `files` filed from an inbox-opened window: they leave the
  // offer record, and those that lie in the inbox folder move into "_已归档" (when so
  // configured); others stay where they are.
  void archiveProcessedFiles(const std::vector<std::filesystem::path>& files);

  static const std::set<std::string>& allowedExts();
  static constexpr const char* kArchiveFolder = "_已归档";
  static constexpr unsigned kDebounceMs = 1400;
  // A new file is offered once it held still this many delays since it last changed.
  static constexpr unsigned kHoldFactor = 4;

 private:
  struct Impl;
  UserDefaults& defaults_;
  FilePanels& panels_;
  Desktop& desktop_;
  std::string logTag_;
  sigc::signal<void(const std::string&)> refused_;
  sigc::signal<void(const std::string&)> unfiled_;
  std::unique_ptr<Impl> impl_;
  // The folder question's answer and the look for writers reach the watcher only while
  // it lives.
  TaskScope scope_;
};

}  // namespace quorvel
