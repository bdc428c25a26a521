#pragma once
// The one owner of the signed-in account. Every path that learns who is signed in (a
// badge reply, the service's sign-in page, a sign-out, 切换账号, a reply of another
// request naming a user) tells it; when that is another account than the known one,
// the owner ends the last account's session, makes the next one's and announces the
// change before anything of the new account is published.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Published.h"
#include "core/AccountSession.h"

namespace quorvel {

struct BadgeCounts;
class UserDefaults;

// What a view says of the account while it is being asked for ("未登录" is kept for a
// known sign-out).
inline constexpr const char* kAccountAskingText = "正在确认登录账号…";

// "firm:user" of a badge reply; nothing while the counts are not loaded, the service
// asks for a sign-in, or no user is named.
std::optional<std::string> accountKey(const BadgeCounts& badges);

// Who is signed in, as far as the client knows.
struct AccountNow {
  enum class Phase {
    asking,    // being asked for (at start, or after the service changed)
    signedIn,  // signed in as `key`
    signedOut  // a known sign-out
  };
  Phase phase = Phase::asking;
  std::string key;  // "firm:user" while signed in, else empty
  bool asking() const { return phase == Phase::asking; }
  bool operator==(const AccountNow&) const = default;
};

// The account that was known and the one now known; an empty key is no account.
struct AccountChange {
  std::string last;
  std::string next;
};

class AccountOwner {
 public:
  // The known account is kept in `defaults`: what was persisted under it (recents, inbox
  // offers, the search index) is told apart from another account's after a restart.
  // Makes the session of an account ("firm:user", empty for none); `atStart`: the one the
  // client begins with, the account known when it last ran.
  using SessionMaker = std::function<std::unique_ptr<AccountSession>(const std::string& key, bool atStart)>;
  // The first session, of the account known, is made at once (by `makeSession` when given).
  explicit AccountOwner(UserDefaults& defaults, SessionMaker makeSession = {});
  AccountOwner(const AccountOwner&) = delete;
  AccountOwner& operator=(const AccountOwner&) = delete;
  ~AccountOwner();

  static constexpr const char* kKnownAccountKey = "account.known.v1";

  Published<AccountNow, AccountOwner> current;
  // The last account known (also while being asked for, or across a restart); empty
  // after a sign-out.
  const std::string& known() const { return known_; }
  // The session of the account known: at a change the last one is destroyed, then the
  // next one made, before changed() is emitted.
  AccountSession& session() { return *session_; }
  // What the maker builds sessions over is going: the session becomes a plain one (its
  // parts and work end), and so does every later one.
  void endSessions();

  // Emitted at every account change, once the next session is made and before the new
  // account is published in `current`.
  sigc::signal<void(const AccountChange&)>& changed() { return changed_; }
  // Emitted first at every account change, while the last account's session still
  // lives: what must leave it with its data (its pages) does so here.
  sigc::signal<void(const AccountChange&)>& leaving() { return leaving_; }
  // The one decision of who is signed in, which every part that tells accounts apart
  // asks instead of comparing keys itself. The account signed in now (during a change,
  // the next one); nothing while being asked for or signed out.
  std::optional<std::string> signedIn() const;
  // `key` (the account some work or record was made for) is the one signed in now.
  bool isCurrent(const std::string& key) const;
  // `key` names an account, and another than the one signed in now (no account signed
  // in is no other account).
  bool isAnother(const std::string& key) const;
  // The change being made, from leaving() till changed() has run.
  const std::optional<AccountChange>& changing() const { return changing_; }

  // A reply named this account.
  void signedInAs(const std::string& key);
  // A known sign-out (the sign-in page, logging out). True when an account was known,
  // i.e. this was an account change.
  bool signedOut();
  // The account is no longer known and is to be asked for anew (the service changed).
  bool forget();


 private:
  // Ends the last session, makes the next, announces the change and publishes `now`.
  void change(std::string next, AccountNow now);
  // What is known of the account without a change of it.
  void publish(AccountNow now);
  void remember(const std::string& key);

  UserDefaults& defaults_;
  SessionMaker makeSession_;
  std::string known_;
  std::unique_ptr<AccountSession> session_;
  std::optional<AccountChange> changing_;
  // A change learned while one was under way (set off by it): made once it is over.
  struct Queued {
    std::string next;
    AccountNow now;
  };
  std::optional<Queued> queued_;
  sigc::signal<void(const AccountChange&)> leaving_;
  sigc::signal<void(const AccountChange&)> changed_;
};

}  // namespace quorvel
