#pragma once
// The known account's session in the client: with its parts and work, the web data its
// tabs' pages are made on.
#include <memory>
#include <string>

#include "core/AccountSession.h"
#include "web/AccountWebData.h"

namespace quorvel {

class WebEngine;

class AccountWebSession : public AccountSession {
 public:
  // `key`: the account ("firm:user"), empty for none. `signedInOn`: the session the
  // sign-in that proved it was made in, carried over from there. `adoptEarlierData`: the
  // account known when the client last ran takes up the data its pages kept.
  AccountWebSession(WebEngine& engine, std::string key, GObjectPtr<WebKitNetworkSession> signedInOn = {},
                    bool adoptEarlierData = false);
  ~AccountWebSession() override;

  WebKitNetworkSession* network() const;

 private:
  WebEngine& engine_;
  // None for no account.
  std::unique_ptr<AccountWebData> web_;
};

}  // namespace quorvel
