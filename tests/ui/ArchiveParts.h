#pragma once
// What the quick-archive window works with in a window test, over the test's home: the
// volume's workers, file panels that cancel, the inbox watcher, the scanner, the main
// window's finder and an audit log in the home's data folder.
#include "TestEnv.h"
#include "VolumeServices.h"
#include "base/Clock.h"
#include "core/AuditLog.h"
#include "core/FilePanels.h"
#include "features/editing/HotFolderWatcher.h"
#include "platform/Scanner.h"
#include "ui/editing/QuickArchiveView.h"
#include "ui/windows/MainWindowController.h"

namespace quorvel::test {

struct ArchiveParts {
  explicit ArchiveParts(TempHome& home)
      : world(home.defaults()),
        inbox(home.defaults(), panels, world.desktop, world.workers),
        mainWindow(home.defaults()),
        audit(home.dataHome() / "audit.jsonl", clock) {}
  QuickArchiveServices services() { return QuickArchiveServices{panels, inbox, scanner, world.workers, audit}; }

  VolumeServices world;
  CancellingFilePanels panels;
  HotFolderWatcher inbox;
  Scanner scanner;
  MainWindowController mainWindow;
  SystemClock clock;
  AuditLog audit;
};

}  // namespace quorvel::test
