#pragma once
// What the mirror store is doing and how it went: busy while any operation runs, the
// status line, the count of a transfer, the last error. Written only by the store's
// parts; views read and observe.
#include <optional>
#include <string>

#include "base/Published.h"

namespace quorvel {

class MirrorListing;
class MirrorLocation;
class MirrorSelection;
class MirrorTransfers;
class MirrorStore;

class MirrorActivity {
 public:
  Published<bool, MirrorActivity> busy{false};
  Published<std::string, MirrorActivity> progressText;
  Published<int, MirrorActivity> done{0};
  Published<int, MirrorActivity> total{0};
  // Why the contract list could not be read (shown in the list's place).
  Published<std::optional<std::string>, MirrorActivity> lastError;
  // A failed piece of work on the chosen contract (its check, or a cache that could not
  // read the manifest): said beside the lists, which stay; "重试" runs it again.
  struct ContractFailure {
    enum class Retry { check, cache, load };
    std::string text;
    Retry retry = Retry::check;
    friend bool operator==(const ContractFailure&, const ContractFailure&) = default;
  };
  Published<std::optional<ContractFailure>, MirrorActivity> contractFailure;
  // The status line tells a failure (a later success replaces it).
  bool statusIsFailure() const { return statusIsFailure_; }

  // A cache or a fill of differences is running.
  bool transferring() const { return transferring_; }

 private:
  friend class MirrorListing;
  friend class MirrorLocation;
  friend class MirrorSelection;
  friend class MirrorTransfers;
  friend class MirrorStore;

  // One running operation: `busy` stays up until the last one ends, so a list reload
  // during a cache does not drop it.
  class Running {
   public:
    explicit Running(MirrorActivity& activity, bool transfer = false);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    MirrorActivity& activity_;
    bool transfer_;
  };

  void say(std::string text) {
    statusIsFailure_ = false;
    progressText.set(std::move(text));
  }
  // A failure on the status line, kept until the next status or success.
  void sayFailure(std::string text) {
    say(std::move(text));
    statusIsFailure_ = true;
  }
  // Something worked: a failure still on the status line is no longer true.
  void succeeded() {
    if (statusIsFailure_) say("");
  }
  void fail(std::optional<std::string> error) { lastError.set(std::move(error)); }
  void failContract(std::optional<ContractFailure> failure) { contractFailure.setIfChanged(failure); }
  void startCount(int of) {
    total.set(of);
    done.set(0);
  }
  // The next item of the count; its number.
  int countOne() {
    done.set(done.get() + 1);
    return done.get();
  }
  // A second transfer would write the same files beside the running one: refused, logged.
  bool refuseSecondTransfer() const;

  int running_ = 0;
  bool transferring_ = false;
  bool statusIsFailure_ = false;
};

}  // namespace quorvel
