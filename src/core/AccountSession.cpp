#include "core/AccountSession.h"

namespace quorvel {

AccountSession::AccountSession(std::string key) : key_(std::move(key)) {}

AccountSession::~AccountSession() {
  // Work first: a chain woken by its ending finds every part still there.
  work_.end();
  while (!parts_.empty()) parts_.pop_back();
}

}  // namespace quorvel
