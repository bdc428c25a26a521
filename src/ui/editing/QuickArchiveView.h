#pragma once
// The quick-archive window's content: the files to file, the target proceeding and
// the upload with its outcome. A fresh view per window; an upload it started runs to
// its end (audit, inbox clean-up, navigation) even when the view is gone.
#include <glibmm/value.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/droptarget.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Task.h"
#include "core/AccountSlot.h"
#include "core/BrowserModel.h"
#include "ui/model/QuickArchiveRules.h"
#include "ui/components/LawCard.h"
#include "ui/components/LawSheetHeader.h"
#include "ui/editing/ScanImportButton.h"

namespace quorvel {

// One row of the target list: a plain button with check mark, title, subtitle, id.
class ArchiveTargetRow : public Gtk::Button {
 public:
  ArchiveTargetRow(const QuickArchiveTarget& target, bool active, std::function<void()> action);
  const QuickArchiveTarget& target() const { return target_; }
  bool active() const { return active_; }

 private:
  QuickArchiveTarget target_;
  bool active_;
};

class AuditLog;
class FilePanels;
class HotFolderWatcher;
class Scanner;
class WorkerPool;

// What the quick-archive view works with; all of it outlives the view and its uploads.
struct QuickArchiveServices {
  FilePanels& panels;
  HotFolderWatcher& inbox;  // files from it are moved to its archive folder once uploaded
  Scanner& scanner;
  WorkerPool& workers;
  AuditLog& audit;
};

class QuickArchiveView : public Gtk::Box {
 public:
  static constexpr int kWidth = 640, kHeight = 600;
  // The file list shows at least this many rows of this height (5 px apart), at any
  // window size; the target list below keeps one height.
  static constexpr int kFileRowsShown = 5, kFileRowHeight = 30;
  static constexpr int kFileListMinHeight = kFileRowsShown * kFileRowHeight + (kFileRowsShown - 1) * 5;
  static constexpr int kTargetAreaHeight = 145;
  // How long the typing of a proceeding id pauses before the service is asked.
  static constexpr unsigned kLookupPauseMs = 400;

  // `initialFiles` came from the inbox (`fromHotFolder`, named by `sourceHint`) or were
  // opened with the client.
  QuickArchiveView(const QuickArchiveServices& services, std::shared_ptr<BrowserModel> browser,
                   std::vector<std::filesystem::path> initialFiles, std::string sourceHint, bool fromHotFolder,
                   std::function<void()> onClose);
  ~QuickArchiveView() override;

  // The drop on the file card (a GdkFileList, or uri-list text); always accepted.
  bool handleDrop(const Glib::ValueBase& value);
  // Lists the paths not yet listed; the list keeps the natural order of names
  // ("第2份" before "第10份") whatever the order given.
  void addFiles(const std::vector<std::filesystem::path>& paths,
                QuickArchiveRules::FileSource source = QuickArchiveRules::FileSource::picked);
  // A file from the scanner or the clipboard: appended as it is, with a status text.
  void receiveScannedFile(const std::filesystem::path& path, ScanImportButton::Source source);
  // Refused while an upload runs (as are adding files and choosing another target):
  // what is sent is always what the list shows.
  void removeFile(const std::filesystem::path& path);
  void pickFiles();
  void selectTarget(long long id);
  void uploadAll();
  void close();

  const std::vector<std::filesystem::path>& files() const { return files_; }
  const std::vector<QuickArchiveTarget>& targets() const { return account().targets; }
  std::vector<QuickArchiveTarget> filteredTargets() const;
  long long selectedProcID() const { return account().selectedProcID; }
  long long effectiveProcID() const;
  const std::string& statusMsg() const { return statusMsg_; }
  bool uploading() const { return account().upload != 0; }
  bool isDropTargeted() const { return isDropTargeted_; }

  LawSheetHeader& header() { return header_; }
  Gtk::Button& closeButton() { return *closeButton_; }
  Gtk::Button& addButton() { return *addButton_; }
  Gtk::Button& uploadButton() { return *uploadButton_; }
  Gtk::Entry& filterEntry() { return filter_; }
  Gtk::Entry& manualEntry() { return manual_; }
  Gtk::Label& statusLabel() { return status_; }
  Gtk::Box& fileList() { return fileRows_; }
  Gtk::Box& targetList() { return targetRows_; }
  Gtk::Label& emptyTargetsLabel() { return emptyTargets_; }
  // Under the target line: what the service says of a typed proceeding id (empty
  // while there is none; its line stays).
  Gtk::Label& manualNote() { return manualNote_; }
  // In the footer while uploading: files and bytes sent so far.
  Gtk::ProgressBar& progressBar() { return progress_; }
  Gtk::ScrolledWindow& fileScroller() { return fileScroll_; }
  ScanImportButton& scanButton() { return *scanButton_; }

 private:
  void buildTargets();
  // The main window showed another page: the targets follow it, a choice by hand stays.
  void followMainWindow();
  // The active tab's title names the current proceeding; it comes after the page's path.
  void watchActiveTitle();
  // After an account change the window shows the next session's part; the last
  // account's typed id and inbox files leave it (the inbox keeps the files for their
  // own account).
  void showNextAccount(const AccountChange& change);
  bool holdsAccount() const;
  // Puts `path` in the list at its place in natural order and remembers where it came from.
  void listFile(const std::filesystem::path& path, QuickArchiveRules::FileSource source);
  void unlistFile(const std::filesystem::path& path);
  void refreshSubtitle();
  // Whether files may go to `id`: a usable id the service did not say it lacks.
  bool canReceive(long long id) const;
  void setStatus(std::string text);
  void setDropTargeted(bool on);
  void refreshFiles();
  void refreshTargets();
  void refreshFooter();
  void refreshProgress();
  Task<void> followProgress(long long id);
  // The typed id, asked of the service a moment after the typing stops.
  void lookUpManual();
  Task<void> lookUp(long long id);
  // The outcome of an upload: its failure, or what the service filed.
  using UploadReport =
      std::function<void(const std::optional<std::string>&, const QuickArchiveRules::UploadOutcome&)>;
  // Runs to its end without the view (files archived, audit recorded), as the
  // workspace's work; `report` shows the outcome while the view lives.
  static Task<void> runUpload(QuickArchiveServices services, BrowserModel& browser,
                              std::vector<std::filesystem::path> files, long long id, bool fromHotFolder,
                              std::shared_ptr<UploadProgress> progress, std::function<void()> onClose,
                              UploadReport report);

  QuickArchiveServices services_;
  std::shared_ptr<BrowserModel> browser_;
  bool fromHotFolder_;
  std::function<void()> onClose_;
  // What the window holds of the account: the proceedings offered, the one chosen,
  // what the service said of a typed id, and an upload under way.
  struct AccountPart {
    std::vector<QuickArchiveTarget> targets;
    long long selectedProcID = 0;
    bool chosenByHand = false;  // the selection was clicked: it does not follow the main window
    // The typed id the service said it does not have: no upload goes there.
    std::optional<long long> unknownID;
    // The upload under way (0: none): its outcome shows only where it is still the one.
    unsigned long upload = 0;
    std::shared_ptr<UploadProgress> progress;
    bool retry = false;  // the last upload did not file everything: the button offers another
  };
  AccountPart& account() const { return account_.get(); }
  // In the account's session: it goes with it at a change, and from no account it
  // passes to the first one.
  AccountSlot<AccountPart> account_;
  // Whether the window held anything of the last account when its session went.
  bool heldAtLeaving_ = false;
  unsigned long uploads_ = 0;

  std::vector<std::filesystem::path> files_;  // in natural order of names
  // Where each listed file came from, in the order they arrived (the subtitle says it).
  std::vector<std::pair<std::filesystem::path, QuickArchiveRules::FileSource>> sources_;
  std::string inboxLabel_;
  std::string statusMsg_;
  bool isDropTargeted_ = false;
  // Scans that arrived during an upload: listed once it ends.
  std::vector<std::pair<std::filesystem::path, QuickArchiveRules::FileSource>> arrivedWhileUploading_;
  bool keepOpen_ = false;  // files arrived during the upload: the window stays for them

  LawSheetHeader header_;
  Gtk::Button* closeButton_ = nullptr;
  Gtk::Box body_;
  LawCard fileCard_;
  Gtk::Label fileTitle_;
  Gtk::Button* addButton_ = nullptr;
  ScanImportButton* scanButton_ = nullptr;
  Gtk::Box dropZone_;
  Gtk::ScrolledWindow fileScroll_;
  Gtk::Box fileRows_;
  LawCard targetCard_;
  Gtk::Entry filter_;
  Gtk::Entry manual_;
  Gtk::Label manualNote_;
  Gtk::Label emptyTargets_;
  Gtk::ScrolledWindow targetScroll_;
  Gtk::Box targetRows_;
  Gtk::Box footer_;
  Gtk::Spinner spinner_;
  Gtk::ProgressBar progress_;
  Gtk::Label status_;
  Gtk::Button* uploadButton_ = nullptr;
  Glib::RefPtr<Gtk::DropTarget> drop_;
  ScopedConnection accountLeaving_;
  ScopedConnection accountChanged_;
  ScopedConnection activeTitle_;
  TaskScope lookupScope_;  // renewed by each change of the typed id
  TaskScope scope_;
};

}  // namespace quorvel
