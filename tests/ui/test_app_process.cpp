// The built client run as its own process, the way a user, a start script or a
// desktop session runs it: command-line checks and ending on signals.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestHelpers.h"
#include "ChildProcess.h"
#include "TestEnv.h"
#include "base/GObjectPtr.h"
#include "base/MainQueue.h"
#include "platform/ChineseGlyphs.h"
#include "platform/Http.h"

using namespace quorvel;
using quorvel::test::Child;
using quorvel::test::DemoService;
using quorvel::test::readFile;

namespace {
namespace fs = std::filesystem;

fs::path defaultsFile(const test::TempHome& home) { return home.configHome() / "Quorvel" / "defaults.json"; }

// The stand-alone service's outage control (TestServiceOutage.h): a switch when `form`
// is given, and the state it answers; nothing when it does not answer.
nlohmann::json outageControl(const DemoService& service, const std::string& form = {}) {
  http::HttpRequest request;
  request.url = service.baseUrl() + "/__test/outage";
  if (!form.empty()) {
    request.method = "POST";
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    request.body = form;
  }
  auto reply = test::runToEnd(http::send(std::move(request)));
  if (!reply->value || reply->value->status != 200) return nullptr;
  return nlohmann::json::parse(reply->value->body, nullptr, false);
}

// How many lines of `text` contain `part`.
std::size_t linesWith(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace

TEST(ClientProcess, InvalidServerURLExitsWithStatus2BeforeSavingAnything) {
  for (const char* bad : {"ht!tp://x", "javascript:alert(1)", "example.com", "http://", "ftp://x", ""}) {
    SCOPED_TRACE(bad);
    test::TempHome home;
    auto err = home.root() / "stderr.txt";
    Child client({QUORVEL_APP_EXE, "--server-url", bad}, G_SUBPROCESS_FLAGS_STDOUT_SILENCE, err);
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(client.waitForExit(20000)) << "the client did not end";
    EXPECT_EQ(client.exitStatus(), 2);
    std::string text = readFile(err);
    EXPECT_NE(text.find(std::string("服务器地址无效：") + (*bad ? bad : "（空）")), std::string::npos) << text;
    EXPECT_NE(text.find("请使用 http:// 或 https:// 开头的完整地址"), std::string::npos) << text;
    // It stopped before the application started: no log line, no settings folder.
    EXPECT_EQ(text.find("[Quorvel]"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(home.configHome() / "Quorvel")) << text;
  }
}

// What a desktop session sends at log-out and what Ctrl+C in a terminal sends both end
// the client through its quit path: status 0, the exit line, the tab session saved.
TEST(ClientProcess, SigtermAndSigintQuitLikeCtrlQAndSaveTheSession) {
  DemoService service;
  ASSERT_EQ(service.baseUrl().rfind("http://127.0.0.1:", 0), 0u) << service.baseUrl();
  const std::string dashboard = service.baseUrl() + "/dashboard";

  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    test::TempHome home;
    auto err = home.root() / "stderr.txt";
    Child client({QUORVEL_APP_EXE, "--server-url", "  " + service.baseUrl() + "\n"},
                 G_SUBPROCESS_FLAGS_STDOUT_SILENCE, err);
    ASSERT_TRUE(client.started());
    // The badge line follows the dashboard's load and its read of the counts.
    bool loaded = runMainLoopUntil([&] { return readFile(err).find("[Quorvel][BADGE] 超期=") != std::string::npos; },
                                   60000);
    ASSERT_TRUE(loaded) << readFile(err);
    ASSERT_FALSE(client.exitStatus()) << readFile(err);

    // The settings are written a moment later, off the main loop (later still while the
    // disk is busy).
    auto file = defaultsFile(home);
    nlohmann::json before;
    runMainLoopUntil(
        [&] {
          before = nlohmann::json::parse(readFile(file), nullptr, false);
          return before.is_object() && before.contains("serverURL");
        },
        30000);
    ASSERT_TRUE(before.is_object()) << readFile(file);
    EXPECT_EQ(before.value("serverURL", ""), service.baseUrl());  // saved trimmed
    // Gone before the signal: the file found afterwards was written on the way out.
    fs::remove(file);

    client.sendSignal(sig);
    ASSERT_TRUE(client.waitForExit(30000)) << "the client did not end on the signal\n" << readFile(err);
    std::string text = readFile(err);
    EXPECT_EQ(client.termSignal(), std::nullopt) << text;
    EXPECT_EQ(client.exitStatus(), 0) << text;
    EXPECT_NE(text.find(std::string("[Quorvel] 收到 ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT")), std::string::npos)
        << text;
    EXPECT_NE(text.find("[Quorvel] 已退出"), std::string::npos) << text;

    auto saved = nlohmann::json::parse(readFile(file), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << readFile(file);
    ASSERT_TRUE(saved.contains("session.tabs.v1")) << saved.dump();
    const auto& tabs = saved["session.tabs.v1"];
    ASSERT_TRUE(tabs.is_array() && tabs.size() == 1) << tabs.dump();
    EXPECT_EQ(tabs[0].value("url", ""), dashboard);
    EXPECT_EQ(tabs[0].value("title", ""), "个人工作台");
  }
}

// The first page is asked for before the appearance set-up, so its web process starts
// first. With the desktop's dark preference the set-up says itself in a line; so do the
// Chinese glyph rules where the fonts draw Han text apart by language.
TEST(ClientProcess, TheFirstTabIsAskedForBeforeTheAppearanceSetUp) {
  ASSERT_NE(hanFallbackFamily("sans-serif", "zh-cn"), hanFallbackFamily("sans-serif", "en"))
      << "the fonts installed draw Han text the same way in every language";
  DemoService service;
  test::TempHome home;
  fs::create_directories(home.configHome() / "gtk-4.0");
  std::ofstream(home.configHome() / "gtk-4.0/settings.ini") << "[Settings]\ngtk-application-prefer-dark-theme=1\n";
  auto err = home.root() / "stderr.txt";
  Child client({QUORVEL_APP_EXE, "--server-url", service.baseUrl()}, G_SUBPROCESS_FLAGS_STDOUT_SILENCE, err);
  ASSERT_TRUE(client.started());
  const std::string tab = "[Quorvel][TAB] 新建 个人工作台 → /dashboard";
  const std::string appearance = "[Quorvel][THEME] 桌面主题 ";
  const std::string glyphs = "[Quorvel][THEME] 汉字字形：sans-serif 用 ";
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        std::string text = readFile(err);
        return text.find(tab) != std::string::npos && text.find(appearance) != std::string::npos &&
               text.find(glyphs) != std::string::npos;
      },
      60000))
      << readFile(err);
  std::string text = readFile(err);
  EXPECT_LT(text.find(tab), text.find(appearance)) << text;
  EXPECT_EQ(linesWith(text, appearance), 1u) << text;
  EXPECT_LT(text.find(tab), text.find(glyphs)) << text;
  EXPECT_EQ(linesWith(text, glyphs), 1u) << text;
  client.sendSignal(SIGTERM);
  EXPECT_TRUE(client.waitForExit(30000)) << readFile(err);
}

// A service whose deadline page is 20 MB of something that is not JSON and whose
// badge reply names the user with 150,000 characters: the client reads both, answers
// the keyboard while the page is still coming in, and still ends on SIGTERM.
TEST(ClientProcess, AHugeReplyAndAHugeUserNameNeitherFreezeTheWindowNorBlockTheExit) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  DemoService service({"--outage", "huge"});
  ASSERT_FALSE(service.baseUrl().empty());
  test::TempHome home;
  auto err = home.root() / "stderr.txt";
  Child client({QUORVEL_APP_EXE, "--server-url", service.baseUrl()}, G_SUBPROCESS_FLAGS_STDOUT_SILENCE, err);
  ASSERT_TRUE(client.started());
  auto logHas = [&](const std::string& part) { return readFile(err).find(part) != std::string::npos; };
  // The badge read with the huge name has been applied (and logged cut).
  ASSERT_TRUE(test::waitUntil([&] { return logHas("[Quorvel][BADGE] 超期=2"); }, 60000)) << readFile(err);
  for (const auto& line : {std::string("[Quorvel][BADGE] 超期=2")}) {
    auto text = readFile(err);
    auto at = text.find(line);
    EXPECT_LT(text.find('\n', at) - at, 1000u) << "the name was logged whole";
  }

  // From now on the page stops after its first 4 MB until the test lets the rest come.
  ASSERT_TRUE(outageControl(service, "deadlines=huge-held").is_object());
  const std::string capped = "[Quorvel][TODO] 读取失败：服务器回复超过 8 MB";
  auto heldReads = [&] {
    auto state = outageControl(service);
    return state.is_object() ? state.value("held", 0) : -1;
  };
  const std::size_t cappedBefore = linesWith(readFile(err), capped);

  // Ctrl+Shift+D opens the to-do sheet, which reads the page; once its read is held
  // mid-way, Ctrl+T in the main window opens a tab: answered before the read ends,
  // which it cannot while the rest is held. The sheet's window is waited for first:
  // appearing, it may take the focus, and Ctrl+T is a key of the main window alone.
  const std::string focusMain = "xdotool search --onlyvisible --name '^墨衡台$' windowfocus --sync ";
  const std::string waitLimit = "timeout " + std::to_string(test::scaledWait(10000) / 1000) + " ";
  ASSERT_EQ(std::system((focusMain + "key ctrl+shift+d").c_str()), 0);
  ASSERT_EQ(std::system((waitLimit + "xdotool search --sync --onlyvisible --name '^我的待办与开庭预警$' >/dev/null").c_str()),
            0)
      << readFile(err);
  ASSERT_TRUE(test::waitUntil([&] { return heldReads() >= 1; }, 10000))
      << "the sheet's read did not reach the service\n" << readFile(err);
  ASSERT_EQ(std::system((focusMain + "key ctrl+t").c_str()), 0);
  ASSERT_TRUE(test::waitUntil([&] { return logHas("（共 2 个）"); }, 5000)) << readFile(err);
  EXPECT_EQ(linesWith(readFile(err), capped), cappedBefore) << "the read ended before the key was answered";
  EXPECT_EQ(heldReads(), 1) << "the read is still held";

  // The rest comes: the read ends at its cap.
  ASSERT_TRUE(outageControl(service, "deadlines=huge").is_object());
  ASSERT_TRUE(test::waitUntil([&] { return linesWith(readFile(err), capped) > cappedBefore; }, 15000)) << readFile(err);
  // After the read, Ctrl+W (which the new tab's page does not get first) closes the tab.
  ASSERT_EQ(std::system((focusMain + "key ctrl+w").c_str()), 0);
  ASSERT_TRUE(test::waitUntil([&] { return logHas("（剩 1 个）"); }, 5000)) << readFile(err);

  client.sendSignal(SIGTERM);
  ASSERT_TRUE(client.waitForExit(test::scaledWait(10000))) << "the client did not end on SIGTERM\n" << readFile(err);
  EXPECT_EQ(client.exitStatus(), 0) << readFile(err);
}

// The settings folder cannot be written (its place is taken by a file, as on a full or
// read-only disk): Ctrl+Q asks before quitting and the client runs on meanwhile; the
// SIGTERM of a log-out, where nobody answers, makes one last try and logs what was lost.
TEST(ClientProcess, QuittingWithUnsavedSettingsAsksAndALogOutLogsTheLoss) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  DemoService service;
  ASSERT_FALSE(service.baseUrl().empty());
  test::TempHome home;
  fs::create_directories(home.configHome());
  std::ofstream(home.configHome() / "Quorvel") << "not a folder";
  auto err = home.root() / "stderr.txt";
  // The day's reminder comes from 09:00 on: the client runs in a zone where it is noon
  // now, so the run does not depend on the hour the suite is run at.
  ASSERT_EQ(setenv("TZ", test::zoneAtNoonNow().c_str(), 1), 0);
  Child client({QUORVEL_APP_EXE, "--server-url", service.baseUrl()}, G_SUBPROCESS_FLAGS_STDOUT_SILENCE, err);
  ASSERT_TRUE(client.started());
  auto logHas = [&](const std::string& part) { return readFile(err).find(part) != std::string::npos; };
  ASSERT_TRUE(test::waitUntil([&] { return logHas("[Quorvel][BADGE] 超期="); }, 60000)) << readFile(err);
  ASSERT_TRUE(test::waitUntil([&] { return logHas("[Quorvel][SET] 设置写入失败："); }, 10000)) << readFile(err);

  // No notification server here and no stored day: the day's reminder comes as an alert
  // over the window, which takes the keys where the window manager gives them to it. It
  // is answered first, so that Ctrl+Q goes to the main window.
  ASSERT_TRUE(test::waitUntil([&] { return logHas("改在窗口中提示：今日待办"); }, 15000)) << readFile(err);
  const std::string waitLimit = "timeout " + std::to_string(test::scaledWait(10000) / 1000) + " ";
  // A window the toolkit drops while xdotool walks the tree ends its search (BadWindow):
  // the search is made again.
  const std::string answer =
      waitLimit + "xdotool search --sync --onlyvisible --name '^今日待办$' windowfocus --sync key Return";
  ASSERT_TRUE(test::waitUntil([&] { return std::system(answer.c_str()) == 0; }, 20000));
  ASSERT_TRUE(test::waitUntil(
      [] { return std::system("xdotool search --onlyvisible --name '^今日待办$' >/dev/null 2>&1") != 0; }, 10000));

  const std::string focusMain = "xdotool search --onlyvisible --name '^墨衡台$' windowfocus --sync ";
  ASSERT_EQ(std::system((focusMain + "key ctrl+q").c_str()), 0);
  ASSERT_TRUE(test::waitUntil([&] { return logHas("[Quorvel][SET] 退出前设置未能保存（"); }, 10000)) << readFile(err);
  runMainLoopUntil([] { return false; }, 1000);
  EXPECT_FALSE(client.exitStatus()) << "quit without asking\n" << readFile(err);
  EXPECT_EQ(linesWith(readFile(err), "询问是否仍然退出"), 1u) << "one question for one Ctrl+Q\n" << readFile(err);

  client.sendSignal(SIGTERM);
  ASSERT_TRUE(client.waitForExit(test::scaledWait(20000))) << "the client did not end on SIGTERM\n" << readFile(err);
  const std::string text = readFile(err);
  EXPECT_EQ(client.exitStatus(), 0) << text;
  const std::string lost = "[Quorvel][SET] 退出时设置仍未能保存（";
  const auto at = text.find(lost);
  ASSERT_NE(at, std::string::npos) << text;
  const std::string line = text.substr(at, text.find('\n', at) - at);
  EXPECT_NE(line.find("本次运行中的这些更改已丢失："), std::string::npos) << line;
  EXPECT_NE(line.find("session.tabs.v1"), std::string::npos) << line;
  EXPECT_NE(line.find("serverURL"), std::string::npos) << line;
}

// A client of another profile (the demo beside one's own client) runs as an instance
// of its own instead of handing its start to the running one; a second start of the
// same profile still hands over and ends.
TEST(ClientProcess, AClientOfAnotherProfileRunsBesideTheRunningOne) {
  DemoService service;
  const std::string badge = "[Quorvel][BADGE] 超期=";
  test::TempHome own;
  auto ownErr = own.root() / "stderr.txt";
  Child first({QUORVEL_APP_EXE, "--server-url", service.baseUrl()}, G_SUBPROCESS_FLAGS_STDOUT_SILENCE, ownErr, false);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(runMainLoopUntil([&] { return readFile(ownErr).find(badge) != std::string::npos; }, 60000))
      << readFile(ownErr);

  test::TempHome demo;  // another profile: its own HOME and data folders
  auto demoErr = demo.root() / "stderr.txt";
  Child beside({QUORVEL_APP_EXE, "--server-url", service.baseUrl()}, G_SUBPROCESS_FLAGS_STDOUT_SILENCE, demoErr,
               false);
  ASSERT_TRUE(beside.started());
  EXPECT_TRUE(runMainLoopUntil(
      [&] { return readFile(demoErr).find(badge) != std::string::npos || beside.exitStatus().has_value(); }, 60000));
  EXPECT_EQ(beside.exitStatus(), std::nullopt) << "handed over instead of running\n" << readFile(demoErr);
  EXPECT_NE(readFile(demoErr).find(badge), std::string::npos) << readFile(demoErr);

  // The same profile again: the running client takes the start.
  auto againErr = demo.root() / "again.txt";
  Child again({QUORVEL_APP_EXE}, G_SUBPROCESS_FLAGS_STDOUT_SILENCE, againErr, false);
  ASSERT_TRUE(again.waitForExit(30000)) << readFile(againErr);
  EXPECT_EQ(again.exitStatus(), 0) << readFile(againErr);
  EXPECT_EQ(beside.exitStatus(), std::nullopt);
  EXPECT_EQ(first.exitStatus(), std::nullopt);

  for (Child* client : {&beside, &first}) {
    client->sendSignal(SIGTERM);
    EXPECT_TRUE(client->waitForExit(30000));
  }
}
