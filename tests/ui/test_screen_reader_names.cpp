// The built client as a screen reader walks it over AT-SPI, under a locale with no
// translations (C.UTF-8): every node it reaches in the main window and the tool windows
// has one Chinese name, said once and whole — no toolkit class name, no English of the
// toolkit's own controls, no control without a name, no name cut with "…".
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AccessibilityTree.h"
#include "ChildProcess.h"
#include "DesktopProbes.h"
#include "TestEnv.h"
#include "TestHelpers.h"
#include "base/MainQueue.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

constexpr const char* kMain = "墨衡台";

void pressInMain(const std::string& key) { ASSERT_TRUE(pressInWindow(kMain, key)) << key; }

// The built client on the demo service, up once it has read its first counts.
struct DemoClient {
  DemoService service;
  TempHome home;
  std::filesystem::path err = home.root() / "client.txt";
  std::unique_ptr<Child> client;
  void start() {
    ASSERT_FALSE(service.baseUrl().empty());
    client = std::make_unique<Child>(std::vector<std::string>{QUORVEL_APP_EXE, "--server-url", service.baseUrl()},
                                     G_SUBPROCESS_FLAGS_STDOUT_SILENCE, err);
    ASSERT_TRUE(waitForLine(err, "[Quorvel][BADGE] 超期=", 60000)) << readFile(err);
  }
};

std::string faults(const std::vector<AccessibleNode>& nodes) {
  std::string out;
  std::vector<const AccessibleNode*> parents;  // the path down to the node, by depth
  for (const auto& n : nodes) {
    parents.resize(std::min(parents.size(), static_cast<size_t>(std::max(n.depth, 0))));
    if (auto why = nameFault(n); !why.empty()) out += why + "：[" + n.role + "] «" + n.name + "»\n";
    // A button inside a button of the same name has it said twice.
    else if (!n.name.empty() && !parents.empty() && parents.back()->name == n.name &&
             n.role.find("button") != std::string::npos && parents.back()->role.find("button") != std::string::npos)
      out += "重复：[" + n.role + "] «" + n.name + "» 在同名的 [" + parents.back()->role + "] 里\n";
    parents.push_back(&n);
  }
  return out;
}

TEST(ScreenReaderNames, TheNamesAChecksFaultsAre) {
  EXPECT_EQ(nameFault({1, "drawing area", "gtkmm__GtkDrawingArea"}), "类名");
  EXPECT_EQ(nameFault({1, "panel", "gtkmm__CustomObject_QuorvelStripAndTools"}), "类名");
  EXPECT_EQ(nameFault({1, "push button", "Close the window"}), "英文");
  EXPECT_EQ(nameFault({1, "push button", "主菜单 主菜单"}), "重复");
  EXPECT_EQ(nameFault({1, "push button", ""}), "无名称");
  EXPECT_EQ(nameFault({1, "panel", "", true}), "无名称");
  EXPECT_EQ(nameFault({1, "panel", ""}), "");
  EXPECT_EQ(nameFault({1, "push button", "新建标签 Ctrl+T"}), "");
  EXPECT_EQ(nameFault({1, "label", "HS-2026-007"}), "");
  EXPECT_EQ(nameFault({1, "label", "Ctrl+Shift+[ / Ctrl+Shift+]"}), "") << "key names";
  EXPECT_EQ(nameFault({1, "label", "Search"}), "英文");
  EXPECT_EQ(nameFault({1, "page tab", "（2026）京0108民初314…"}), "截断");
  EXPECT_EQ(nameFault({1, "image", "GtkBuiltinIcon"}), "类名");
  EXPECT_EQ(nameFault({1, "panel", "GtkStackPage"}), "类名");
  EXPECT_EQ(nameFault({1, "generic", "gtkmm__GtkImage"}), "类名");
  // The toolkit's own role names: a control without a name, a window said as a widget.
  for (const char* control : {"button", "checkbox", "radio", "switch", "text box", "search box", "combo box"})
    EXPECT_EQ(nameFault({1, control, ""}), "无名称") << control;
  EXPECT_EQ(nameFault({1, "group", ""}), "");
  EXPECT_EQ(nameFault({0, "widget", "墨衡台 · 桌面日历"}), "无角色");
  EXPECT_EQ(nameFault({2, "widget", "默认（名下常用程序）", true}), "无角色");
  EXPECT_EQ(nameFault({0, "window", "墨衡台 · 桌面日历"}), "");
  // A page's address in a palette row is what the row shows.
  EXPECT_EQ(nameFault({5, "label", "/proceeding/88/detail"}), "");
  EXPECT_EQ(nameFault({5, "label", "/Search here"}), "英文");
}

TEST(ScreenReaderNames, EveryNodeOfTheMainAndToolWindowsHasOneChineseName) {
  // The toolkit's own words stay English here (the language list is the user's, and the
  // client leaves it): the client must name its controls itself.
  g_setenv("LANG", "C.UTF-8", true);
  g_setenv("LC_ALL", "C.UTF-8", true);
  g_setenv("LANGUAGE", "en", true);
  DemoClient demo;
  ASSERT_NO_FATAL_FAILURE(demo.start());
  Child& client = *demo.client;
  const auto& err = demo.err;
  // The application is said by its Chinese name, not its desktop id.
  const std::string app = kMain;

  auto main = screenReaderTree(app);
  ASSERT_TRUE(main) << readFile(err);
  // Its windows still carry the class the desktop entry names.
  EXPECT_FALSE(lines(commandOutput("timeout 5 xdotool search --onlyvisible --class '^cn[.]quorvel[.]client$' 2>/dev/null"))
                   .empty());
  ASSERT_TRUE(namesNode(*main, kMain));
  ASSERT_GT(main->size(), 30u) << describe(*main);
  EXPECT_EQ(faults(*main), "") << describe(*main);

  const std::pair<const char*, const char*> opened[] = {
      {"ctrl+shift+d", "我的待办与开庭预警"}, {"ctrl+shift+m", "本地卷宗与离线镜像"},
      {"ctrl+shift+u", "快速归档到案件卷宗"}, {"ctrl+slash", "键盘快捷键 · Ctrl+/"},
      {"ctrl+shift+c", "墨衡台 · 桌面日历"},   {"alt+shift+n", "快捷记待办 · Alt+Shift+N"},
  };
  for (const auto& [key, title] : opened) {
    pressInMain(key);
    ASSERT_TRUE(waitForWindow(title)) << title << "\n" << readFile(err);
  }
  // The settings sheet from the sidebar's gear, and the palette last: it gives way to
  // a window that takes the focus from it.
  ASSERT_TRUE(openSettingsFromGear()) << readFile(err);
  pressInMain("ctrl+k");
  ASSERT_TRUE(waitForWindow("全局搜索 · Ctrl+K")) << readFile(err);
  drainMainLoop();
  auto tools = screenReaderTree(app);
  ASSERT_TRUE(tools);
  for (const auto& [key, title] : opened) EXPECT_TRUE(namesNode(*tools, title)) << title;
  for (const char* title : {"客户端设置", "全局搜索 · Ctrl+K"}) EXPECT_TRUE(namesNode(*tools, title)) << title;
  EXPECT_EQ(faults(*tools), "") << describe(*tools) << readFile(err);
  pressInMain("ctrl+q");
  EXPECT_TRUE(client.waitForExit(30000)) << readFile(err);
  // A role changed after a screen reader read the widget is refused, and the widget is
  // then read as what it was.
  const std::string said = readFile(err);
  EXPECT_EQ(said.find("already has an accessible role"), std::string::npos) << said;
  EXPECT_EQ(said.find("Gtk-CRITICAL"), std::string::npos) << said;
}

// What a screen reader hears of the client: at start the focus is not on the
// sidebar's scroll pane, the sidebar's pages are buttons it can focus, and Ctrl+K
// lands on the palette's search field, heard by its name, its hint and its role.
TEST(ScreenReaderNames, TheSidebarsPagesAreButtonsAndThePalettesFieldIsHeardFocused) {
  DemoClient demo;
  ASSERT_NO_FATAL_FAILURE(demo.start());
  Child& client = *demo.client;
  const auto& err = demo.err;
  auto main = screenReaderTree(kMain);
  ASSERT_TRUE(main) << readFile(err);
  for (const auto& n : *main)
    EXPECT_FALSE(n.focused && n.name == "可滚动区域") << "the focus starts on a scroll pane\n" << describe(*main);
  for (const char* page : {"个人工作台", "日历与待办"}) {
    auto row = std::find_if(main->begin(), main->end(), [&](const AccessibleNode& n) { return n.name == page; });
    ASSERT_NE(row, main->end()) << page << "\n" << describe(*main);
    EXPECT_TRUE(row->role == "push button" || row->role == "button") << page << " " << row->role;
    EXPECT_TRUE(row->focusable) << page;
  }

  pressInMain("ctrl+k");
  ASSERT_TRUE(waitForWindow("全局搜索 · Ctrl+K")) << readFile(err);
  std::optional<std::vector<AccessibleNode>> tree;
  const AccessibleNode* field = nullptr;
  // The tree is read again until the field has taken the focus.
  for (int round = 0; round < 20 && !field; ++round) {
    tree = screenReaderTree(kMain);
    ASSERT_TRUE(tree);
    for (const auto& n : *tree)
      if (n.focused && n.name == "全局搜索") field = &n;
    if (!field) runMainLoopUntil([] { return false; }, 250);
  }
  ASSERT_NE(field, nullptr) << describe(*tree);
  EXPECT_EQ(field->description, "搜索合同编号、客户名称、导航页面或功能…");
  EXPECT_TRUE(field->role == "search box" || field->role == "entry") << field->role;
  const auto window = std::find_if(tree->begin(), tree->end(), [](const AccessibleNode& n) {
    return n.depth == 0 && n.name == "全局搜索 · Ctrl+K";
  });
  ASSERT_NE(window, tree->end()) << describe(*tree);
  EXPECT_TRUE(window->role == "frame" || window->role == "dialog" || window->role == "window")
      << window->role << "\n" << describe(*tree);
  pressInMain("ctrl+q");
  EXPECT_TRUE(client.waitForExit(30000)) << readFile(err);
}

}  // namespace
