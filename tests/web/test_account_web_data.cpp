// Each account's pages see only their own web data. Three users of one firm on one
// profile, the data kept on disk as the client keeps it: the first account's page
// writes local storage, an IndexedDB record, a script cookie and a privately cached
// reply; after each kind of change (the same cookie naming another user, a sign-in
// inside the page, 切换账号 and a sign-in on the sign-in page) the next account's page
// reads none of it, and the first account finds its own again when it comes back.
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "NamedUsers.h"
#include "ServiceTabFixture.h"
#include "TestHelpers.h"
#include "core/AccountOwner.h"
#include "core/ServiceReads.h"
#include "web/WebEngine.h"

namespace quorvel::test {
namespace {

constexpr const char* kFirm = "墨衡律师事务所";

// Writes what a page of account `mark` keeps: its returned text is the private reply.
constexpr const char* kWriteScript = R"(
  localStorage.setItem('mark', mark);
  await new Promise((ok, fail) => {
    const open = indexedDB.open('acct', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('s');
    open.onerror = () => fail(open.error);
    open.onsuccess = () => {
      const t = open.result.transaction('s', 'readwrite');
      t.objectStore('s').put(mark, 'mark');
      t.oncomplete = () => { open.result.close(); ok(); };
      t.onerror = () => fail(t.error);
    };
  });
  document.cookie = 'jsck_' + mark + '=1; path=/; max-age=86400';
  return await (await fetch('/private-note')).text();
)";

// What a page finds of any account's keeping.
constexpr const char* kReadScript = R"(
  const record = await new Promise((ok) => {
    const open = indexedDB.open('acct', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('s');
    open.onerror = () => ok('error');
    open.onsuccess = () => {
      const get = open.result.transaction('s', 'readonly').objectStore('s').get('mark');
      get.onsuccess = () => { open.result.close(); ok(get.result ?? ''); };
      get.onerror = () => ok('error');
    };
  });
  const note = await (await fetch('/private-note')).text();
  return JSON.stringify({local: localStorage.getItem('mark') ?? '', record, cookies: document.cookie, note});
)";

struct Found {
  std::string local, record, cookies, note;
};

class AccountWebDataTest : public ServiceTabFixture {
 protected:
  void SetUp() override {
    ServiceTabFixture::SetUp();
    // Web data on disk, as the client keeps it: an account that comes back finds it.
    services.reset();
    AppServices::Options o;
    o.mode = AppMode::test;
    o.parts = parts;
    o.parts.defaults = &defaults;
    services = std::make_unique<AppServices>(o);
    named.install(service);
    // A private reply the engine may keep in its cache for an hour.
    service.setRoute("/private-note", [this](const RecordedRequest&) {
      Reply reply = Reply::text("note-" + std::to_string(++notes));
      reply.headers.emplace_back("Cache-Control", "private, max-age=3600");
      return reply;
    });
  }

  static std::string key(const std::string& user) { return std::string(kFirm) + ":" + user; }

  // The active tab once `user` is the known account and its page has loaded.
  WebHarness& pageOf(const std::string& user, const std::string& path = "/dashboard") {
    EXPECT_TRUE(waitUntil([&] { return model->accountOwner().current->key == key(user); }, 15000)) << user;
    auto tab = model->activeTab();
    EXPECT_TRUE(tab && waitLoaded(tab, path)) << user;
    return show(tab);
  }

  Found read(WebHarness& page) {
    auto found = nlohmann::json::parse(page.evalText(kReadScript), nullptr, false);
    if (!found.is_object()) return {"?", "?", "?", "?"};
    return {found.value("local", ""), found.value("record", ""), found.value("cookies", ""), found.value("note", "")};
  }

  // The next account's page finds nothing of `last`'s keeping, and its requests carry
  // none of it.
  void findsNothingOf(const std::string& last, WebHarness& page, const std::string& lastNote) {
    const size_t asked = service.requestsTo("/private-note").size();
    Found f = read(page);
    EXPECT_EQ(f.local, "");
    EXPECT_EQ(f.record, "");
    EXPECT_EQ(f.cookies.find("jsck_" + last), std::string::npos) << f.cookies;
    EXPECT_NE(f.note, lastNote) << "the last account's cached reply";
    auto requests = service.requestsTo("/private-note");
    ASSERT_EQ(requests.size(), asked + 1) << "answered from the last account's cache";
    EXPECT_FALSE(requests.back().cookie("jsck_" + last));
    // Native requests read the current account's cookies.
    auto cookies = runToEnd(services->webEngine().cookies(), 10000);
    ASSERT_TRUE(cookies->value);
    for (auto& c : *cookies->value) EXPECT_NE(c.name, "jsck_" + last);
  }

  std::string write(WebHarness& page, const std::string& mark) {
    std::string note = page.evalText(kWriteScript, {{"mark", mark}});
    EXPECT_EQ(note.rfind("note-", 0), 0u) << note;
    return note;
  }

  // Signs in inside the active page as `user`, then lets the client ask who it is.
  void signInInPage(WebHarness& page, const std::string& user) {
    page.evalText("await fetch('/login', {method: 'POST', body: new URLSearchParams({username: user, password: 'x'})});"
                  "return '';",
                  {{"user", user}});
    model->reads().refreshBadges();
  }

  NamedUsers named;
  std::map<std::string, std::string>& users = named.users;
  int notes = 0;
};

TEST_F(AccountWebDataTest, EachChangeStartsTheNextAccountOnItsOwnWebDataAndTheFirstFindsItsOwnOnReturn) {
  const std::string first = service.issueSession();
  users[first] = "张律师";
  ASSERT_TRUE(addWebCookie(*services, TestService::kSessionCookie, first, "127.0.0.1", 5000, true));
  model = services->browser();
  model->reads().refreshBadges();
  WebHarness& zhang = pageOf("张律师");
  const std::string zhangNote = write(zhang, "A");

  // The same cookie comes to name 李律师.
  users[first] = "李律师";
  model->reads().refreshBadges();
  WebHarness& li = pageOf("李律师");
  findsNothingOf("A", li, zhangNote);
  const std::string liNote = write(li, "B");

  // 王律师 signs in inside 李律师's page.
  signInInPage(li, "王律师");
  WebHarness& wang = pageOf("王律师");
  findsNothingOf("B", wang, liNote);
  write(wang, "C");

  // 切换账号 (keeping the case volume), and 张律师 signs in on the sign-in page.
  model->logout();
  ASSERT_TRUE(waitUntil([&] { return model->accountOwner().current->phase == AccountNow::Phase::signedOut; }, 10000));
  ASSERT_TRUE(waitLoaded(model->activeTab(), "/login"));
  WebHarness& signInPage = show(model->activeTab());
  EXPECT_EQ(read(signInPage).local, "");
  signInInPage(signInPage, "张律师");
  // The sign-in page leads on to the workspace, whose page names the account.
  model->loadInActive("/dashboard");
  ASSERT_TRUE(waitLoaded(model->activeTab(), "/dashboard"));
  model->reads().refreshBadges();
  WebHarness& back = pageOf("张律师");
  Found own = read(back);
  EXPECT_EQ(own.local, "A");
  EXPECT_EQ(own.record, "A");
  EXPECT_NE(own.cookies.find("jsck_A=1"), std::string::npos) << own.cookies;
  EXPECT_EQ(own.cookies.find("jsck_C"), std::string::npos) << own.cookies;
}

}  // namespace
}  // namespace quorvel::test
