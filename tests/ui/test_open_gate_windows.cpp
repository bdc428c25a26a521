// What the windows hand to other programs: the quick preview's fall-back and its
// "用默认程序打开" button reach no program for a program, a script or a launcher entry
// (the refusal said in the window), and the "open with" chooser offers only the
// programs it is given (the client never among them) and answers the one picked.
#include <gtkmm/listbox.h>

#include <gtest/gtest.h>

#include <fstream>

#include "DesktopPrograms.h"
#include "TestEnv.h"
#include "TestHelpers.h"
#include "WidgetFind.h"
#include "platform/Desktop.h"
#include "ui/components/ProgramChooser.h"
#include "ui/preview/QuickLookPreviewer.h"

namespace quorvel::test {
namespace {
namespace fs = std::filesystem;

constexpr const char* kRecorder = "quorvel-test-recorder.desktop";

class PreviewGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string types =
        "application/x-ms-dos-executable;application/x-msdownload;application/x-java-archive;"
        "application/x-shellscript;application/x-desktop;text/plain;";
    programs.addRecorder(kRecorder, "recorder", "%f", types);
    std::vector<std::pair<std::string, std::string>> defaults;
    for (const char* type : {"application/x-ms-dos-executable", "application/x-msdownload", "application/x-java-archive",
                             "application/x-shellscript", "application/x-desktop", "text/plain"})
      defaults.push_back({type, std::string(kRecorder) + ";"});
    programs.setDefaults(defaults);
    ASSERT_TRUE(waitUntil([] { return DesktopPrograms::registered(kRecorder, "application/x-shellscript"); }, 10000));
    desktop.setPresenters({[this](const OpenFailure& f) { said.push_back(f); }, {}});
  }
  void TearDown() override { preview.reset(); }
  fs::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(home.root() / name, std::ios::binary) << bytes;
    return home.root() / name;
  }
  // The preview's note, as the window shows it.
  std::string note() {
    auto shown = shownLabelsStartingWith(*preview.window(), "无法打开：");
    return shown.empty() ? std::string() : shown.front()->get_text().raw();
  }

  TempHome home;
  DesktopPrograms programs{home.root()};
  SystemDesktop desktop;
  QuickLookPreviewer preview{desktop};
  std::vector<OpenFailure> said;
};

TEST_F(PreviewGateTest, ProgramsScriptsAndLauncherEntriesReachNoProgram) {
  // Types the preview cannot show: handed over, and refused, said in a window.
  for (auto file : {write("程序.exe", std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(200, '\0')),
                    write("工具.jar", std::string("PK\x03\x04\x14\0\x08\0", 8) + "META-INF/MANIFEST.MF")}) {
    preview.preview(file);
    ASSERT_FALSE(said.empty()) << file;
    EXPECT_EQ(said.back().target, file.string());
    EXPECT_NE(said.back().reason.find("墨衡台只把文档、图片和文件夹交给其他程序"), std::string::npos) << said.back().reason;
  }
  EXPECT_EQ(said.size(), 2u);

  // Shown as text; the window's button refuses them and says why there.
  for (auto file : {write("脚本.sh", "#!/bin/sh\necho 运行了\n"),
                    write("启动.desktop", "[Desktop Entry]\nType=Application\nName=x\nExec=/bin/true\n")}) {
    preview.preview(file);
    ASSERT_TRUE(preview.window());
    EXPECT_EQ(preview.shownKind(), QuickLookPreviewer::Kind::text) << file;
    press(findButton(*preview.window(), "用默认程序打开"));
    EXPECT_NE(note().find("墨衡台只把文档、图片和文件夹交给其他程序"), std::string::npos) << file << ": " << note();
  }

  // A document still opens, with the program registered for all of them: the only launch.
  auto text = write("说明.txt", "开庭提纲");
  preview.preview(text);
  press(findButton(*preview.window(), "用默认程序打开"));
  EXPECT_TRUE(note().empty()) << note();
  const std::string expected = "recorder " + text.string() + "\n";
  ASSERT_TRUE(waitUntil([&] { return programs.launched().size() >= expected.size(); }, 10000));
  EXPECT_EQ(programs.launched(), expected);
}

TEST(ProgramChooserTest, OffersTheProgramsGivenAndAnswersTheOnePicked) {
  std::vector<std::string> answers;
  Gtk::Window* window = chooseProgram("application/msword", {{"writer.desktop", "文字处理"}, {"viewer.desktop", "文稿查看器"}},
                                      [&](const std::string& id) { answers.push_back(id); });
  ASSERT_NE(window, nullptr);
  Gtk::ListBox* list = nullptr;
  forEachWidget(*window, [&](Gtk::Widget& w) {
    if (!list) list = dynamic_cast<Gtk::ListBox*>(&w);
  });
  ASSERT_NE(list, nullptr);
  std::vector<std::string> rows;
  for (int i = 0; auto* row = list->get_row_at_index(i); ++i) {
    std::string text;
    forEachWidget(*row, [&](Gtk::Widget& w) {
      if (auto* label = dynamic_cast<Gtk::Label*>(&w)) text += label->get_text().raw();
    });
    rows.push_back(text);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"文字处理", "文稿查看器"}));
  Gtk::Button* open = findButton(*window, "打开");
  ASSERT_NE(open, nullptr);
  ASSERT_NE(list->get_selected_row(), nullptr);
  EXPECT_EQ(list->get_selected_row()->get_index(), 0) << "the first program is picked to begin with";
  EXPECT_TRUE(open->get_sensitive());
  list->select_row(*list->get_row_at_index(1));
  EXPECT_TRUE(open->get_sensitive());
  press(open);
  EXPECT_EQ(answers, std::vector<std::string>{"viewer.desktop"});

  // Cancelled: no answer. With nothing to offer, it says so and opens nothing.
  Gtk::Window* empty = chooseProgram("application/msword", {}, [&](const std::string& id) { answers.push_back(id); });
  EXPECT_FALSE(shownLabelsStartingWith(*empty, "这台电脑上没有其他可以打开这种文件的程序").empty());
  EXPECT_FALSE(findButton(*empty, "打开")->get_sensitive());
  press(findButton(*empty, "取消"));
  drainMainLoop();
  EXPECT_EQ(answers.size(), 1u);
}

}  // namespace
}  // namespace quorvel::test
