#pragma once
// The manual delivery confirmation: the search page live in a normal window, and a
// person decides "delivered" or "returned/abnormal". The page is read, judged and
// photographed, and the lookup's request is answered once.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

#include "base/GObjectPtr.h"
#include "base/Task.h"
#include "core/AccountOwner.h"
#include "features/tracking/TrackingQuery.h"
#include "ui/components/LawSheetHeader.h"
#include "ui/model/AccountShown.h"

typedef struct _WebKitWebView WebKitWebView;

namespace quorvel {

class Desktop;
class WorkerPool;

class TrackingWindow : public Gtk::Window, public std::enable_shared_from_this<TrackingWindow> {
 public:
  TrackingWindow(const std::string& number, const std::string& url, nlohmann::json seed,
                 TrackingQuery::Completion completion, Desktop& desktop, WorkerPool* workers = nullptr);
  ~TrackingWindow() override;

  // The user's actions (the buttons call these).
  void markSigned() { captureAndFinish("ok", "人工确认已签收"); }
  void markAbnormal() { captureAndFinish("abnormal", "人工确认退回/异常"); }
  void cancel();
  void reload();

  bool answered() const { return finished_; }
  WebKitWebView* webView() const { return webView_.get(); }
  LawSheetHeader& header() { return header_; }
  // What the page was refused (a download, a link elsewhere); hidden until then.
  Gtk::Label& refusal() { return refusal_; }

 private:
  friend class TrackingWindows;
  void captureAndFinish(const std::string& status, const std::string& label);
  void finish(nlohmann::json answer);
  void showRefusal(const std::string& text);

  std::string trackingNo_;
  WorkerPool* workers_;  // where the evidence is written
  nlohmann::json outcome_;
  TrackingQuery::Completion completion_;
  // Tells the owner the window has answered.
  std::function<void(TrackingWindow*)> onFinished_;
  bool finished_ = false;
  bool deciding_ = false;
  GObjectPtr<WebKitWebView> webView_;
  unsigned drillTimer_ = 0;
  Gtk::Box content_{Gtk::Orientation::VERTICAL, 0};
  LawSheetHeader header_;
  Gtk::Label refusal_;
  Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 8};
  TaskScope scope_;
};

// The manual confirmations: at most one window open at a time, each page in a session
// of its own with nothing of the workspace; a new window the person opens from it goes
// to `desktop`'s browser. Owned by the composition root, which hands confirmer() to the
// lookup.
class TrackingWindows {
 public:
  // `drill` (TRACK_TEST_MANUAL=1): each window confirms by itself after a few seconds.
  // The evidence of a confirmation is written on `workers`.
  explicit TrackingWindows(Desktop& desktop, bool drill = false, WorkerPool* workers = nullptr);
  // An open window goes with it, unanswered.
  ~TrackingWindows();
  TrackingWindows(const TrackingWindows&) = delete;
  TrackingWindows& operator=(const TrackingWindows&) = delete;

  // Cancels an open window, then opens, centres and presents a new one.
  std::shared_ptr<TrackingWindow> open(const std::string& number, const std::string& url, nlohmann::json seed,
                                       TrackingQuery::Completion completion);
  // The one open window, or null.
  std::shared_ptr<TrackingWindow> active() const { return active_; }
  // Opens a window for each undecided page, while this object exists.
  TrackingQuery::ManualConfirmer confirmer();
  // At each change of `owner`'s account a window still open, a lookup of the last
  // account's, goes unanswered. `owner` must outlive this object or end first.
  void followAccount(AccountOwner& owner);

 private:
  Desktop& desktop_;
  const bool drill_;
  WorkerPool* workers_;
  std::shared_ptr<TrackingWindow> active_;
  // A window opened in the account's session goes unanswered once it is left.
  std::unique_ptr<AccountShown> shown_;
  TaskScope scope_;
};

}  // namespace quorvel
