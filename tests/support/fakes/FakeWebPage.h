#pragma once
// A stand-in for a tab's web view: records loads and answers page functions from a
// script the test sets.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/WorkerPool.h"
#include "core/AuditLog.h"
#include "core/BrowserModel.h"
#include "fakes/SettableClock.h"
#include "platform/UserDefaults.h"

namespace quorvel::test {

class FakeWebPage : public WebPage {
 public:
  explicit FakeWebPage(const UserDefaults& defaults) : defaults_(defaults) {}

  std::optional<std::string> url;
  std::vector<std::string> loads;
  bool tornDown = false;
  bool inWindow = false;
  int focusCount = 0;
  bool back = false, forward = false;
  int backCount = 0, forwardCount = 0, reloadCount = 0;
  // Answer for page functions; default: the text "{}".
  std::function<JsResult(const std::string& body, const nlohmann::json& args)> answer;
  std::vector<std::string> calledBodies;
  // While set, page functions get no answer: their completions wait in `unanswered`
  // (a page whose scripts are stuck).
  bool silent = false;
  std::vector<std::function<void(JsResult)>> unanswered;
  // What each waiting call asked (its body and arguments), in the same order.
  std::vector<std::pair<std::string, nlohmann::json>> unansweredCalls;
  // While set, a load stays under way until finishLoad(), as a real view's does: the
  // page names the address at once and its tab is meant to show it, but the document
  // is not the service's yet, so a read there meets another origin.
  bool holdLoads = false;
  bool loadHeld() const { return held_; }
  // The model and tab the page was made for (FakePages sets them).
  std::weak_ptr<BrowserModel> model;
  std::weak_ptr<BrowserTab> tab;
  // Ends the load held as a real view does: the tab shows the page, its model hears
  // that a page of the service finished.
  void finishLoad() {
    if (!std::exchange(held_, false)) return;
    if (auto t = tab.lock()) {
      t->intendedURL.reset();
      t->loadEnded(back, forward);
    }
    auto m = model.lock();
    if (!m) return;
    m->syncActiveState();
    if (auto u = url ? Url::parse(*url) : std::nullopt) m->pageFinished().emit(u->decodedPath());
  }
  // Answers every waiting call now, each as `answer` says for what it asked.
  void answerWaiting() {
    auto waiting = std::exchange(unanswered, {});
    auto calls = std::exchange(unansweredCalls, {});
    for (size_t i = 0; i < waiting.size(); ++i)
      waiting[i](answer ? answer(calls[i].first, calls[i].second) : JsResult::success(std::string("{}")));
  }

  std::optional<std::string> currentURL() const override { return url; }
  bool canGoBack() const override { return back; }
  bool canGoForward() const override { return forward; }
  void loadURL(const Url& u, unsigned) override {
    loads.push_back(u.toString());
    url = u.toString();
    if (!holdLoads) return;
    held_ = true;
    if (auto t = tab.lock()) t->intendedURL = u;
  }
  void load(const std::string& path) override {
    if (auto u = urlForServicePath(AppConfig::homeURL(defaults_), path)) loadURL(*u, 60);
  }
  void stopLoading() override {}
  void goBack() override { ++backCount; }
  void goForward() override { ++forwardCount; }
  void reload() override { ++reloadCount; }
  bool isInWindow() const override { return inWindow; }
  void focus() override { ++focusCount; }
  void teardown() override { tornDown = true; }
  void callAsyncFunction(const std::string& body, const nlohmann::json& args,
                         std::function<void(JsResult)> done) override {
    calledBodies.push_back(body);
    if (held_) {
      done(JsResult::success(std::string("__ELSEWHERE__")));
      return;
    }
    if (silent) {
      unanswered.push_back(std::move(done));
      unansweredCalls.emplace_back(body, args);
      return;
    }
    done(answer ? answer(body, args) : JsResult::success(std::string("{}")));
  }

 private:
  const UserDefaults& defaults_;
  bool held_ = false;
};

// Makes fake pages and remembers them, newest last; holds what a test model keeps
// beside its pages: the defaults (a temporary home's), a worker, a clock the test may
// set and an audit log in the data folder.
struct FakePages {
  explicit FakePages(UserDefaults& d) : defaults(d) {}

  UserDefaults& defaults;
  WorkerPool workers{1};
  SettableClock clock;
  AuditLog audit{AuditLog::defaultFile(), clock};
  std::vector<std::shared_ptr<FakeWebPage>> made;
  std::function<void(FakeWebPage&)> configure;
  // Pages made while set hold their loads (FakeWebPage::holdLoads).
  bool holdLoads = false;

  // A model over these pages, the defaults and the audit log.
  std::shared_ptr<BrowserModel> model(WebStore* store = nullptr, AppMode mode = AppMode::normal) {
    return BrowserModel::create(factory(), services(), store, mode);
  }
  BrowserModel::Services services() { return {defaults, audit, workers, clock}; }
  PageFactory factory() {
    return [this](const std::shared_ptr<BrowserModel>& m, const std::shared_ptr<BrowserTab>& t) {
      auto p = std::make_shared<FakeWebPage>(defaults);
      p->model = m;
      p->tab = t;
      p->holdLoads = holdLoads;
      if (configure) configure(*p);
      made.push_back(p);
      return p;
    };
  }
};

// A model on https://example.com with fake pages and no saved tabs or recents: it
// starts with the dashboard tab alone.
inline std::shared_ptr<BrowserModel> freshFakeModel(FakePages& pages) {
  pages.defaults.set("serverURL", "https://example.com");
  pages.defaults.remove("session.tabs.v1");
  pages.defaults.remove("recents.v1");
  return pages.model();
}

inline FakeWebPage* fakeOf(const std::shared_ptr<BrowserTab>& t) {
  return t ? dynamic_cast<FakeWebPage*>(t->webView()) : nullptr;
}

}  // namespace quorvel::test
