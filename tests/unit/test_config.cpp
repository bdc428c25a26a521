#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <chrono>
#include <thread>
#include <mutex>
#include <condition_variable>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "base/MainQueue.h"
#include "TestHelpers.h"
#include "ChildProcess.h"
#include "app/LaunchSequence.h"
#include "fakes/FakeDialogs.h"
#include "base/ErrorDomains.h"
#include "base/Log.h"
#include "core/AppConfig.h"
#include "core/NavItem.h"
#include "core/RendererChoice.h"
#include "platform/UserDefaults.h"

using namespace quorvel;

// navSymbol: exact paths, prefixes and the fallback.
namespace {
struct SymbolCase {
  const char* path;
  const char* symbol;
};
constexpr SymbolCase kSymbolCases[] = {
    {"/dashboard", "square.grid.2x2"},
    {"/cases", "folder.fill"},
    {"/cases/12", "doc"},  // only the exact path is the case centre
    {"/admin/console/usersX", "person.2"},
    {"/admin/console", "chart.bar"},
    {"/admin/console/audit/9", "doc.plaintext"},
    {"/proceeding/88", "folder"},
    {"/platform/x", "slider.horizontal.3"},
    {"/Dashboard", "doc"},  // case-sensitive
    {"/dashboard?x=1", "doc"},
    {"", "doc"},
};
}  // namespace

TEST(NavSymbol, ExactPathsPrefixesAndFallback) {
  for (const auto& c : kSymbolCases) {
    SCOPED_TRACE(::testing::PrintToString(c.path));
    EXPECT_EQ(navSymbol(c.path), c.symbol);
  }
}

// roleName: trims and lower-cases known codes only.
namespace {
struct RoleCase {
  const char* code;
  const char* name;
};
constexpr RoleCase kRoleCases[] = {
    {"  LaWyEr\t", "律师"},
    {"platform_admin", "平台管理员"},
    {"admin", "平台管理员"},
    {"   ", ""},
    {"partner ", "partner "},
    {"lawyer\n", "lawyer\n"},  // newlines are not trimmed
};
}  // namespace

TEST(RoleName, TrimsAndLowerCasesKnownCodesOnly) {
  for (const auto& c : kRoleCases) {
    SCOPED_TRACE(::testing::PrintToString(c.code));
    EXPECT_EQ(roleName(c.code), c.name);
  }
}

TEST(DefaultSideItems, ElevenEntriesInOrderWithTheirSymbols) {
  const auto& items = defaultSideItems();
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(items.front(), (NavItem{"个人工作台", "square.grid.2x2", "/dashboard"}));
  EXPECT_EQ(items[3].path, "/cases");
  EXPECT_EQ(items[7].title, "缓存管理");
  EXPECT_EQ(items.back(), (NavItem{"系统教程", "book", "/tutorial"}));
  for (auto& i : items) EXPECT_EQ(i.symbol, navSymbol(i.path));
}

TEST(ServerURL, TrimsStoredValueAndFallsBack) {
  test::TempHome home;
  EXPECT_EQ(AppConfig::serverURL(home.defaults()), AppConfig::kDefaultServerURL);
  home.defaults().set("serverURL", "  https://law.example.com/ \n");
  EXPECT_EQ(AppConfig::serverURL(home.defaults()), "https://law.example.com/");  // trailing slash stays
  EXPECT_EQ(AppConfig::homeURL(home.defaults()).host, "law.example.com");

  AppConfig::setServerURL(home.defaults(), "   ");
  EXPECT_EQ(home.defaults().string("serverURL"), std::string(AppConfig::kDefaultServerURL));

  home.defaults().set("serverURL", "not a url");
  EXPECT_EQ(AppConfig::serverURL(home.defaults()), "not a url");
  EXPECT_EQ(AppConfig::homeURL(home.defaults()).toString(), AppConfig::kDefaultServerURL);

  home.defaults().set("serverURL", 42);  // wrong type counts as absent
  EXPECT_EQ(AppConfig::serverURL(home.defaults()), AppConfig::kDefaultServerURL);
}

TEST(ServerURLValidation, AcceptsHttpAndHttpsWithAHostInNormalisedForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://app.quorvel.cn", "https://app.quorvel.cn"},
      {"  https://law.example.com/ \n", "https://law.example.com/"},
      {"\thttp://127.0.0.1:40809\r\n", "http://127.0.0.1:40809"},
      {"HTTPS://Law.Example.com:8443/base/", "https://Law.Example.com:8443/base/"},  // host case kept
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"https://律所.cn/", "https://xn--g4t33d.cn/"},
      {"http://localhost", "http://localhost"},
      {"http://intranet_host.corp.", "http://intranet_host.corp."},
      {"https://law.example.com/?tenant=7", "https://law.example.com/?tenant=7"},
  };
  for (const auto& [input, expected] : cases) {
    auto valid = AppConfig::validServerURL(input);
    ASSERT_TRUE(valid) << input;
    EXPECT_EQ(*valid, expected) << input;
    // What is saved reads back as the same address.
    EXPECT_EQ(AppConfig::validServerURL(*valid), valid) << input;
  }
}

TEST(ServerURLValidation, RefusesWhatCannotReachAService) {
  const std::vector<std::string> cases = {
      "",
      "   \n",
      "ht!tp://x",
      "javascript:alert(1)",
      "data:text/html,<b>x</b>",
      "about:blank",
      "file:///etc/passwd",
      "ftp://x",
      "ws://law.example.com",
      "example.com",
      "law.example.com:8080",
      "//law.example.com",
      "http://",
      "https:///dashboard",
      "http:law.example.com",
      "http://:8080/",
      "http://@/",
      "https://user:secret@law.example.com",
      "https://law.example.com:0",
      "https://law.example.com:99999",
      "http://exa mple.com",
      "http://law\nexample.com",
      "http://a<b>.com",
      "http://law.example.com%00.evil.org",
      "http://..",
      "http://.law.example.com",
      "http://law..example.com",
      "http://[::1::2]/",
      "http://[fe80::1%25eth0]/",
      // Numbers that no IPv4 address can be.
      "http://256.1.1.1/",
      "http://1.2.3.4.5",
      "http://0x100000000:8080",
      "http://10.09.0.1",
  };
  for (const auto& input : cases) EXPECT_EQ(AppConfig::validServerURL(input), std::nullopt) << input;
}

TEST(ServerURLValidation, UnusableStoredAddressFallsBackWithOneLogLine) {
  test::TempHome home;
  std::vector<std::string> lines;
  setLogSink([&](const std::string& line) { lines.push_back(line); });

  home.defaults().set("serverURL", "https://law.example.com:8443");
  EXPECT_EQ(AppConfig::homeURL(home.defaults()).toString(), "https://law.example.com:8443");
  EXPECT_TRUE(lines.empty());

  for (const char* stored : {"ftp://files.example.com", "javascript:alert(1)"}) {
    home.defaults().set("serverURL", stored);
    EXPECT_EQ(AppConfig::homeURL(home.defaults()).toString(), AppConfig::kDefaultServerURL) << stored;
    EXPECT_EQ(AppConfig::homeURL(home.defaults()).toString(), AppConfig::kDefaultServerURL) << stored;
  }
  setLogSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "[Quorvel][SET] 已保存的服务器地址无效（ftp://files.example.com），改用默认地址 https://app.quorvel.cn");
  // The stored text stays as it was: it is the user's, and a later version may read it.
  EXPECT_EQ(home.defaults().string("serverURL"), std::string("javascript:alert(1)"));
}

TEST(UserAgent, SuffixesAreQueryEncoded) {
  auto ua = AppConfig::userAgentFor("ThinkPad X1 Carbon", "Li Si's PC");
  EXPECT_EQ(ua.rfind("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                     "Version/17.0 Safari/605.1.15 Quorvel/2.2.0",
                     0),
            0u);
  EXPECT_NE(ua.find(" QuorvelModel/ThinkPad%20X1%20Carbon QuorvelName/Li%20Si's%20PC"), std::string::npos);
  EXPECT_EQ(AppConfig::userAgentFor("", ""),
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
            "Version/17.0 Safari/605.1.15 Quorvel/2.2.0");
  EXPECT_NE(AppConfig::userAgentFor("", "律所-电脑").find("QuorvelName/%E5%BE%8B"), std::string::npos);
}

TEST(Folders, DataDirIsCreatedOnceAndStable) {
  test::TempHome home;
  auto a = AppConfig::dataDir();
  auto b = AppConfig::dataDir();
  EXPECT_EQ(a, b);
  EXPECT_TRUE(std::filesystem::is_directory(a));
  EXPECT_EQ(a.filename(), "Quorvel");
  EXPECT_EQ(AppConfig::downloadDir().filename(), "墨衡台");
  EXPECT_FALSE(std::filesystem::exists(AppConfig::mirrorDir()));  // made only when written into
}

// isServiceHost: the home host or a dot-separated subdomain of it, in any case.
namespace {
struct HostCase {
  const char* host;
  bool service;
};
constexpr HostCase kHostCases[] = {
    {"example.com", true},
    {"SUB.example.com", true},
    {"a.b.EXAMPLE.COM", true},
    {"badexample.com", false},
    {"example.com.evil.org", false},
    {"", false},
};
}  // namespace

TEST(ServiceHost, DotSuffixAndCaseInsensitive) {
  for (const auto& c : kHostCases) {
    SCOPED_TRACE(::testing::PrintToString(c.host));
    EXPECT_EQ(isServiceHost(c.host, "example.com"), c.service);
  }
}

TEST(ServiceOrigin, SchemeHostAndEffectivePortMustAllMatch) {
  auto home = *Url::parse("http://Example.com:8080/");
  auto origin = [&](const std::string& u) { return isServiceOrigin(*Url::parse(u), home); };
  EXPECT_TRUE(origin("http://example.com:8080/dashboard"));
  EXPECT_TRUE(origin("HTTP://EXAMPLE.com:8080/x?y#z"));
  // A subdomain is another origin.
  EXPECT_FALSE(origin("HTTP://sub.EXAMPLE.com:8080/x?y#z"));
  EXPECT_FALSE(origin("http://example.com:8081/dashboard"));
  EXPECT_FALSE(origin("http://example.com/dashboard"));
  EXPECT_FALSE(origin("https://example.com:8080/dashboard"));
  EXPECT_FALSE(origin("http://badexample.com:8080/"));
  EXPECT_FALSE(origin("data:text/html,x"));
  EXPECT_FALSE(origin("about:blank"));

  // Without a port, each scheme's default port counts.
  auto plain = *Url::parse("https://example.com");
  EXPECT_TRUE(isServiceOrigin(*Url::parse("https://example.com:443/a"), plain));
  EXPECT_FALSE(isServiceOrigin(*Url::parse("https://a.example.com/a"), plain));
  EXPECT_FALSE(isServiceOrigin(*Url::parse("https://example.com:8443/a"), plain));
  EXPECT_FALSE(isServiceOrigin(*Url::parse("http://example.com/a"), plain));
  EXPECT_TRUE(isServiceOrigin(*Url::parse("http://example.com/"), *Url::parse("http://example.com:80")));
}

// A damaged file is kept under a name of its own (also a second one found within the
// same second) and the start says so in an alert; the defaults stand in for it.
TEST(UserDefaultsFile, DamagedFileIsMovedAsideNotOverwrittenAndTheStartSaysSo) {
  test::TempHome home;
  test::FakeDialogs dialogs;
  auto file = home.configHome() / "Quorvel" / "defaults.json";
  std::filesystem::create_directories(file.parent_path());
  std::vector<std::filesystem::path> kept;
  for (const char* bytes : {"{ this is not json", "[1, 2]"}) {
    { std::ofstream(file) << bytes; }
    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.string("serverURL"));
    defaults.set("k", 1);
    auto damage = defaults.damage();
    ASSERT_TRUE(damage && damage->keptAs) << bytes;
    EXPECT_FALSE(damage->error);
    EXPECT_EQ(damage->file, file);
    kept.push_back(*damage->keptAs);
    EXPECT_EQ(test::readFile(*damage->keptAs), bytes);
    EXPECT_EQ(defaults.integer("k"), 1);
    defaults.flush();

    dialogs.shown.clear();
    reportDamagedSettings(defaults, dialogs, "https://law.example.cn");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "设置文件已损坏");
    EXPECT_EQ(dialogs.shown[0].text, "设置文件无法读取，已另存为：\n" + damage->keptAs->string() +
                                         "\n现在使用默认设置，服务器：https://law.example.cn。");
  }
  EXPECT_NE(kept[0], kept[1]);
  EXPECT_EQ(test::readFile(kept[0]), "{ this is not json") << "the first one kept";

  // The next start finds a sound file: nothing to say.
  UserDefaults sound(file);
  EXPECT_EQ(sound.integer("k"), 1);
  dialogs.shown.clear();
  reportDamagedSettings(sound, dialogs, "https://law.example.cn");
  EXPECT_TRUE(dialogs.shown.empty());
}

// Where the damaged file cannot be moved aside (here its kept name would be too long),
// nothing is written over it while the client runs, and the alert says that.
TEST(UserDefaultsFile, ADamagedFileThatCannotBeMovedIsNeverOverwritten) {
  test::TempHome home;
  test::FakeDialogs dialogs;
  auto file = home.root() / std::string(240, 'd');
  { std::ofstream(file) << "{ damaged"; }
  {
    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.string("serverURL"));
    defaults.set("k", 1);
    EXPECT_EQ(defaults.integer("k"), 1) << "the defaults still work in memory";
    defaults.flush();
    auto damage = defaults.damage();
    ASSERT_TRUE(damage);
    EXPECT_FALSE(damage->keptAs);
    ASSERT_TRUE(damage->error);
    EXPECT_EQ(damage->error->domain, errors::kFile);
    EXPECT_EQ(damage->error->code, ENAMETOOLONG);
    EXPECT_FALSE(damage->error->message.empty());
    reportDamagedSettings(defaults, dialogs, "https://law.example.cn");
  }
  drainMainLoop();
  EXPECT_EQ(test::readFile(file), "{ damaged");
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, "设置文件无法读取，也未能另存，已原样保留：\n" + file.string() +
                                       "\n本次使用默认设置（服务器：https://law.example.cn），设置不会保存。");
}

// A write of the settings file as the disk does it, watched: which thread it ran on,
// and held up on demand like an fsync behind another program's writes.
struct WatchedDisk {
  // A held write nobody lets go gives up after this long, so a store that waits for the
  // disk on the main thread fails its case instead of hanging it.
  static constexpr auto kGiveUp = std::chrono::seconds(30);

  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool failing = false;
  int failErrno = ENOSPC;  // what a failing write says
  int writes = 0;
  int onMainThread = 0;
  int waiting = 0;
  int gaveUp = 0;
  std::vector<std::string> snapshots;

  UserDefaults::FileWrite write() {
    return [this](const std::filesystem::path& file, const std::string& bytes) {
      std::unique_lock lock(mutex);
      ++writes;
      onMainThread += isMainThread() ? 1 : 0;
      ++waiting;
      changed.notify_all();
      if (!changed.wait_for(lock, kGiveUp, [&] { return !held; })) ++gaveUp;
      --waiting;
      snapshots.push_back(bytes);
      if (failing) {
        errno = failErrno;
        return false;
      }
      return writeFileAtomically(file, bytes);
    };
  }
  void hold(bool on) {
    std::lock_guard lock(mutex);
    held = on;
    changed.notify_all();
  }
  bool waitForWriteInProgress() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(test::scaledWait(5000)), [&] { return waiting > 0; });
  }
  int inProgress() {
    std::lock_guard lock(mutex);
    return waiting;
  }
  int count() {
    std::lock_guard lock(mutex);
    return writes;
  }

  // Lets every held write go when it ends, on every way out of a case: an ASSERT that
  // returns early must not leave the store's end waiting for the disk. Declare it
  // after the store, so it ends first.
  struct LetGoOnExit {
    WatchedDisk& disk;
    ~LetGoOnExit() { disk.hold(false); }
  };
};

// The log lines written from any thread while a case runs.
struct LoggedLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  test::ScopedLogSink sink{[this](const std::string& l) {
    std::lock_guard lock(mutex);
    lines.push_back(l);
  }};
  int count(const std::string& text) {
    std::lock_guard lock(mutex);
    return static_cast<int>(test::countContaining(lines, text));
  }
};

TEST(UserDefaultsFile, ABurstOfWritesReachesTheFileOnceAndOffTheMainThread) {
  test::TempHome home;
  WatchedDisk disk;
  UserDefaults d(home.root() / "cfg" / "defaults.json", disk.write());
  d.set("first", 0);
  drainMainLoop();
  d.flush();
  ASSERT_TRUE(std::filesystem::exists(d.file()));
  EXPECT_EQ(disk.count(), 1);
  auto inode = [&] {
    struct stat st {};
    ::stat(d.file().c_str(), &st);
    return st.st_ino;
  };
  auto before = inode();
  for (int i = 0; i < 200; ++i) d.set("k" + std::to_string(i), i);
  d.remove("first");
  // Readers see the values at once; the file is still the old one.
  EXPECT_EQ(d.integer("k199"), 199);
  EXPECT_EQ(inode(), before);
  UserDefaults stale(d.file());
  EXPECT_EQ(stale.integer("first"), 0);
  EXPECT_FALSE(stale.integer("k0"));

  drainMainLoop();
  d.flush();
  // One atomic replacement carries the whole burst, written by the store's own thread.
  EXPECT_EQ(disk.count(), 2);
  EXPECT_EQ(disk.onMainThread, 0);
  EXPECT_NE(inode(), before);
  UserDefaults fresh(d.file());
  EXPECT_EQ(fresh.integer("k0"), 0);
  EXPECT_EQ(fresh.integer("k199"), 199);
  EXPECT_FALSE(fresh.integer("first"));
  int temporaries = 0;
  for (auto& e : std::filesystem::directory_iterator(d.file().parent_path()))
    if (e.path().filename().string().find(".tmp-") != std::string::npos) ++temporaries;
  EXPECT_EQ(temporaries, 0);
}

// A disk that takes its time (another program writing to it) holds up no turn of the
// main loop: saves queue behind the write under way, the newest snapshot wins, a
// failure is said as before, and the store's end waits until the file has it all.
TEST(UserDefaultsFile, ASlowDiskNeverHoldsUpTheMainLoopAndTheNewestSnapshotWins) {
  test::TempHome home;
  LoggedLines logged;
  WatchedDisk disk;
  const auto file = home.root() / "cfg" / "defaults.json";
  std::thread release;
  std::optional<UserDefaults> d(std::in_place, file, disk.write());
  WatchedDisk::LetGoOnExit letGo{disk};

  disk.hold(true);
  d->set("tabs", 1);
  drainMainLoop();
  ASSERT_TRUE(disk.waitForWriteInProgress());
  // The first write hangs on the disk; the main loop goes on and so do the values.
  for (int i = 2; i <= 5; ++i) {
    d->set("tabs", i);
    drainMainLoop();
  }
  EXPECT_EQ(d->integer("tabs"), 5);
  // Still held, so none of those turns waited for it.
  EXPECT_EQ(disk.inProgress(), 1) << "the saves waited for the disk";
  EXPECT_EQ(disk.count(), 1) << "later saves wait behind the write under way";
  disk.hold(false);
  d->flush();
  // The held write and one more: the newest snapshot, not each one between.
  ASSERT_EQ(disk.count(), 2);
  EXPECT_EQ(nlohmann::json::parse(disk.snapshots.back())["tabs"], 5);
  EXPECT_EQ(UserDefaults(file).integer("tabs"), 5);

  disk.failing = true;
  d->set("tabs", 6);
  d->flush();
  EXPECT_EQ(logged.count("[Quorvel][SET] 设置写入失败：" + file.string()), 1);
  EXPECT_EQ(UserDefaults(file).integer("tabs"), 5) << "the old file stays";
  disk.failing = false;
  disk.hold(true);
  d->set("tabs", 7);
  drainMainLoop();
  ASSERT_TRUE(disk.waitForWriteInProgress());
  release = std::thread([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    disk.hold(false);
  });
  d.reset();  // the end (quit) waits for the write under way
  release.join();
  EXPECT_EQ(UserDefaults(file).integer("tabs"), 7);
  EXPECT_EQ(disk.onMainThread, 0);
  EXPECT_EQ(disk.gaveUp, 0) << "a held write was never let go";
}

// A save that fails is published on the main loop with its cause; the values stay in
// memory, the old file stays whole, and the values are written at the next change, on
// "重试" and by the store's own timer once the cause is gone.
TEST(UserDefaultsFile, AFailedSaveIsSaidWithItsCauseAndWrittenOnceItCanBe) {
  test::TempHome home;
  LoggedLines logged;
  WatchedDisk disk;
  const auto file = home.root() / "cfg" / "defaults.json";
  UserDefaults d(file, disk.write(), /*retryMs=*/600000);
  int published = 0;
  d.saveFailure().changed().connect([&] { ++published; });
  const unsigned wait = test::scaledWait(5000);
  auto settle = [&] {
    drainMainLoop();
    d.flush();
    drainMainLoop();
  };
  d.set("theme", "light");
  settle();
  EXPECT_FALSE(d.saveFailure().get());

  disk.failing = true;
  d.set("theme", "dark");
  settle();
  ASSERT_TRUE(runMainLoopUntil([&] { return d.saveFailure().get().has_value(); }, wait));
  EXPECT_EQ(d.saveFailure().get()->err, ENOSPC);
  EXPECT_EQ(d.saveFailure().get()->cause, "磁盘已满");
  EXPECT_EQ(d.string("theme"), "dark") << "the unsaved value is kept";
  EXPECT_EQ(UserDefaults(file).string("theme"), "light") << "the old file stays whole";
  EXPECT_EQ(logged.count("[Quorvel][SET] 设置写入失败：" + file.string() + "（磁盘已满）"), 1);

  // "重试" while the home is read-only: the cause changes with it.
  disk.failErrno = EROFS;
  d.retrySave();
  settle();
  ASSERT_TRUE(runMainLoopUntil([&] { return d.saveFailure().get()->err == EROFS; }, wait));
  EXPECT_EQ(d.saveFailure().get()->cause, "没有写入权限");
  disk.failErrno = EACCES;
  d.retrySave();
  settle();
  ASSERT_TRUE(runMainLoopUntil([&] { return d.saveFailure().get()->err == EACCES; }, wait));
  EXPECT_EQ(d.saveFailure().get()->cause, "没有写入权限");

  // The cause is gone: "重试" writes the kept value and the failure is over.
  disk.failing = false;
  d.retrySave();
  settle();
  ASSERT_TRUE(runMainLoopUntil([&] { return !d.saveFailure().get().has_value(); }, wait));
  EXPECT_EQ(UserDefaults(file).string("theme"), "dark");

  // The next change writes what an earlier failed save left.
  disk.failing = true;
  disk.failErrno = ENOSPC;
  d.set("zoom", 125);
  settle();
  ASSERT_TRUE(runMainLoopUntil([&] { return d.saveFailure().get().has_value(); }, wait));
  disk.failing = false;
  d.set("tabs", 3);
  settle();
  ASSERT_TRUE(runMainLoopUntil([&] { return !d.saveFailure().get().has_value(); }, wait));
  UserDefaults saved(file);
  EXPECT_EQ(saved.integer("zoom"), 125);
  EXPECT_EQ(saved.integer("tabs"), 3);
  // Failing, cause changed twice, saved, failing, saved.
  EXPECT_EQ(published, 6);

  // Nobody touches anything: the store's timer writes once space is free.
  const auto other = home.root() / "cfg2" / "defaults.json";
  UserDefaults timed(other, disk.write(), /*retryMs=*/50);
  disk.failing = true;
  timed.set("theme", "dark");
  drainMainLoop();
  ASSERT_TRUE(runMainLoopUntil([&] { return timed.saveFailure().get().has_value(); }, wait));
  EXPECT_FALSE(std::filesystem::exists(other));
  disk.failing = false;
  ASSERT_TRUE(runMainLoopUntil([&] { return !timed.saveFailure().get().has_value(); }, wait));
  timed.flush();
  EXPECT_EQ(UserDefaults(other).string("theme"), "dark");

  // The real write names its cause too: the settings folder is a file.
  std::ofstream(home.root() / "blocked") << "x";
  UserDefaults blocked(home.root() / "blocked" / "defaults.json");
  blocked.set("theme", "dark");
  drainMainLoop();
  blocked.flush();
  ASSERT_TRUE(runMainLoopUntil([&] { return blocked.saveFailure().get().has_value(); }, wait));
  EXPECT_EQ(blocked.saveFailure().get()->err, ENOTDIR);
  EXPECT_EQ(blocked.saveFailure().get()->cause, UserDefaults::writeFailureCause(ENOTDIR));
  EXPECT_EQ(blocked.string("theme"), "dark");
}

// A real failure (the settings folder's place is taken by a file): every failed write
// is said, a retry of the same values apart from a write of newer ones; saveNow()
// answers whether the file holds the values; a store that ends unsaved tries once more,
// and when that fails too the log names the settings lost.
TEST(UserDefaultsFile, EveryFailedWriteIsSaidAndAStoreEndingUnsavedTriesOnceMore) {
  namespace fs = std::filesystem;
  test::TempHome home;
  LoggedLines logged;
  const unsigned wait = test::scaledWait(5000);
  const auto folder = home.root() / "cfg";
  const auto file = folder / "defaults.json";
  auto block = [&] { std::ofstream(folder) << "x"; };
  block();
  {
    UserDefaults d(file, writeFileAtomically, /*retryMs=*/600000);
    std::vector<UserDefaults::SaveFailure> said;
    d.saveFailure().changed().connect([&] {
      if (d.saveFailure().get()) said.push_back(*d.saveFailure().get());
    });
    d.set("theme", "dark");
    ASSERT_TRUE(runMainLoopUntil([&] { return said.size() == 1; }, wait));
    EXPECT_EQ(said[0].err, ENOTDIR);
    EXPECT_EQ(said[0].attempt, 1);
    d.retrySave();
    ASSERT_TRUE(runMainLoopUntil([&] { return said.size() == 2; }, wait)) << "a second failure of one cause is said";
    EXPECT_EQ(said[1].attempt, 2);
    EXPECT_EQ(said[1].changes, said[0].changes) << "the retry held no newer change";
    d.set("zoom", 125);
    ASSERT_TRUE(runMainLoopUntil([&] { return said.size() == 3; }, wait));
    EXPECT_GT(said[2].changes, said[1].changes);

    auto asked = test::runToEnd(d.saveNow());
    ASSERT_TRUE(asked->value.has_value());
    EXPECT_FALSE(*asked->value);
    EXPECT_EQ(said.size(), 4u);
    // The cause goes: saveNow() writes and says so.
    fs::remove(folder);
    asked = test::runToEnd(d.saveNow());
    ASSERT_TRUE(asked->value.has_value());
    EXPECT_TRUE(*asked->value);
    EXPECT_FALSE(d.saveFailure().get());
    EXPECT_EQ(UserDefaults(file).integer("zoom"), 125);
    // Nothing new: answered at once, nothing written.
    asked = test::runToEnd(d.saveNow());
    EXPECT_TRUE(asked->value.value_or(false));
  }

  // Failing, then the cause goes with no change made since: the store's end writes.
  fs::remove_all(folder);
  block();
  {
    UserDefaults d(file, writeFileAtomically, /*retryMs=*/600000);
    d.set("theme", "light");
    ASSERT_TRUE(runMainLoopUntil([&] { return d.saveFailure().get().has_value(); }, wait));
    fs::remove(folder);
  }
  EXPECT_EQ(UserDefaults(file).string("theme"), "light");
  EXPECT_EQ(logged.count("更改已丢失"), 0);

  // The cause stays: the loss is logged with the settings lost.
  fs::remove_all(folder);
  block();
  {
    UserDefaults d(file, writeFileAtomically, /*retryMs=*/600000);
    d.set("session.tabs.v1", nlohmann::json::array());
    d.set("fontScale", 1.15);
    ASSERT_TRUE(runMainLoopUntil([&] { return d.saveFailure().get().has_value(); }, wait));
  }
  EXPECT_EQ(logged.count("[Quorvel][SET] 退出时设置仍未能保存（" + UserDefaults::writeFailureCause(ENOTDIR) +
                         "），本次运行中的这些更改已丢失：fontScale、session.tabs.v1"),
            1);
}

TEST(UserDefaultsFile, TypedReadsTreatWrongTypesAsAbsent) {
  test::TempHome home;
  auto& d = home.defaults();
  d.set("i", 3);
  d.set("f", 3.5);
  d.set("b", true);
  d.set("s", "x");
  EXPECT_EQ(d.integer("i"), 3);
  EXPECT_FALSE(d.integer("f"));
  EXPECT_FALSE(d.integer("b"));
  EXPECT_FALSE(d.integer("s"));
  EXPECT_EQ(d.number("i"), 3.0);
  EXPECT_FALSE(d.number("s"));
  EXPECT_FALSE(d.boolean("i"));
  EXPECT_FALSE(d.string("i"));
  // A fresh reader sees what was written.
  d.flush();
  UserDefaults again(d.file());
  EXPECT_EQ(again.string("s"), "x");
}

TEST(RendererChoice, SoftwareOpenGLGivesCairoAndTheUserAlwaysWins) {
  struct Case {
    std::optional<std::string> user;
    std::optional<std::string> gl;
    RendererChoice::Kind kind;
  };
  const Case cases[] = {
      {std::nullopt, std::string("llvmpipe (LLVM 15.0.6, 256 bits)"), RendererChoice::useCairo},
      {std::nullopt, std::string("softpipe"), RendererChoice::useCairo},
      {std::nullopt, std::string("Software Rasterizer"), RendererChoice::useCairo},
      {std::nullopt, std::nullopt, RendererChoice::useCairo},
      {std::nullopt, std::string("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), RendererChoice::keepGtkChoice},
      {std::nullopt, std::string("AMD Radeon Graphics (renoir, LLVM 15.0.6, DRM 3.49)"), RendererChoice::keepGtkChoice},
      {std::string("gl"), std::string("llvmpipe (LLVM 15.0.6, 256 bits)"), RendererChoice::keepGtkChoice},
      {std::string("cairo"), std::string("Mesa Intel(R) UHD Graphics 620"), RendererChoice::keepGtkChoice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gl.value_or("(no OpenGL)") + " / " + c.user.value_or("-"));
    auto choice = chooseRenderer(c.user, c.gl);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_FALSE(choice.reason.empty());
  }
}

TEST(RendererChoice, TheProbeRunsOnlyWhereAGpuDeviceCouldGiveHardwareOpenGL) {
  EXPECT_TRUE(hasGpuDevice({"by-path", "card0", "renderD128"}, {}));
  EXPECT_TRUE(hasGpuDevice({"renderD129"}, {}));
  EXPECT_TRUE(hasGpuDevice({}, {"null", "nvidiactl", "nvidia0"}));
  EXPECT_FALSE(hasGpuDevice({}, {"null", "nvidiactl", "nvidia-modeset", "dri"}));
  EXPECT_FALSE(hasGpuDevice({"by-path"}, {}));

  int probes = 0;
  auto probe = [&probes](std::optional<std::string> gl) {
    return [&probes, gl] {
      ++probes;
      return gl;
    };
  };
  // Hardware: GTK keeps its renderer and the engine its defaults.
  auto d = decideRenderer(std::nullopt, true, probe(std::string("Mesa Intel(R) UHD Graphics 620 (KBL GT2)")));
  EXPECT_EQ(d.choice.kind, RendererChoice::keepGtkChoice);
  EXPECT_EQ(d.softwareGL, std::optional<bool>(false));
  EXPECT_EQ(probes, 1);
  // A device whose OpenGL still runs in software (a virtual machine's display), or none at all.
  d = decideRenderer(std::nullopt, true, probe(std::string("llvmpipe (LLVM 15.0.6, 256 bits)")));
  EXPECT_EQ(d.choice.kind, RendererChoice::useCairo);
  EXPECT_EQ(d.softwareGL, std::optional<bool>(true));
  d = decideRenderer(std::nullopt, true, probe(std::nullopt));
  EXPECT_EQ(d.choice.kind, RendererChoice::useCairo);
  EXPECT_EQ(probes, 3);
  // No GPU device: cairo without loading OpenGL to ask.
  d = decideRenderer(std::nullopt, false, probe(std::string("Mesa Intel(R) UHD Graphics 620")));
  EXPECT_EQ(d.choice.kind, RendererChoice::useCairo);
  EXPECT_EQ(d.softwareGL, std::optional<bool>(true));
  EXPECT_NE(d.choice.reason.find("/dev/dri"), std::string::npos);
  // The user's setting wins everywhere and nothing is probed.
  for (bool gpu : {true, false}) {
    d = decideRenderer(std::string("ngl"), gpu, probe(std::string("llvmpipe")));
    EXPECT_EQ(d.choice.kind, RendererChoice::keepGtkChoice);
    EXPECT_FALSE(d.softwareGL);
  }
  EXPECT_EQ(probes, 3);
}
