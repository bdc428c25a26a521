/*
 * Reads an application's accessibility tree over AT-SPI and judges how its names would sound to a
 * screen reader. readTree finds the accessibility bus through the session bus, lists the
 * applications under the registry root, and has Walker collect the visible nodes of each matching
 * application's windows depth-first. screenReaderTree and accessibleApplications run readTree on a
 * second thread while the calling thread turns the main loop, so an application in this process
 * can answer. nameFault and describe work only on the collected nodes.
 */
#include "AccessibilityTree.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <functional>
#include <thread>

#include "base/GLibPtr.h"
#include "base/MainQueue.h"

namespace quorvel::test {
namespace {
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
// These are bit positions within the first 32-bit word of an AT-SPI state set, the only word
// states() reads.
constexpr unsigned kChecked = 4;     // ATSPI_STATE_CHECKED
constexpr unsigned kFocusable = 11;  // ATSPI_STATE_FOCUSABLE
constexpr unsigned kFocused = 12;    // ATSPI_STATE_FOCUSED
constexpr unsigned kSelected = 23;   // ATSPI_STATE_SELECTED
constexpr unsigned kVisible = 30;    // ATSPI_STATE_VISIBLE
constexpr int kCallMs = 5000;
// Caps the walk so a huge or cyclic tree still ends: walk() stops adding at this many nodes or
// below depth 64.
constexpr size_t kMostNodes = 20000;

struct Ref {
  std::string bus, path;
};

class Walker {
 public:
  explicit Walker(GDBusConnection* bus) : bus_(bus) {}

  // Every D-Bus error is dropped here and yields an empty pointer, which each caller turns into an
  // empty or zero result. A floating `args` value, as name() passes, is consumed by the call.
  GVariantPtr call(const Ref& at, const char* iface, const char* method, GVariant* args, const char* reply) {
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_sync(bus_, at.bus.c_str(), at.path.c_str(), iface, method, args,
                                              G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &error);
    if (error) g_error_free(error);
    return GVariantPtr(r);
  }
  std::vector<Ref> children(const Ref& at) {
    std::vector<Ref> out;
    GVariantPtr r = call(at, kAccessible, "GetChildren", nullptr, "(a(so))");
    if (!r) return out;
    GVariantIter* it = nullptr;
    const char* bus = nullptr;
    const char* path = nullptr;
    g_variant_get(r.get(), "(a(so))", &it);
    while (g_variant_iter_loop(it, "(&s&o)", &bus, &path)) out.push_back({bus, path});
    g_variant_iter_free(it);
    return out;
  }
  // Reads a property of the Accessible interface; a failed call or a value that is not a string
  // gives "".
  std::string name(const Ref& at, const char* property = "Name") {
    GVariantPtr r =
        call(at, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kAccessible, property), "(v)");
    if (!r) return "";
    GVariant* v = nullptr;
    g_variant_get(r.get(), "(v)", &v);
    std::string s = g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr) : "";
    g_variant_unref(v);
    return s;
  }
  // The low word of the node's states.
  guint32 states(const Ref& at) {
    GVariantPtr r = call(at, kAccessible, "GetState", nullptr, "(au)");
    if (!r) return 0;
    // The reply is (au): child 0 is the state array, whose first element holds states 0 to 31.
    GVariantPtr states(g_variant_get_child_value(r.get(), 0));
    if (g_variant_n_children(states.get()) == 0) return 0;
    guint32 low = 0;
    g_variant_get_child(states.get(), 0, "u", &low);
    return low;
  }
  std::string role(const Ref& at) {
    GVariantPtr r = call(at, kAccessible, "GetRoleName", nullptr, "(s)");
    if (!r) return "";
    const char* s = nullptr;
    g_variant_get(r.get(), "(&s)", &s);
    return s;
  }
  // A node whose own state lacks the visible bit is skipped together with its whole subtree, so
  // every collected node has visible ancestors.
  void walk(const Ref& at, int depth, std::vector<AccessibleNode>& out) {
    if (out.size() >= kMostNodes || depth > 64) return;
    const guint32 state = states(at);
    if (!((state >> kVisible) & 1u)) return;
    auto bit = [state](unsigned b) { return static_cast<bool>((state >> b) & 1u); };
    // Fields follow AccessibleNode's declaration order: depth, role, name, focusable, description,
    // focused, checked, selected.
    out.push_back({depth, role(at), name(at), bit(kFocusable), name(at, "Description"), bit(kFocused), bit(kChecked),
                   bit(kSelected)});
    for (const Ref& c : children(at)) walk(c, depth + 1, out);
  }

 private:
  GDBusConnection* bus_;
};

// Returns nullopt on any bus failure and also when no application has the name `appName`. A
// matching application with no visible windows gives an empty vector instead.
std::optional<std::vector<AccessibleNode>> readTree(const std::string& appName, std::vector<std::string>* apps) {
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!session) {
    g_clear_error(&error);
    return std::nullopt;
  }
  GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr,
                                                &error);
  // Only the address is needed from the session bus, so the session connection is dropped at once.
  g_object_unref(session);
  if (!reply) {
    g_clear_error(&error);
    return std::nullopt;
  }
  const char* address = nullptr;
  // `address` points into `reply`, so `reply` is only released after the new connection is made.
  g_variant_get(reply, "(&s)", &address);
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_variant_unref(reply);
  if (!bus) {
    g_clear_error(&error);
    return std::nullopt;
  }
  Walker walker(bus);
  std::optional<std::vector<AccessibleNode>> found;
  for (const Ref& app : walker.children({"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"})) {
    const std::string name = walker.name(app);
    if (apps) apps->push_back(name);
    if (name != appName) continue;
    // Several applications may share one name; all of their nodes go into the same vector.
    if (!found) found.emplace();
    // The application itself says no state: its windows are where reading starts.
    for (const Ref& window : walker.children(app)) walker.walk(window, 0, *found);
  }
  g_object_unref(bus);
  return found;
}
}  // namespace

// The retry counter only counts the 200 ms sleeps, so with 20000 ms it allows at most 100
// attempts, however long each D-Bus call takes.
std::optional<std::vector<AccessibleNode>> screenReaderTree(const std::string& appName, unsigned timeoutMs) {
  std::optional<std::vector<AccessibleNode>> result;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    // An application registers with the bus a moment after its first window.
    for (unsigned waited = 0; !result && waited < timeoutMs; waited += 200) {
      result = readTree(appName, nullptr);
      if (!result) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    done = true;
    // Wakes the default main context so runMainLoopUntil checks `done` again instead of waiting
    // for some other event.
    g_main_context_wakeup(nullptr);
  });
  // The extra 30 s lets a last attempt whose calls each wait up to kCallMs finish before the loop
  // gives up.
  runMainLoopUntil([&] { return done.load(); }, timeoutMs + 30000);
  reader.join();
  return result;
}

std::vector<std::string> accessibleApplications() {
  std::vector<std::string> apps;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    // Only the `apps` list matters here; the empty name just means no normal application is
    // walked.
    readTree("", &apps);
    done = true;
    g_main_context_wakeup(nullptr);
  });
  runMainLoopUntil([&] { return done.load(); }, 60000);
  reader.join();
  return apps;
}

// Depth 0 marks nodes read directly under an application, that is its windows.
std::vector<std::string> windowNames(const std::vector<AccessibleNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes)
    if (n.depth == 0) out.push_back(n.name);
  return out;
}

bool namesNode(const std::vector<AccessibleNode>& nodes, const std::string& name) {
  return std::any_of(nodes.begin(), nodes.end(), [&](const AccessibleNode& n) { return n.name == name; });
}

namespace {
// Steps through the text one UTF-8 code point at a time and checks each character's Unicode
// script.
bool hasHan(const std::string& text) {
  for (const gchar* p = text.c_str(); *p; p = g_utf8_next_char(p))
    if (g_unichar_get_script(g_utf8_get_char(p)) == G_UNICODE_SCRIPT_HAN) return true;
  return false;
}

// A run of three or more Latin letters: a word, not a key name's letter or an "ID".
// Key names ("Ctrl+Shift+D") are what the keyboard says and are read as keys.
bool hasLatinWord(std::string text) {
  // Each key name is replaced, every time it occurs, so "Ctrl+Shift+D" becomes " + + D" and has no
  // run of three letters.
  for (const char* key : {"Ctrl", "Shift", "Alt", "Super", "Esc", "Enter", "Tab", "Space"})
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, std::strlen(key), " ");
  int run = 0;
  for (char c : text) {
    run = g_ascii_isalpha(c) ? run + 1 : 0;
    if (run >= 3) return true;
  }
  return false;
}

bool looksLikeClassName(const std::string& name) {
  if (name.find("__") != std::string::npos) return true;
  // rfind with position 0 only matches at the very start, so it tests for a prefix.
  for (const char* prefix : {"Gtk", "Gdk", "gtkmm", "WebKit", "Webkit", "Quorvel"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// Roles a user acts on: each needs a name. The toolkit says its own role names on the
// bus ("button", "checkbox", "text box"); the bus's usual ones are here too.
bool isControl(const std::string& role) {
  // Matched exactly, so a role must equal one of these names in full.
  static const char* const kControls[] = {"button", "toggle button", "checkbox", "radio", "switch", "combo box",
                                          "menu item", "menu item checkbox", "menu item radio", "slider",
                                          "spin button", "text box", "search box", "link", "tab", "push button",
                                          "check box", "radio button", "check menu item", "radio menu item",
                                          "entry", "password text", "page tab", "menu button", "toggle"};
  for (const char* c : kControls)
    if (role == c) return true;
  return false;
}
}  // namespace

// A page of the service named by its address ("/cases"): what the row shows, not words.
bool isServicePath(const std::string& text) {
  // "/cases" qualifies. A lone "/" or text containing any space, tab or newline does not.
  return text.size() > 1 && text[0] == '/' && text.find_first_of(" \t\n") == std::string::npos;
}

std::string nameFault(const AccessibleNode& node) {
  const std::string& name = node.name;
  // The toolkit's fallback role says nothing of what the node is: a window or a stop of
  // the focus needs a real one.
  if (node.role == "widget" && (node.depth == 0 || node.focusable)) return "无角色";
  // An empty name is only a fault on a focusable node or a control; a plain empty label passes.
  if (name.empty()) return node.focusable || isControl(node.role) ? "无名称" : "";
  if (looksLikeClassName(name)) return "类名";
  // Paths return before the Latin-word check: "/cases" holds a five-letter run and would otherwise
  // be reported.
  if (isServicePath(name)) return "";
  // A name cut short: a screen reader cannot scroll to the rest. (A label's name is its
  // own whole text, which may end in "…" by its wording.)
  if (node.role != "label" && name.size() >= 3 && name.compare(name.size() - 3, 3, "…") == 0) return "截断";
  if (hasLatinWord(name) && !hasHan(name)) return "英文";
  // "主菜单 主菜单": the same words twice.
  const size_t half = name.size() / 2;
  // For "ab ab": size 5, half 2, name[2] is a space, and bytes 0–1 equal bytes 3–4. An even byte
  // length can never match.
  if (name.size() % 2 == 1 && name[half] == ' ' && name.compare(0, half, name, half + 1, half) == 0) return "重复";
  return "";
}

// Indents each node by two spaces per level of depth and shows its flags inside the brackets after
// its role.
std::string describe(const std::vector<AccessibleNode>& nodes) {
  std::string out;
  for (const auto& n : nodes)
    out += std::string(static_cast<size_t>(n.depth) * 2, ' ') + "[" + n.role + (n.focusable ? ", 可聚焦" : "") +
           (n.focused ? ", 焦点" : "") + (n.checked ? ", 已选中" : "") + (n.selected ? ", 已选择" : "") + "] " + n.name +
           (n.description.empty() ? "" : "（" + n.description + "）") + "\n";
  return out;
}

}  // namespace quorvel::test
