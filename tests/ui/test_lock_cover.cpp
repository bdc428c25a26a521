// The privacy lock's cover says so when the locked state could not be stored, so the
// user knows a forced end may start the client unlocked.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "AccessibleName.h"
#include "TestEnv.h"
#include "TestHelpers.h"
#include "core/PrivacyLock.h"
#include "fakes/FakeLockPlatform.h"
#include "platform/UserDefaults.h"
#include "LockConfirmation.h"
#include "ui/main/LockOverlayView.h"

namespace quorvel::test {
namespace {

TEST(LockCover, SaysWhenTheLockedStateCouldNotBeStored) {
  TempHome home;
  FakeIdleTime idle;
  FakeAuthenticator auth;
  // The settings folder cannot be made: a file stands where it belongs.
  auto blocked = home.root() / "blocked";
  writeFile(blocked, "not a folder");
  UserDefaults defaults(blocked / "defaults.json");
  PrivacyLock lock(idle, auth, defaults, AppMode::normal);
  LockOverlayView cover(lock);
  EXPECT_FALSE(cover.storeErrorLabel().get_visible());

  lock.lock();
  EXPECT_TRUE(cover.storeErrorLabel().get_visible());
  EXPECT_EQ(std::string(cover.storeErrorLabel().get_text()), lock.storeError.get());
  EXPECT_NE(std::string(cover.storeErrorLabel().get_text()).find("锁定状态无法保存"), std::string::npos);
  EXPECT_FALSE(cover.errorLabel().get_visible()) << "apart from the password's errors";

  lock.unlock("secret");
  ASSERT_TRUE(waitUntil([&] { return !lock.isLocked.get(); }, 3000));
  EXPECT_FALSE(cover.storeErrorLabel().get_visible());
}

// The field asks for this computer's account password by the account's name, on the
// screen and to a screen reader, so it is not taken for the service's sign-in password.
TEST(LockCover, NamesTheComputerAccountWhosePasswordItWants) {
  TempHome home;
  FakeIdleTime idle;
  FakeAuthenticator auth;
  auth.account = "zhang";
  UserDefaults defaults(home.root() / "defaults.json");
  PrivacyLock lock(idle, auth, defaults, AppMode::normal);
  LockOverlayView cover(lock);
  const std::string placeholder = Glib::ustring(cover.passwordField().get_property<Glib::ustring>("placeholder-text"));
  EXPECT_EQ(placeholder, "本机账户 zhang 的登录密码");
  EXPECT_TRUE(hasAccessibleName(cover.passwordField(), "本机账户 zhang 的登录密码"));

  auth.account.clear();
  LockOverlayView unnamed(lock);
  EXPECT_EQ(std::string(unnamed.passwordField().get_property<Glib::ustring>("placeholder-text")), "本机账户的登录密码");
}

// A lock over a fake authenticator, in a home of its own.
class LockAuthTest : public ::testing::Test {
 protected:
  TempHome home;
  FakeIdleTime idle;
  FakeAuthenticator auth;
  UserDefaults defaults{home.root() / "defaults.json"};
  PrivacyLock lock{idle, auth, defaults, AppMode::normal};
};

// While the password is checked (seconds, for a wrong one) the cover says so and
// takes no second try; afterwards the field is back.
TEST_F(LockAuthTest, TheCoverShowsThatTheCheckIsUnderWay) {
  LockOverlayView cover(lock);
  lock.lock();
  EXPECT_FALSE(cover.progressRow().get_visible());
  auth.holdChecks = true;
  cover.passwordField().set_text("guess");
  g_signal_emit_by_name(cover.unlockButton().gobj(), "clicked");
  ASSERT_TRUE(waitUntil([&] { return lock.checking(); }, 3000));
  EXPECT_TRUE(cover.progressRow().get_visible());
  EXPECT_FALSE(cover.unlockButton().get_sensitive());
  auth.holdChecks = false;
  ASSERT_TRUE(waitUntil([&] { return !lock.checking(); }, 3000));
  EXPECT_FALSE(cover.progressRow().get_visible());
  EXPECT_TRUE(cover.unlockButton().get_sensitive());
  EXPECT_EQ(std::string(cover.errorLabel().get_text()), "密码不正确");
}

// Each thing the system reports against every password is said on the cover in
// Chinese as soon as it locks.
TEST_F(LockAuthTest, TheCoverSaysWhyNoPasswordCanOpenIt) {
  LockOverlayView cover(lock);
  const std::vector<std::pair<AuthBlock, std::string>> reports = {
      {AuthBlock::accountLocked, "密码已被锁定"},
      {AuthBlock::noPassword, "没有设置登录密码"},
      {AuthBlock::noService, "没有可用的身份验证服务"}};
  for (const auto& [block, words] : reports) {
    SCOPED_TRACE(words);
    auth.systemSays = block;
    lock.lock();
    ASSERT_TRUE(waitUntil([&] { return cover.errorLabel().get_visible(); }, 3000));
    EXPECT_NE(std::string(cover.errorLabel().get_text()).find(words), std::string::npos);
    auth.systemSays.reset();
    lock.unlock("secret");
    ASSERT_TRUE(waitUntil([&] { return !lock.isLocked.get(); }, 3000));
  }
}

// Turning the lock on asks for the password once: refused with the reason where the
// system says no password can pass, retried after a wrong one, and not asked again
// once it passed.
TEST_F(LockAuthTest, TurningTheLockOnAsksOnceAndOnlyWhereThePasswordCanOpenIt) {
  int turnedOn = 0;

  auth.systemSays = AuthBlock::accountLocked;
  confirmLockThen(lock, [&] { ++turnedOn; });
  LockConfirmDialog* dialog = shownConfirmDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(hasAccessibleName(dialog->passwordField(), "本机账户 zhang 的登录密码"));
  ASSERT_TRUE(waitUntil([&] { return dialog->errorLabel().get_visible(); }, 3000));
  EXPECT_NE(std::string(dialog->errorLabel().get_text()).find("未开启隐私锁屏：系统报告本机账户 zhang 的密码已被锁定"),
            std::string::npos)
      << std::string(dialog->errorLabel().get_text());
  EXPECT_FALSE(dialog->confirmButton().get_sensitive());
  dialog->passwordField().set_text("secret");
  dialog->submit();
  EXPECT_EQ(auth.checks, 0);
  dialog->cancel();
  ASSERT_TRUE(waitUntil([&] { return shownConfirmDialog() == nullptr; }, 3000));
  EXPECT_EQ(turnedOn, 0);

  auth.systemSays.reset();
  confirmLockThen(lock, [&] { ++turnedOn; });
  dialog = shownConfirmDialog();
  ASSERT_NE(dialog, nullptr);
  // Open once the system was asked.
  ASSERT_TRUE(waitUntil([&] { return dialog->confirmButton().get_sensitive(); }, 3000));
  EXPECT_EQ(auth.probes, 2);
  auth.holdChecks = true;
  dialog->passwordField().set_text("guess");
  dialog->submit();
  ASSERT_TRUE(waitUntil([&] { return dialog->progressRow().get_visible(); }, 3000)) << "正在验证…";
  auth.holdChecks = false;
  ASSERT_TRUE(waitUntil([&] { return dialog->errorLabel().get_visible(); }, 3000));
  EXPECT_EQ(std::string(dialog->errorLabel().get_text()), "密码不正确");
  EXPECT_TRUE(dialog->confirmButton().get_sensitive()) << "a wrong password may be typed again";
  EXPECT_EQ(turnedOn, 0);
  dialog->passwordField().set_text("secret");
  dialog->submit();
  ASSERT_TRUE(waitUntil([&] { return turnedOn == 1; }, 3000));
  EXPECT_EQ(shownConfirmDialog(), nullptr);

  const int checks = auth.checks;
  confirmLockThen(lock, [&] { ++turnedOn; });
  EXPECT_EQ(turnedOn, 2) << "not asked again in this run";
  EXPECT_EQ(auth.checks, checks);
}

}  // namespace
}  // namespace quorvel::test
