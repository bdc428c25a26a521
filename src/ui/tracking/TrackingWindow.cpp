/*
 * Shows a courier's tracking page in a window of its own and turns one person's choice into a
 * single JSON answer for the lookup's completion. TrackingWindows keeps at most one window in
 * active_: open cancels the previous one, wires onFinished_ so the owner drops it, and in drill
 * mode schedules an automatic confirmation. A button click runs captureAndFinish, which reads the
 * page text by script, judges it, photographs the visible region and hands both to
 * TrackingQuery::withEvidence on the worker pool. finish is the one exit: it sets finished_, hides
 * the window, tells the owner, calls the completion once and keeps the object alive until a later
 * main-loop turn.
 */
#include "ui/tracking/TrackingWindow.h"

#include <webkit/webkit.h>

#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "web/ForeignView.h"
#include "ui/components/LawButtons.h"
#include "ui/windows/LockCurtain.h"

namespace quorvel {
namespace {

// Wait before the drill confirms by itself, in milliseconds: 4000 ms is four seconds after open.
constexpr unsigned kDrillDelayMs = 4000;

// Takes the seed's "msg" only when the seed is an object holding a string under that key; a null
// seed, an array or a numeric msg gets the fixed default hint.
std::string hintOf(const nlohmann::json& seed) {
  if (seed.is_object() && seed.contains("msg") && seed["msg"].is_string()) return seed["msg"].get<std::string>();
  return "请在下方核对签收状态，确认后点击按钮截图回传";
}

using Weak = std::weak_ptr<TrackingWindow>;

// A step of an async call that holds the window weakly.
template <typename F>
struct WeakStep {
  // Locked inside each callback; an expired lock means the window is gone, and the callback then
  // only frees its heap-allocated step.
  Weak weak;
  F step;
};

}  // namespace

TrackingWindows::TrackingWindows(Desktop& desktop, bool drill, WorkerPool* workers)
    : desktop_(desktop), drill_(drill), workers_(workers) {}

TrackingWindows::~TrackingWindows() = default;

// The window open returns is dropped here; the lookup learns the result only through its
// completion.
TrackingQuery::ManualConfirmer TrackingWindows::confirmer() {
  return scope_.guard([this](const std::string& number, const std::string& url, nlohmann::json seed,
                             TrackingQuery::Completion done) { open(number, url, std::move(seed), std::move(done)); });
}

void TrackingWindows::followAccount(AccountOwner& owner) {
  // Copying active_ into a local keeps the window alive while cancel runs, since finish calls
  // onFinished_, which resets active_ and could otherwise drop the last reference mid-call.
  shown_ = std::make_unique<AccountShown>(owner, [this] {
    if (auto open = active_) {
      logLine(tags::kTrack, "登录账号已变化：物流签收人工核对窗口已关闭，未作答");
      open->cancel();
    }
  });
}

std::shared_ptr<TrackingWindow> TrackingWindows::open(const std::string& number, const std::string& url,
                                                      nlohmann::json seed, TrackingQuery::Completion completion) {
  // The replaced lookup gets its "unknown" answer before the new window takes its place; that
  // finish clears active_, which is set again below.
  if (auto open = active_) open->cancel();
  auto window =
      std::make_shared<TrackingWindow>(number, url, std::move(seed), std::move(completion), desktop_, workers_);
  // Compares pointers so a finish of some other window can never clear a newer one held in
  // active_.
  window->onFinished_ = scope_.guard([this](TrackingWindow* finished) {
    if (active_.get() == finished) active_.reset();
  });
  active_ = window;
  // Only when followAccount has been called.
  if (shown_) shown_->shown();
  if (drill_) {
    Weak weak = window;
    // Holds the window weakly so a closed window is not kept for the timer; drillTimer_ is zeroed
    // before confirming so neither finish nor the destructor cancels a timer that has already
    // fired.
    window->drillTimer_ = postToMainAfter(kDrillDelayMs, [weak] {
      if (auto w = weak.lock()) {
        w->drillTimer_ = 0;
        w->captureAndFinish("ok", "演练确认签收");
      }
    });
  }
  window->present();
  return window;
}

// header_ is initialised after outcome_ in the class, so hintOf reads the seed already moved into
// outcome_; reading the moved-from parameter instead would find it empty.
TrackingWindow::TrackingWindow(const std::string& number, const std::string& url, nlohmann::json seed,
                               TrackingQuery::Completion completion, Desktop& desktop, WorkerPool* workers)
    : trackingNo_(number),
      workers_(workers),
      outcome_(std::move(seed)),
      completion_(std::move(completion)),
      header_("物流查签核对 · " + number, hintOf(outcome_), "shippingbox.fill") {
  set_title("物流签收人工核对 · " + number);
  set_default_size(960, 700);
  set_size_request(780, 560);
  set_resizable(true);
  add_css_class("law-canvas");

  // The courier's page, shown: nothing of the workspace in it, no file of it saved.
  webView_ = ForeignView::create({ForeignView::Kind::shown, tags::kTrack, &desktop,
                                  scope_.guard([this](const std::string& text) { showRefusal(text); })});
  gtk_widget_set_hexpand(GTK_WIDGET(webView_.get()), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(webView_.get()), TRUE);

  auto* refresh = makeLawSecondaryButton("刷新", true);
  auto* abnormal = makeLawSecondaryButton("标记异常并截图", true, true);
  auto* signedButton = makeLawPrimaryButton("确认已签收并截图", true);
  auto* cancelButton = makeLawSecondaryButton("取消", true);
  for (auto* b : {refresh, abnormal, signedButton, cancelButton}) buttons_.append(*b);
  buttons_.set_valign(Gtk::Align::CENTER);
  header_.addTrailing(buttons_);
  // The buttons outlive nothing: each step finds the window through a weak owner.
  auto weakCall = [this](void (TrackingWindow::*action)()) {
    // The window is found at click time through weak_from_this; the locked pointer also keeps it
    // alive for the whole action, since finish may release the owner's last reference.
    return [this, action] {
      auto self = weak_from_this().lock();
      if (self) (self.get()->*action)();
    };
  };
  refresh->signal_clicked().connect(weakCall(&TrackingWindow::reload));
  abnormal->signal_clicked().connect(weakCall(&TrackingWindow::markAbnormal));
  signedButton->signal_clicked().connect(weakCall(&TrackingWindow::markSigned));
  cancelButton->signal_clicked().connect(weakCall(&TrackingWindow::cancel));

  content_.append(header_);
  // What the page was refused, said where the person looks.
  refusal_.add_css_class("law-open-failure-message");
  refusal_.set_xalign(0);
  refusal_.set_wrap(true);
  refusal_.set_margin_start(14);
  refusal_.set_margin_end(14);
  refusal_.set_margin_bottom(6);
  refusal_.set_visible(false);
  content_.append(refusal_);
  // Appended after the header and the refusal label, so the label sits between them and the page.
  gtk_box_append(content_.gobj(), GTK_WIDGET(webView_.get()));
  set_child(content_);
  // Closing answers "unknown" through cancel; returning true stops the default close, and finish
  // hides the window instead.
  signal_close_request().connect(
      [this] {
        cancel();
        return true;  // finish hides it; the window object goes with its owner
      },
      false);

  // Loading starts last, once the refusal handler and layout are in place.
  webkit_web_view_load_uri(webView_, url.c_str());
}

TrackingWindow::~TrackingWindow() {
  // scope_ ends first, before members are destroyed, so callbacks made through scope_.guard are
  // ended while the window is still whole.
  scope_.end();
  if (drillTimer_) cancelTimer(drillTimer_);
}

void TrackingWindow::showRefusal(const std::string& text) {
  refusal_.set_text(text);
  refusal_.set_visible(true);
}

void TrackingWindow::reload() {
  if (webView_) webkit_web_view_reload(webView_);
}

// Starts from the seed when it is an object, so fields such as sourceUrl pass through; e.g.
// {"sourceUrl":"u","status":"ok"} becomes {"sourceUrl":"u","status":"unknown","msg":...}. A
// non-object seed yields only status and msg.
void TrackingWindow::cancel() {
  nlohmann::json answer = outcome_.is_object() ? outcome_ : nlohmann::json::object();
  answer["status"] = "unknown";
  answer["msg"] = "已取消人工核对";
  finish(std::move(answer));
}

void TrackingWindow::captureAndFinish(const std::string& status, const std::string& label) {
  // One decision: a second click (or the drill) while reading and shooting is ignored.
  if (finished_ || deciding_) return;
  // deciding_ is only ever set here, so one capture runs per window; cancel does not check it and
  // can still finish first, which the later callbacks detect through finished_.
  deciding_ = true;
  using Step = WeakStep<std::pair<std::string, std::string>>;
  // Stage one reads the page text; a page without a body or a failed script gives empty text. The
  // Step is heap-allocated and owned by the callback's unique_ptr, so it is freed on every path.
  webkit_web_view_evaluate_javascript(
      webView_, "document.body ? document.body.innerText : ''", -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Step> step(static_cast<Step*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        std::string text;
        if (value && jsc_value_is_string(value)) {
          char* s = jsc_value_to_string(value);
          text = s ? s : "";
          g_free(s);
        }
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        // Locked only after the JS value and error are released, so they are freed even when the
        // window is gone.
        auto self = step->weak.lock();
        if (!self || self->finished_) return;
        const auto& [status, label] = step->step;
        // The judge's status is replaced by the button's; its message survives only when the
        // button said "ok" and the judge also found "ok". Example: "signed" with a judged non-ok
        // page gives msg = the signed label.
        nlohmann::json answer = TrackingJudge::judge(text, self->trackingNo_);
        bool judgedDelivered = answer["status"] == "ok";
        answer["status"] = status;
        // Keep the judged message only for a page that itself shows the delivery.
        if (status == "abnormal" || !judgedDelivered) answer["msg"] = label;
        answer["tracking_no"] = self->trackingNo_;
        answer["source"] = TrackingJudge::kManualSourceName;
        // sourceUrl comes from the page's current URI, else from the seed, else an empty string.
        const char* uri = webkit_web_view_get_uri(self->webView_);
        if (uri && *uri) answer["sourceUrl"] = uri;
        else if (self->outcome_.is_object() && self->outcome_.contains("sourceUrl"))
          answer["sourceUrl"] = self->outcome_["sourceUrl"];
        else answer["sourceUrl"] = "";
        using Shot = WeakStep<nlohmann::json>;
        // Stage two photographs the visible region, carrying the built answer in the Shot.
        webkit_web_view_get_snapshot(
            self->webView_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              std::unique_ptr<Shot> shot(static_cast<Shot*>(data));
              GError* error = nullptr;
              GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
              if (error) g_error_free(error);
              auto self = shot->weak.lock();
              // Adopted before any return so the texture is released on each path.
              auto image = GObjectPtr<GdkTexture>::adopt(texture);
              if (!self) return;
              if (self->finished_) {
                // finished_ is already set, so finish returns at once and the earlier answer
                // stands.
                self->finish(std::move(shot->step));
                return;
              }
              // The evidence is written off the main thread; the answer follows it.
              self->scope_.spawn([](std::weak_ptr<TrackingWindow> weak, WorkerPool* workers, nlohmann::json step,
                                    GObjectPtr<GdkTexture> picture, std::string number) -> Task<void> {
                nlohmann::json answer = co_await TrackingQuery::withEvidence(
                    workers, std::move(step), std::move(picture), number, TrackingJudge::kManualSourceName);
                if (auto window = weak.lock()) window->finish(std::move(answer));
              }(self, self->workers_, std::move(shot->step), std::move(image), self->trackingNo_));
            },
            new Shot{self, std::move(answer)});
      },
      new Step{weak_from_this(), {status, label}});
}

// Order matters: finished_ first so re-entrant calls return, the timer cancelled, the window kept
// by keep, the owner told, and the completion moved out so it runs at most once even if it
// re-enters.
void TrackingWindow::finish(nlohmann::json answer) {
  if (finished_) return;
  finished_ = true;
  // exchange zeroes drillTimer_ so the destructor does not cancel the same timer again.
  if (drillTimer_) cancelTimer(std::exchange(drillTimer_, 0));
  auto keep = shared_from_this();
  if (webView_) webkit_web_view_stop_loading(webView_);
  hideWindow(*this);
  if (auto finished = std::exchange(onFinished_, nullptr)) finished(this);
  auto done = std::move(completion_);
  completion_ = nullptr;
  logLine(tags::kTrack, "人工核对结果 " + trackingNo_ + " " + answer.value("status", ""));
  if (done) done(std::move(answer));
  // Released on a later turn, not inside its own button or script step.
  postToMain([keep] {});
}

}  // namespace quorvel
