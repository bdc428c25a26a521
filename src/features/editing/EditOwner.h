#pragma once
// Whose an edit is: the service address and the signed-in account a file was opened
// for editing under. Its changes go back only to that service, under that account.
#include <optional>
#include <string>

namespace quorvel {

struct Url;

struct EditOwner {
  std::string service;  // serviceKey of the address; empty in an older client's record
  std::string account;  // accountKey (core/AccountOwner.h); empty when it was not known
  bool operator==(const EditOwner&) const = default;
};

namespace EditOwnerRules {

// The address as the sessions compare it: scheme, host (lower case), port and path
// without a trailing "/".
std::string serviceKey(const Url& home);
// How a person reads an account key: "user（firm）".
std::string accountText(const std::string& key);

enum class Verdict {
  same,         // the edit's own service and account: it may go up
  changed,      // another service or another account: paused, never sent
  unknownNow,   // the account signed in now cannot be told: held until it can
  unconfirmed,  // the record names no account (an older client's): the user decides
};
Verdict judge(const EditOwner& recorded, const std::string& serviceNow, const std::optional<std::string>& accountNow);

}  // namespace EditOwnerRules
}  // namespace quorvel
