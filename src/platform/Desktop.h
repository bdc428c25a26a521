#pragma once
// Handing addresses and files to the desktop: the default application, the file
// manager. The one gate for every file or address the client hands to another
// program: files go only when they are documents or folders, and never to the client
// itself (known by the program its entry runs, not by its desktop id).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Task.h"
#include "platform/ChildEnvironment.h"

namespace quorvel {

// The desktop id the client is registered under. It stays listed for the document
// types (opening a file with it files it), so nothing is ever opened with it.
inline constexpr const char* kOwnDesktopId = "cn.quorvel.client.desktop";
// The installed client's program name: an entry that runs it is the client, whatever its id.
inline constexpr const char* kOwnProgramName = "quorvel";

// Why an address did not open, to be said in the window that asked.
struct OpenFailure {
  std::string target;  // the local path of a file address, else the address
  std::string reason;  // in Chinese
  // Set when no program but the client handles the address and the desktop's "open
  // with" chooser can be offered: shows it, and opens the address with the choice.
  std::function<void()> chooseProgram;
};

// What the user knows an address by: the local path of a file address, else the address.
std::string openTargetText(const std::string& uri);

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Opens an address with the user's default application (browser, mail…).
  virtual bool openURI(const std::string& uri) = 0;
  // The same, telling why it did not open (nothing when it did).
  virtual std::optional<OpenFailure> tryOpen(const std::string& uri) {
    if (openURI(uri)) return std::nullopt;
    return OpenFailure{openTargetText(uri), "系统未能打开它"};
  }
  // Shows a file selected in the file manager, else opens its folder. Returns at once.
  virtual void revealFile(const std::filesystem::path& file) = 0;
  // The same, telling why neither happened (nothing when one did), for a caller that
  // says it in its own words.
  virtual Task<std::optional<OpenFailure>> tryReveal(std::filesystem::path file) {
    revealFile(file);
    co_return std::nullopt;
  }
  // A file handed to another program moments ago that comes back to the client (that
  // program passes files on to the client): why it is not taken, with the chooser when
  // there is one. Nothing for any other file. Forgets the hand-over it matched.
  virtual std::optional<OpenFailure> handedBack(const std::filesystem::path& file) {
    (void)file;
    return std::nullopt;
  }
};

// A program the desktop's "open with" chooser may offer: never the client itself.
struct ProgramChoice {
  std::string id;    // desktop id
  std::string name;  // as the desktop names it
};

// GIO's applications and org.freedesktop.FileManager1. Every address goes to the
// program the desktop has for its type (or scheme), the client itself never: where only
// the client (or nothing) handles it, the failure says so and offers the chooser. A
// local file is opened once: the document check, the type that picks the program and
// the path handed over (where that descriptor really is, while it still is) come from it.
class SystemDesktop : public Desktop {
 public:
  // Variables the client took out of its own environment, which the programs it opens
  // get back as the user set them.
  using Environment = ChildEnvironment;
  // How the windows say a failure of openURI and reveal, and the desktop's "open with"
  // chooser for a content type offering `programs` (`chosen` gets the desktop id picked,
  // or is not called). Until set, failures are only logged and no chooser is offered.
  struct Presenters {
    std::function<void(const OpenFailure&)> say;
    std::function<void(const std::string& contentType, std::vector<ProgramChoice> programs,
                       std::function<void(const std::string& appId)> chosen)>
        choose;
  };
  explicit SystemDesktop(Environment childEnvironment = {}, std::string ownDesktopId = kOwnDesktopId);
  void setPresenters(Presenters presenters);
  // Says its failure through the presenters.
  bool openURI(const std::string& uri) override;
  // Leaves its failure to the caller. A share's file (davs://…) is asked about off the
  // main loop: nothing is answered here, and its failure is said through the presenters.
  std::optional<OpenFailure> tryOpen(const std::string& uri) override;
  void revealFile(const std::filesystem::path& file) override;
  Task<std::optional<OpenFailure>> tryReveal(std::filesystem::path file) override;
  // Opens `uri` with the program of desktop id `appId` (the chooser's answer); the
  // client itself is refused.
  std::optional<OpenFailure> openWith(const std::string& uri, const std::string& appId);

  // The programs the chooser offers for `contentType`: those registered for it first,
  // then every other program shown in menus; the client and its copies never.
  std::vector<ProgramChoice> programsToChoose(const std::string& contentType) const;
  // Known by the file's device and inode, for kHandBackSeconds after it was handed over.
  std::optional<OpenFailure> handedBack(const std::filesystem::path& file) override;
  static constexpr double kHandBackSeconds = 60;

  struct State;

 private:
  std::shared_ptr<State> state_;
  TaskScope scope_;
};

// Opens nothing and logs what it would have opened (tests, diagnostics).
class LoggingDesktop : public Desktop {
 public:
  bool openURI(const std::string& uri) override;
  void revealFile(const std::filesystem::path& file) override;
};

}  // namespace quorvel
