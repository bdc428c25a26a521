// Key names ("Alt+Shift+O") wherever the client shows them — the top bar, the tray
// panel, the shortcut sheet, the command palette — are drawn in a face where the letter
// O and the digit 0 differ: in a monospace face both take one cell and read alike.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>
#include <vector>

#include "TestHelpers.h"
#include "ToolWindowsFixture.h"
#include "ui/palette/CommandPaletteView.h"
#include "ui/palette/ShortcutsSheet.h"
#include "ui/tray/MenuBarView.h"

namespace quorvel::test {
namespace {

bool namesAKey(const std::string& text) {
  for (const char* key : {"Ctrl+", "Alt+", "Shift+", "Super+"})
    if (text.find(key) != std::string::npos) return true;
  return false;
}

void keyLabels(Gtk::Widget& widget, std::vector<Gtk::Label*>& out) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_mapped() && namesAKey(label->get_text()))
    out.push_back(label);
  for (auto* c = widget.get_first_child(); c; c = c->get_next_sibling()) keyLabels(*c, out);
}

// How much wider the label's face draws "O" than "0".
double letterToDigit(Gtk::Label& label) {
  int letter = 0, digit = 0, h = 0;
  label.create_pango_layout("O")->get_pixel_size(letter, h);
  label.create_pango_layout("0")->get_pixel_size(digit, h);
  return digit > 0 ? static_cast<double>(letter) / digit : 0;
}

class ShortcutFaceTest : public ToolWindowsFixture {};

TEST_F(ShortcutFaceTest, EveryKeyNameTellsTheLetterOFromTheDigit0) {
  registerShortcutsSheet(manager.contents());
  registerCommandPalette(manager.contents(), {}, [] {});
  std::vector<std::pair<std::string, Gtk::Window*>> windows = {{"main", main.get()}};
  viewState->showShortcuts.set(true);
  windows.emplace_back("shortcuts", shown("shortcuts"));
  viewState->showPalette.set(true);
  windows.emplace_back("palette", shown("palette"));
  MenuBarView tray(model, viewState);
  tray.showNear(700, 4);
  ASSERT_TRUE(waitUntil([&] { return tray.window().get_mapped(); }, 3000));
  windows.emplace_back("tray", &tray.window());
  drainMainLoop();

  for (auto& [name, window] : windows) {
    ASSERT_NE(window, nullptr) << name;
    std::vector<Gtk::Label*> labels;
    keyLabels(*window, labels);
    EXPECT_FALSE(labels.empty()) << name << " shows no key name";
    for (auto* label : labels)
      EXPECT_GT(letterToDigit(*label), 1.1) << name << ": «" << label->get_text() << "» draws O as wide as 0";
  }
}

}  // namespace
}  // namespace quorvel::test
