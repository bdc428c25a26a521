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

}  // namespace
}  // namespace quorvel::test
