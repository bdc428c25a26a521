#pragma once
// One account's web data: the network session its tabs' pages are made on, with its own
// cookies, site storage and HTTP cache (kept in its folders, or in memory only), and the
// groups of web processes its views share. Its views go with it: no page of one account
// is left on the data of another.
#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/GLibPtr.h"
#include "base/GObjectPtr.h"
#include "base/Task.h"
#include "web/rules/WebProcessGroups.h"

namespace quorvel {

class AccountWebData {
 public:
  struct Folders {
    std::filesystem::path data;
    std::filesystem::path cache;
    std::filesystem::path cookies;
  };
  // No folders: everything lives in memory as long as this does.
  AccountWebData(std::optional<Folders> folders, size_t tabsPerWebProcess);
  ~AccountWebData();
  AccountWebData(const AccountWebData&) = delete;
  AccountWebData& operator=(const AccountWebData&) = delete;

  // The folder name of an account's web data: the same for the same key at every start,
  // and no word of the key itself.
  static std::string folderName(const std::string& accountKey);

  WebKitNetworkSession* network() const { return network_.get(); }
  const std::shared_ptr<WebProcessGroups>& processGroups() const { return groups_; }
  // A handler on the session that goes with it.
  void keep(SignalHandler handler) { handlers_.push_back(std::move(handler)); }

  // Moves the sign-in that proved this account from the session it was made in: the
  // service's HttpOnly cookies of `serviceURL`, nothing a page's script set. Pages wait
  // for it (whenReady).
  void carrySignIn(GObjectPtr<WebKitNetworkSession> from, std::string serviceURL);
  bool ready() const { return carrying_ == 0; }
  // Runs `then` once the sign-in is carried over (at once when nothing is being carried);
  // never once this is gone.
  void whenReady(std::function<void()> then);
  // As whenReady, and with false when this goes first.
  void whenSettled(std::function<void(bool ready)> then);

 private:
  Task<void> carry(GObjectPtr<WebKitNetworkSession> from, std::string serviceURL);
  void becomeReady();

  GObjectPtr<WebKitNetworkSession> network_;
  std::shared_ptr<WebProcessGroups> groups_;
  std::vector<SignalHandler> handlers_;
  int carrying_ = 0;
  std::vector<std::function<void(bool)>> waiting_;
  TaskScope scope_;
};

}  // namespace quorvel
