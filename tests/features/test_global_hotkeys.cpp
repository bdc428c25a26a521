/*
 * Exercises the global hot-key manager against a fake key backend: the stored on/off switch,
 * registration at launch, per-key failure and success log lines, and delivery of presses to
 * closures on a later main-loop turn. Each manager comes from make(), which moves a fresh fake
 * into it and keeps that fake's shared state in `fake`, so assertions read the newest manager's
 * keys. Log lines are captured for the lifetime of each test and counted by substring.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestEnv.h"
#include "TestHelpers.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "fakes/FakeHotKeys.h"
#include "features/workspace/GlobalHotKeyManager.h"
#include "platform/UserDefaults.h"

using namespace quorvel;
using Manager = GlobalHotKeyManager;

namespace {

class HotKeyManagerTest : public ::testing::Test {
 protected:
  // The sink captures `this`, so the destructor clears it before `logs` is destroyed.
  HotKeyManagerTest() { setLogSink([this](const std::string& line) { logs.push_back(line); }); }
  ~HotKeyManagerTest() override { setLogSink({}); }

  std::unique_ptr<Manager> make(AppMode mode = AppMode::normal) {
    auto keys = std::make_unique<test::FakeHotKeys>();
    // The state is shared, so it stays readable after the fake itself has moved into the manager.
    fake = keys->state;
    return std::make_unique<Manager>(std::move(keys), home.defaults(), mode);
  }
  int count(const std::string& part) { return test::countContaining(logs, part); }

  test::TempHome home;
  std::vector<std::string> logs;
  // The fake of the manager made last; it outlives that manager.
  std::shared_ptr<test::FakeHotKeys::State> fake;
};

}  // namespace

TEST_F(HotKeyManagerTest, SwitchIsStoredAndGatesTheLaunchButNeverInDiagnosticMode) {
  // The string "no" is not a boolean, so the manager still reports itself as on.
  home.defaults().set(Manager::kEnabledKey, "no");
  EXPECT_TRUE(make()->isEnabled()) << "absent or not a boolean counts as on";
  auto diagnostic = make(AppMode::diagnostic);
  diagnostic->registerAtLaunch();
  // Diagnostic mode neither grabs keys nor writes a HOTKEY log line.
  EXPECT_EQ(fake->handlers, 0);
  EXPECT_EQ(count("[Quorvel][HOTKEY]"), 0);

  auto m = make();
  m->registerAtLaunch();
  EXPECT_EQ(fake->held.size(), 2u);
  // Switching off releases both keys and the handler at once, and stores false.
  m->setEnabled(false);
  EXPECT_TRUE(fake->held.empty());
  EXPECT_EQ(fake->handlers, 0);
  home.defaults().flush();
  // Rereading the flushed file shows that false reached disk as a boolean.
  EXPECT_EQ(UserDefaults(home.defaults().file()).boolean(Manager::kEnabledKey), false);
  make()->registerAtLaunch();
  EXPECT_TRUE(fake->held.empty()) << "switched off: nothing at launch";
}

TEST_F(HotKeyManagerTest, LogsAFailurePerKeyAndTheSuccessLineOnlyForKeysHeld) {
  auto m = make();
  m->registerAll();
  EXPECT_EQ(fake->held[Manager::kQuickCaptureId].keysym, 0x6eu);  // n, with Alt+Shift
  EXPECT_EQ(fake->held[Manager::kScreenOCRId].modifiers, hotkey::kAlt | hotkey::kShift);
  EXPECT_EQ(count("[Quorvel][HOTKEY] 已注册全局热键：Alt+Shift+N（悬浮快记） / Alt+Shift+O（屏幕框选 OCR）"), 1);

  logs.clear();
  // With only the OCR key taken, one failure line appears and the success line names quick capture
  // alone.
  fake->taken = {Manager::kScreenOCRId};
  m->registerAll();
  EXPECT_TRUE(m->isRegistered(Manager::kQuickCaptureId));
  EXPECT_FALSE(m->isRegistered(Manager::kScreenOCRId));
  EXPECT_EQ(count("[Quorvel][HOTKEY] 注册全局热键失败：Alt+Shift+O（屏幕框选 OCR）：已被其他程序占用"), 1);
  EXPECT_EQ(count("已注册全局热键：Alt+Shift+N（悬浮快记）"), 1);
  EXPECT_EQ(count("/ Alt+Shift+O"), 0);

  logs.clear();
  fake->taken = {Manager::kQuickCaptureId, Manager::kScreenOCRId};
  m->registerAll();
  EXPECT_EQ(count("注册全局热键失败"), 2);
  EXPECT_EQ(count("已注册全局热键"), 0);
}

TEST_F(HotKeyManagerTest, RegistersOnceAndRoutesPressesOnALaterTurn) {
  auto m = make();
  int captures = 0, ocrs = 0;
  m->registerAll();
  m->registerAll();
  // Two registrations leave one handler, because each registration first releases the last.
  EXPECT_EQ(fake->handlers, 1) << "every registration starts by giving back the last";
  EXPECT_EQ(fake->held.size(), 2u);
  fake->press(Manager::kQuickCaptureId);  // no closure yet: nothing happens
  drainMainLoop();
  m->onQuickCapture = [&] { ++captures; };
  m->onScreenOCR = [&] { ++ocrs; };
  fake->press(Manager::kQuickCaptureId);
  EXPECT_EQ(captures, 0) << "the press is answered before the closure runs";
  ASSERT_TRUE(test::waitUntil([&] { return captures == 1; }, 2000));
  fake->press(Manager::kScreenOCRId);
  ASSERT_TRUE(test::waitUntil([&] { return ocrs == 1; }, 2000));
  EXPECT_EQ(captures, 1);

  m->unregisterAll();
  m->unregisterAll();  // harmless twice
  EXPECT_EQ(fake->handlers, 0);
  EXPECT_TRUE(fake->held.empty());

  // Pressed, then the manager is gone before the closure's turn.
  m->registerAll();
  fake->press(Manager::kQuickCaptureId);
  // The manager is gone before the queued press is handled, so captures stays at 1.
  m.reset();
  drainMainLoop();
  EXPECT_EQ(captures, 1);
}
