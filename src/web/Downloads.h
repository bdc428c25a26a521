#pragma once
// Downloads of the tabs' pages: where each goes (a case file to its place in the local
// case-file copy, anything else to the download folder under a safe, unused name),
// decided off the main thread. The engine writes into a folder of ours alone; the
// finished file is placed through the one placement routine, and only then is the
// download done and shown. A failed download removes only its own partial file.
#include <webkit/webkit.h>

#include "base/GLibPtr.h"
#include "base/Task.h"

namespace quorvel {

class WebEngine;

class Downloads {
 public:
  explicit Downloads(WebEngine& engine);
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Takes the downloads of `session`'s pages while the handler lives (it must not
  // outlive this).
  SignalHandler follow(WebKitNetworkSession* session);

 private:
  void onStarted(WebKitDownload* download);

  WebEngine& engine_;
  // Decisions and placements still running end with this object.
  TaskScope scope_;
};

}  // namespace quorvel
