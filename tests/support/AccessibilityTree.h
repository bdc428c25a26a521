#pragma once
// An application's accessibility tree as a screen reader walks it over AT-SPI, on the
// accessibility bus of the test's session: from the application's windows down, every
// node whose own state and every ancestor's say "visible". It reads from a thread of
// its own while the calling thread turns the main loop, so an application in this very
// process answers too.
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

struct AccessibleNode {
  int depth = 0;  // 0: a window
  std::string role;
  std::string name;
  bool focusable = false;
  std::string description;
  bool focused = false;
  bool checked = false;
  bool selected = false;
};

// The nodes of every application whose accessible name (its program name) is
// `appName`; nullopt when the bus or such an application does not answer within
// `timeoutMs`.
std::optional<std::vector<AccessibleNode>> screenReaderTree(const std::string& appName, unsigned timeoutMs = 20000);

// The accessible names of the applications on the bus.
std::vector<std::string> accessibleApplications();

// The windows among `nodes` (their names), and whether any node is named `name`.
std::vector<std::string> windowNames(const std::vector<AccessibleNode>& nodes);
bool namesNode(const std::vector<AccessibleNode>& nodes, const std::string& name);

// What a screen reader would stumble over in `node`'s name: a toolkit class name, no
// name on a control, words without a Han character, a name cut with "…", or the name
// said twice. Empty when the name is sound.
std::string nameFault(const AccessibleNode& node);
// One line per node: its depth, role and name (to print when a test fails).
std::string describe(const std::vector<AccessibleNode>& nodes);

}  // namespace quorvel::test
