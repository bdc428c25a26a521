#pragma once
// The account the client knows, for as long as it is the one: the web data its tabs'
// pages are made on. Built when an account is known (or for no account), destroyed at
// its change before the next one is built.
#include <memory>
#include <string>

#include "web/AccountWebData.h"

namespace quorvel {

class WebEngine;

class AccountSession {
 public:
  // `key`: the account ("firm:user"), empty for none. `signedInOn`: the session the
  // sign-in that proved it was made in, carried over from there.
  AccountSession(WebEngine& engine, std::string key, GObjectPtr<WebKitNetworkSession> signedInOn = {},
                 bool adoptEarlierData = false);
  ~AccountSession();
  AccountSession(const AccountSession&) = delete;
  AccountSession& operator=(const AccountSession&) = delete;

  const std::string& key() const { return key_; }
  WebKitNetworkSession* network() const;

 private:
  WebEngine& engine_;
  std::string key_;
  // None for no account.
  std::unique_ptr<AccountWebData> web_;
};

}  // namespace quorvel
