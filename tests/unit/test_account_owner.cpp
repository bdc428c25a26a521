// The one owner of the signed-in account: a reply naming another user, the sign-in
// page and a sign-out are account changes; the last account's session ends before the
// change is announced and before anything of the next account is published.
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "TestHelpers.h"
#include "base/GLibPtr.h"
#include "core/AccountOwner.h"
#include "core/AccountSlot.h"
#include "core/BrowserModel.h"
#include "fakes/FakeWebPage.h"
#include "platform/UserDefaults.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

constexpr const char* kZhang = R"({"overdue":3,"today":2,"user":"张律师","firm":"墨衡律师事务所"})";
constexpr const char* kLi = R"({"overdue":1,"user":"李律师","firm":"墨衡律师事务所"})";

class AccountOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home.defaults().set("serverURL", "https://example.com");
    home.defaults().remove("session.tabs.v1");
    home.defaults().remove("recents.v1");
    model = pages.model();
  }
  void TearDown() override {
    model.reset();
    drainMainLoop();
  }

  // The service answers for the account of `text` in every page, also the pages of
  // tabs made later.
  void badgeReply(const std::string& text) {
    auto answer = [text](const std::string&, const nlohmann::json& args) {
      if (args.value("target", "") == "/api/my_deadlines")
        return JsResult::success(std::string(R"({"overdue":[{"content":"华盛案二审"}],"today":[],"soon":[],"verify":[],"hearings":[]})"));
      return JsResult::success(text);
    };
    pages.configure = [answer](FakeWebPage& p) { p.answer = answer; };
    for (auto& p : pages.made) p->answer = answer;
    model->reads().refreshBadges();
    drainMainLoop();
  }
  std::vector<std::string> tabPaths() const {
    std::vector<std::string> out;
    for (auto& t : model->tabs().get()) out.push_back(t->currentPath.get());
    return out;
  }

  // 张律师 signed in, with something in each of the account's fields.
  void zhangWithEverything() {
    badgeReply(kZhang);
    ASSERT_EQ(model->account().badges->user, "张律师");
    model->reads().fetchDeadlines();
    drainMainLoop();
    model->account().setNavItems({NavItem{"财务看板", "chart", "/finance_dashboard"}, NavItem{"案件", "f", "/cases"}});
    model->account().markForbidden("/finance_dashboard");
    model->account().rememberProceeding(88, "华盛案二审");
    ASSERT_TRUE(runToEnd(model->reads().fetchNodesCached(true))->value);
    ASSERT_FALSE(model->account().deadlines->empty());
    ASSERT_FALSE(model->account().forbiddenPaths->empty());
    ASSERT_FALSE(model->account().recents->empty());
  }

  TempHome home;
  FakePages pages{home.defaults()};
  std::shared_ptr<BrowserModel> model;
};

}  // namespace

TEST(AccountKey, OneKeyOfABadgeReply) {
  BadgeCounts b;
  EXPECT_FALSE(accountKey(b)) << "not loaded";
  b.loaded = true;
  b.firm = "墨衡律师事务所";
  b.user = "张律师";
  EXPECT_EQ(accountKey(b), "墨衡律师事务所:张律师");
  b.loginRequired = true;
  EXPECT_FALSE(accountKey(b));
}

TEST_F(AccountOwnerTest, AReplyNamingAnotherUserEmptiesEveryHolderBeforeTheNextAccountShows) {
  zhangWithEverything();
  model->newTab("/proceeding/88/detail", "华盛案二审");
  AccountOwner& owner = model->accountOwner();
  EXPECT_EQ(owner.current->phase, AccountNow::Phase::signedIn);
  EXPECT_EQ(owner.known(), "墨衡律师事务所:张律师");

  std::vector<AccountChange> changes;
  // What anyone told of the change finds of the last account.
  std::vector<std::string> heldAtChange;
  std::string userAtChange = "-";
  std::vector<std::string> pathsAtChange;
  int signedOut = 0;
  ScopedConnection heard(owner.changed().connect([&](const AccountChange& c) {
    changes.push_back(c);
    AccountState& a = model->account();
    if (!a.recents->empty()) heldAtChange.push_back("recents");
    if (!a.deadlines->empty()) heldAtChange.push_back("deadlines");
    if (!a.forbiddenPaths->empty()) heldAtChange.push_back("forbidden");
    if (!a.navItems->empty()) heldAtChange.push_back("nav");
    if (a.cachedNodes()) heldAtChange.push_back("nodes");
    if (!RecentStore::load(home.defaults()).empty()) heldAtChange.push_back("recents file");
    userAtChange = a.badges->user;
    pathsAtChange = tabPaths();
    EXPECT_EQ(owner.current->key, "墨衡律师事务所:张律师") << "the next account is published after";
  }));
  ScopedConnection left(model->account().signedOut().connect([&] { ++signedOut; }));

  // The same cookie now answers for 李律师.
  badgeReply(kLi);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].last, "墨衡律师事务所:张律师");
  EXPECT_EQ(changes[0].next, "墨衡律师事务所:李律师");
  EXPECT_TRUE(heldAtChange.empty()) << ::testing::PrintToString(heldAtChange);
  EXPECT_EQ(userAtChange, "");
  // The tabs left the last account's pages before the next account was announced.
  EXPECT_EQ(pathsAtChange, std::vector<std::string>{"/dashboard"});
  EXPECT_EQ(signedOut, 1) << "the models outside forget the last account too";
  EXPECT_EQ(model->account().badges->user, "李律师");
  EXPECT_EQ(owner.current.get(), (AccountNow{AccountNow::Phase::signedIn, "墨衡律师事务所:李律师"}));
  EXPECT_TRUE(model->account().recents->empty());
  EXPECT_TRUE(RecentStore::load(home.defaults()).empty());
  EXPECT_TRUE(model->account().forbiddenPaths->empty());
  EXPECT_TRUE(model->account().deadlines->empty());
  EXPECT_FALSE(model->account().cachedNodes());

  // The same account again is no change.
  badgeReply(kLi);
  EXPECT_EQ(changes.size(), 1u);
}

TEST_F(AccountOwnerTest, TheSignInPageForgetsForbiddenPagesAndSidebarEntries) {
  zhangWithEverything();
  std::vector<AccountChange> changes;
  ScopedConnection heard(model->accountOwner().changed().connect([&](const AccountChange& c) { changes.push_back(c); }));
  badgeReply("__LOGIN__");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].next, "");
  EXPECT_EQ(model->accountOwner().current->phase, AccountNow::Phase::signedOut);
  EXPECT_TRUE(model->account().forbiddenPaths->empty());
  EXPECT_TRUE(model->account().navItems->empty());
  EXPECT_TRUE(model->account().recents->empty());
  EXPECT_TRUE(RecentStore::load(home.defaults()).empty());
  EXPECT_FALSE(model->account().cachedNodes());

  // 李律师 signs in: 财务看板 is his to open.
  badgeReply(kLi);
  model->account().setNavItems({NavItem{"财务看板", "chart", "/finance_dashboard"}});
  ASSERT_EQ(model->account().visibleNavItems().size(), 1u);
}

TEST_F(AccountOwnerTest, TheAccountIsAskedForAtStartAndItsStoredDataGoWhenAnotherAnswers) {
  EXPECT_EQ(model->accountOwner().current->phase, AccountNow::Phase::asking);
  zhangWithEverything();
  model.reset();
  drainMainLoop();

  // After a restart 张律师's recents are there while the account is asked for.
  model = pages.model();
  AccountOwner& owner = model->accountOwner();
  EXPECT_EQ(owner.current->phase, AccountNow::Phase::asking);
  EXPECT_EQ(owner.known(), "墨衡律师事务所:张律师");
  ASSERT_FALSE(model->account().recents->empty());

  badgeReply(kLi);
  EXPECT_TRUE(model->account().recents->empty());
  EXPECT_TRUE(RecentStore::load(home.defaults()).empty());
  EXPECT_EQ(owner.known(), "墨衡律师事务所:李律师");
}

// What a change sets off may learn the account once more: the same account again (a
// reply of the next account while the last one's pages go) ends in that one change.
TEST(AccountOwnerAlone, TheNextAccountLearnedAgainWhileItsChangeIsMadeIsThatOneChange) {
  TempHome home;
  AccountOwner owner(home.defaults());
  owner.signedInAs("所:张律师");
  std::vector<AccountChange> changes;
  std::vector<AccountNow> published;
  ScopedConnection heard(owner.changed().connect([&](const AccountChange& c) { changes.push_back(c); }));
  ScopedConnection told(owner.current.changed().connect([&] { published.push_back(owner.current.get()); }));
  ScopedConnection leaving(owner.leaving().connect([&](const AccountChange&) { owner.signedInAs("所:李律师"); }));
  owner.signedInAs("所:李律师");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].next, "所:李律师");
  EXPECT_EQ(owner.session().key(), "所:李律师");
  ASSERT_FALSE(published.empty());
  EXPECT_EQ(published.back(), (AccountNow{AccountNow::Phase::signedIn, "所:李律师"}));

  // Signed out, the account is asked for anew while its change is announced: asking is
  // what is published, with no second change.
  leaving = ScopedConnection();
  heard = ScopedConnection(owner.changed().connect([&](const AccountChange& c) {
    changes.push_back(c);
    owner.forget();
  }));
  owner.signedOut();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(owner.current.get(), (AccountNow{AccountNow::Phase::asking, {}}));
}

// Another account learned while a change is made is a change of its own, made after it:
// its last session is the one the first change made, and what is published is where it
// ends.
TEST(AccountOwnerAlone, AnotherAccountLearnedWhileAChangeIsMadeIsAChangeOfItsOwnAfterIt) {
  TempHome home;
  std::vector<std::string> made;
  AccountOwner owner(home.defaults(), [&](const std::string& key, bool) {
    made.push_back(key);
    return std::make_unique<AccountSession>(key);
  });
  owner.signedInAs("所:张律师");
  std::vector<AccountChange> changes;
  std::vector<std::string> leftSessions;
  ScopedConnection leaving(
      owner.leaving().connect([&](const AccountChange&) { leftSessions.push_back(owner.session().key()); }));
  ScopedConnection heard(owner.changed().connect([&](const AccountChange& c) {
    changes.push_back(c);
    if (changes.size() == 1) owner.signedOut();
  }));
  made.clear();
  owner.signedInAs("所:李律师");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].last, "所:张律师");
  EXPECT_EQ(changes[0].next, "所:李律师");
  EXPECT_EQ(changes[1].last, "所:李律师");
  EXPECT_EQ(changes[1].next, "");
  EXPECT_EQ(leftSessions, (std::vector<std::string>{"所:张律师", "所:李律师"}));
  EXPECT_EQ(made, (std::vector<std::string>{"所:李律师", ""}));
  EXPECT_EQ(owner.known(), "");
  EXPECT_EQ(owner.current.get(), (AccountNow{AccountNow::Phase::signedOut, {}}));
}

std::vector<std::string>* sessionEvents = nullptr;

// What one account's replies brought, kept in its session.
struct KeptOfAccount {
  explicit KeptOfAccount(const std::string& key) : key(key) {}
  ~KeptOfAccount() {
    if (sessionEvents) sessionEvents->push_back("part of " + key + " gone");
  }
  std::string key;
  std::string reply;
};

Task<void> replyInto(AccountSession& session, std::function<void(std::string)>* answer) {
  std::string reply = co_await CallbackAwaiter<std::string>([answer](auto resolve) { *answer = std::move(resolve); });
  session.part<KeptOfAccount>().reply = reply;
  sessionEvents->push_back("reply kept in " + session.key());
}

// An account's session goes at its change, its work ended and its parts destroyed,
// before the next account's is made and before anyone hears of the change; a reply of
// its work that comes after the change is kept nowhere, and the next session starts
// with nothing. The same account signing in again gets a session of its own, empty.
TEST(AccountOwnerAlone, EachAccountsSessionGoesWithItsWorkAndPartsBeforeTheNextIsMade) {
  TempHome home;
  std::vector<std::string> events;
  sessionEvents = &events;
  AccountOwner owner(home.defaults(), [&](const std::string& key, bool atStart) {
    events.push_back("made " + key + (atStart ? " at start" : ""));
    return std::make_unique<AccountSession>(key);
  });
  owner.signedInAs("所:张律师");
  ASSERT_EQ(owner.session().key(), "所:张律师");
  owner.session().part<KeptOfAccount>().reply = "张律师的合同";
  std::function<void(std::string)> answer;
  owner.session().spawn(replyInto(owner.session(), &answer));
  ASSERT_TRUE(answer);

  ScopedConnection leaving(owner.leaving().connect([&](const AccountChange&) {
    events.push_back("leaving, session of " + owner.session().key());
  }));
  ScopedConnection changed(owner.changed().connect([&](const AccountChange&) {
    events.push_back("changed, session of " + owner.session().key() + " holding " +
                     std::to_string(owner.session().partCount()) + " parts");
  }));
  events.clear();
  owner.signedInAs("所:李律师");
  EXPECT_EQ(events, (std::vector<std::string>{"leaving, session of 所:张律师", "part of 所:张律师 gone",
                                              "made 所:李律师", "changed, session of 所:李律师 holding 0 parts"}));

  // The last account's reply arrives after the change.
  events.clear();
  answer("张律师的回复");
  drainMainLoop();
  EXPECT_EQ(events, std::vector<std::string>{});
  EXPECT_EQ(owner.session().part<KeptOfAccount>().reply, "");

  owner.signedInAs("所:张律师");
  EXPECT_EQ(owner.session().part<KeptOfAccount>().reply, "");
  // One part of a kind in a session.
  owner.session().part<KeptOfAccount>().reply = "x";
  EXPECT_EQ(owner.session().part<KeptOfAccount>().reply, "x");
  EXPECT_EQ(owner.session().partCount(), 1u);
  sessionEvents = nullptr;
}

// The sign-in page opened in a tab while signed in signs the account out; named again
// (a sign-in page that signs in by itself, a single sign-on), the account gets its own
// tabs back without that page, which would sign it out once more, and again.
TEST_F(AccountOwnerTest, TheSignInPageIsNotKeptAmongTheAccountsOwnTabs) {
  badgeReply(kZhang);
  model->newTab("/proceeding/88/detail", "华盛案二审");
  model->newTab("/login?manual=1", "系统登录");
  badgeReply("__LOGIN__");
  ASSERT_EQ(tabPaths(), std::vector<std::string>{"/login"});
  badgeReply(kZhang);
  EXPECT_EQ(tabPaths(), (std::vector<std::string>{"/dashboard", "/proceeding/88/detail"}));
  EXPECT_EQ(model->activeTab()->currentPath.get(), "/proceeding/88/detail");
  EXPECT_EQ(model->account().badges->user, "张律师");
}

// A tab set an older client kept with a sign-in page in it comes back without it.
TEST_F(AccountOwnerTest, AKeptSignInPageIsNotBroughtBackWithTheAccount) {
  home.defaults().set("session.tabs.v1.accounts",
                      nlohmann::json{{"墨衡律师事务所:张律师",
                                      {{"tabs", {{{"url", "https://example.com/cases"}, {"title", "全局案件中心"}},
                                                 {{"url", "https://example.com/login?manual=1"}, {"title", "登录"}}}},
                                       {"active", 1}}}});
  badgeReply(kZhang);
  EXPECT_EQ(tabPaths(), std::vector<std::string>{"/cases"});
}

TEST_F(AccountOwnerTest, AtAnAccountChangeEveryTabLeavesItsPageAndEachAccountGetsItsOwnTabsBack) {
  badgeReply(kZhang);
  model->newTab("/proceeding/88/detail", "华盛案二审");
  auto zhangTabs = model->tabs().get();
  ASSERT_EQ(zhangTabs.size(), 2u);
  EXPECT_GT(model->accountOwner().session().partCount(), 0u);

  // The cookie now answers for 李律师: none of 张律师's tabs, pages or histories remain.
  badgeReply(kLi);
  EXPECT_EQ(tabPaths(), std::vector<std::string>{"/dashboard"});
  for (auto& t : zhangTabs) {
    EXPECT_FALSE(t->webView()) << t->title.get();
    EXPECT_FALSE(model->tabWithID(t->id()));
  }
  EXPECT_EQ(model->activeTab()->webView()->canGoBack(), false);
  auto saved = home.defaults().object("session.tabs.v1");
  ASSERT_TRUE(saved && saved->size() == 1u);
  EXPECT_EQ(saved->at(0).value("url", ""), "https://example.com/dashboard");

  // 李律师 works; then 张律师 signs in again and finds his own two tabs, 李律师's are kept for him.
  model->newTab("/cases", "全局案件中心");
  badgeReply(kZhang);
  EXPECT_EQ(tabPaths(), (std::vector<std::string>{"/dashboard", "/proceeding/88/detail"}));
  EXPECT_EQ(model->activeTab()->currentPath.get(), "/proceeding/88/detail");
  badgeReply(kLi);
  EXPECT_EQ(tabPaths(), (std::vector<std::string>{"/dashboard", "/cases"}));

  // Signing out: the one tab left loads the sign-in page only (no page of the account
  // under the old cookie first).
  auto before = model->tabs().get();
  model->logout();
  drainMainLoop();
  ASSERT_EQ(model->tabs()->size(), 1u);
  EXPECT_EQ(fakeOf(model->activeTab())->loads, std::vector<std::string>{"https://example.com/login"});
  for (auto& t : before) EXPECT_FALSE(t->webView());
}

// At a restart the kept tabs are the last account's: none of their titles shows while
// the account is being confirmed. The same account confirmed gets them back; another
// account leaves them kept, under their own titles, for the one they belong to.
TEST_F(AccountOwnerTest, KeptTabTitlesShowOnlyOnceTheirAccountIsConfirmed) {
  const std::string zhangTitle = "华盛案二审 - 程序详情";
  badgeReply(kZhang);
  model->newTab("/proceeding/88/detail", zhangTitle);
  model->saveSession();
  auto titles = [&] {
    std::vector<std::string> out;
    for (auto& t : model->tabs().get()) out.push_back(t->title.get());
    return out;
  };
  auto restart = [&] {
    model.reset();
    drainMainLoop();
    model = pages.model();
    ASSERT_EQ(model->accountOwner().current->phase, AccountNow::Phase::asking);
    ASSERT_EQ(model->tabs()->size(), 2u);
    for (const auto& title : titles()) EXPECT_NE(title, zhangTitle);
  };

  ASSERT_NO_FATAL_FAILURE(restart());
  badgeReply(kZhang);
  EXPECT_EQ(titles().back(), zhangTitle);

  // The kept cookie now names 李律师.
  ASSERT_NO_FATAL_FAILURE(restart());
  model->saveSession();
  badgeReply(kLi);
  for (const auto& title : titles()) EXPECT_NE(title, zhangTitle);
  auto kept = home.defaults().object("session.tabs.v1.accounts");
  ASSERT_TRUE(kept && kept->contains("墨衡律师事务所:张律师"));
  const auto& tabs = (*kept)["墨衡律师事务所:张律师"]["tabs"];
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(tabs.at(1).value("title", ""), zhangTitle);
}

// Whether a key is another account is the owner's one decision, read by the calendar
// feed, the reminder write-back and the edit check: while the change is announced the
// next account is already the one signed in (work of the last one stops there), and
// no account signed in is no other account.
TEST_F(AccountOwnerTest, TheOwnerAloneDecidesWhetherAKeyIsAnotherAccount) {
  const std::string zhang = "墨衡律师事务所:张律师", li = "墨衡律师事务所:李律师";
  AccountOwner& owner = model->accountOwner();
  EXPECT_FALSE(owner.signedIn());
  EXPECT_FALSE(owner.isAnother(li)) << "while asking";
  badgeReply(kZhang);
  EXPECT_TRUE(owner.isCurrent(zhang));
  EXPECT_TRUE(owner.isAnother(li));
  EXPECT_FALSE(owner.isAnother(""));

  std::optional<std::string> signedInMeanwhile;
  bool zhangAnotherMeanwhile = false;
  ScopedConnection probe(owner.changed().connect([&](const AccountChange&) {
    signedInMeanwhile = owner.signedIn();
    zhangAnotherMeanwhile = owner.isAnother(zhang);
  }));
  badgeReply(kLi);
  EXPECT_EQ(signedInMeanwhile, li);
  EXPECT_TRUE(zhangAnotherMeanwhile);
  EXPECT_TRUE(owner.isCurrent(li));

  model->logout();
  drainMainLoop();
  EXPECT_FALSE(owner.signedIn());
  EXPECT_FALSE(owner.isCurrent(li));
  EXPECT_FALSE(owner.isAnother(zhang));
}

namespace {
struct FieldOwner {
  explicit FieldOwner(AccountOwner& owner) : items(owner) {}
  SessionPublished<std::vector<std::string>, FieldOwner> items;
  void set(std::vector<std::string> v) { items.set(std::move(v)); }
};
}  // namespace

// What came in under no account passes to the first account within the change, its
// observers never seeing it go (a window observing it is not rebuilt twice); another
// account reads empty, told once, and gets none of it back.
TEST(AccountOwnerAlone, AFieldOfTheSessionPassesFromNoAccountUnseenAndIsTheLastAccountsAlone) {
  TempHome home;
  AccountOwner owner(home.defaults());
  FieldOwner field(owner);
  std::vector<std::vector<std::string>> seen;
  ScopedConnection told(field.items.changed().connect([&] { seen.push_back(field.items.get()); }));
  field.set({"财务看板"});
  seen.clear();

  owner.signedInAs("所:张律师");
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{}));
  EXPECT_EQ(field.items.get(), std::vector<std::string>{"财务看板"});

  owner.signedInAs("所:李律师");
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{}}));
  EXPECT_TRUE(field.items->empty());
  seen.clear();
  owner.signedInAs("所:张律师");
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{}));
  EXPECT_TRUE(field.items->empty());
}

// A slot that carries: what it kept under no account is the first account's, and whoever
// reads or writes it while that change is made finds it there, before or after the slot
// hears of the change. A slot that does not carry keeps nothing of no account.
TEST(AccountOwnerAlone, ASlotCarriesWhatCameInUnderNoAccountToTheFirstAccount) {
  TempHome home;
  AccountOwner owner(home.defaults());
  std::vector<std::string> readMeanwhile;
  std::optional<AccountSlot<std::string>> slot;
  // Heard before the slot hears of the change.
  ScopedConnection early(owner.changed().connect([&](const AccountChange&) { readMeanwhile.push_back(slot->get()); }));
  slot.emplace(&owner, Carry::toFirstAccount);
  AccountSlot<std::string> plain(&owner);
  ScopedConnection leaving(owner.leaving().connect([&](const AccountChange&) {
    readMeanwhile.push_back(slot->get());
    slot->get() += "，补充";
  }));
  ScopedConnection late(owner.changed().connect([&](const AccountChange&) { readMeanwhile.push_back(slot->get()); }));
  slot->get() = "待归档清单";
  plain.get() = "草稿";

  owner.signedInAs("所:张律师");
  EXPECT_EQ(slot->get(), "待归档清单，补充");
  EXPECT_EQ(readMeanwhile, (std::vector<std::string>{"待归档清单", "待归档清单，补充", "待归档清单，补充"}));
  EXPECT_EQ(plain.get(), "");
}

// Nothing passes from one account to another (nor back when the first returns), from an
// account to no account, or on to an account learned while the first change was made.
TEST(AccountOwnerAlone, ASlotCarriesNothingOfAnAccount) {
  TempHome home;
  AccountOwner owner(home.defaults());
  AccountSlot<std::string> slot(&owner, Carry::toFirstAccount);
  owner.signedInAs("所:张律师");
  slot.get() = "张律师的目标";
  owner.signedInAs("所:李律师");
  EXPECT_EQ(slot.get(), "");
  slot.get() = "李律师的目标";
  owner.signedInAs("所:张律师");
  EXPECT_EQ(slot.get(), "");

  slot.get() = "张律师的目标";
  owner.signedOut();
  EXPECT_EQ(slot.get(), "");

  // Under no account again; the first account's change sets off another one before
  // anyone looked at the slot.
  slot.get() = "未登录时选的目标";
  std::optional<std::string> heldByLi;
  ScopedConnection changed(owner.changed().connect([&](const AccountChange& c) {
    if (c.next == "所:王律师") owner.signedInAs("所:李律师");
    else heldByLi = slot.get();
  }));
  owner.signedInAs("所:王律师");
  EXPECT_EQ(heldByLi, "");
  EXPECT_EQ(slot.get(), "");
}
