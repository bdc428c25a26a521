// Exporting a tab's page as PDF and the print settings kept between prints.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "DesktopPrograms.h"
#include "ServiceTabFixture.h"
#include "TestHelpers.h"
#include "fakes/FakeFilePanels.h"
#include "platform/Desktop.h"
#include "web/PageExport.h"
#include "web/TabController.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

class PageExportTest : public ServiceTabFixture {
 protected:
  // The fake save panels go into parts before the base SetUp runs, so the exports here put their
  // save questions to `panels` and the tests can read what was asked.
  void SetUp() override {
    parts.filePanels = &panels;
    ServiceTabFixture::SetUp();
  }
  // Signs in, shows the active tab and waits for "/dashboard". A failed wait is only an EXPECT,
  // because gtest's ASSERT cannot be used in a function that returns a value, so the view is
  // returned either way.
  WebKitWebView* dashboard() {
    signIn();
    model = services->makeBrowserModel();
    auto tab = model->activeTab();
    show(tab);
    EXPECT_TRUE(waitLoaded(tab, "/dashboard"));
    return TabController::viewOf(tab->controller());
  }
  FakeFilePanels panels;
};

// Runs pdftotext with its output sent to stdout and returns that text, or an empty string if
// nothing came back. The path is put in single quotes so that names with spaces, such as "打印
// 输出.pdf", reach the program as one argument.
std::string pdfText(const fs::path& pdf) {
  gchar* out = nullptr;
  gint status = -1;
  std::string cmd = "pdftotext -enc UTF-8 '" + pdf.string() + "' -";
  EXPECT_TRUE(g_spawn_command_line_sync(cmd.c_str(), &out, nullptr, &status, nullptr));
  std::string text = out ? out : "";
  g_free(out);
  EXPECT_EQ(status, 0);
  return text;
}

// The text layer names what the page shows: the ideographs themselves, none of the
// radicals (Kangxi Radicals, CJK Radicals Supplement) the fonts draw with the same glyph.
void expectSearchableText(const std::string& text) {
  for (const char* word : {"个人工作台", "星期一", "民商事争议解决部", "2026年3月2日"})
    EXPECT_NE(text.find(word), std::string::npos) << word << " in\n" << text;
  const char* p = text.c_str();
  // Walks the text one UTF-8 character at a time. 0x2E80–0x2FDF covers the CJK Radicals Supplement
  // and the Kangxi Radicals blocks, which the glyph-sharing fonts could put in the text layer
  // instead of the ideographs.
  for (gunichar c; *p; p = g_utf8_next_char(p)) {
    c = g_utf8_get_char(p);
    EXPECT_FALSE(c >= 0x2E80 && c <= 0x2FDF) << "radical U+" << std::hex << c << " in the text layer";
  }
}
}  // namespace

TEST_F(PageExportTest, TheDashboardIsWrittenAsAPdfWithItsHeadingAndRevealed) {
  WebKitWebView* view = dashboard();
  ASSERT_NE(view, nullptr);
  fs::path dir = fs::path(g_get_home_dir()) / "导出";
  fs::create_directories(dir);
  // The answer has no ".pdf", and the file below is expected with it, so the export adds the
  // extension.
  panels.answer = dir / "工作台 2026";  // typed without the extension
  // The heading's slashes become hyphens in the suggested name: "个人工作台/2026/03/02" gives
  // "个人工作台-2026-03-02.pdf".
  runToEnd((services->pageExport().exportPDFTask(view, "个人工作台/2026/03/02")), 70000);

  ASSERT_EQ(panels.asked.size(), 1u);
  EXPECT_EQ(panels.asked[0].suggestedName, "个人工作台-2026-03-02.pdf");
  EXPECT_EQ(panels.asked[0].mimeType, "application/pdf");
  fs::path pdf = dir / "工作台 2026.pdf";
  ASSERT_TRUE(fs::exists(pdf));
  expectSearchableText(pdfText(pdf));
  // The logged size must match the written file's size in bytes.
  EXPECT_TRUE(logged("[Quorvel][PDF] 已导出 " + pdf.string() + " (" + std::to_string(fs::file_size(pdf)) + " 字节)"));
  // With the fixture's default desktop, the log says the file was not revealed in the file
  // manager.
  EXPECT_TRUE(logged("未在文件管理器中显示 " + pdf.string()));
  EXPECT_FALSE(logged("导出失败"));
}

// A desktop with no file manager and no program for folders: the export is still said
// to have worked, with where the file went, not only that its folder could not open.
class PageExportWithoutFileManagerTest : public PageExportTest {
 protected:
  void SetUp() override {
    // The desktop goes into parts before the base chain's SetUp, as the file panels do in
    // PageExportTest.
    parts.desktop = &desktop;
    PageExportTest::SetUp();
  }
  DesktopPrograms none{fs::path(g_get_home_dir()) / "程序"};
  SystemDesktop desktop;
};

TEST_F(PageExportWithoutFileManagerTest, TheExportIsSaidWithItsPath) {
  WebKitWebView* view = dashboard();
  ASSERT_NE(view, nullptr);
  fs::path dir = fs::path(g_get_home_dir()) / "导出";
  fs::create_directories(dir);
  panels.answer = dir / "工作台.pdf";
  runToEnd((services->pageExport().exportPDFTask(view, "个人工作台")), 70000);
  ASSERT_TRUE(fs::exists(dir / "工作台.pdf"));
  EXPECT_TRUE(logged("[ALERT] 导出成功：已导出到 " + (dir / "工作台.pdf").string()));
  EXPECT_TRUE(logged("无法在文件管理器中显示：没有可以打开文件夹的程序"));
  EXPECT_FALSE(logged("导出失败"));
}

TEST_F(PageExportTest, CancellingTheSavePanelWritesAndShowsNothing) {
  WebKitWebView* view = dashboard();
  size_t before = logs.size();
  // An empty heading gives the fallback name "页面.pdf". `panels.answer` is left unset, and the test
  // expects no PDF, alert or open lines, so the panel's reply counts as a cancel.
  runToEnd((services->pageExport().exportPDFTask(view, "")), 70000);
  ASSERT_EQ(panels.asked.size(), 1u);
  EXPECT_EQ(panels.asked[0].suggestedName, "页面.pdf");
  // Only log lines written after the export started are counted.
  std::vector<std::string> after(logs.begin() + static_cast<long>(before), logs.end());
  EXPECT_EQ(countContaining(after, "[PDF]"), 0);
  EXPECT_EQ(countContaining(after, "[ALERT]"), 0);
  EXPECT_EQ(countContaining(after, "[OPEN]"), 0);
}

TEST_F(PageExportTest, APrintToAPdfFileIsSearchableToo) {
  WebKitWebView* view = dashboard();
  ASSERT_NE(view, nullptr);
  fs::path pdf = fs::path(g_get_home_dir()) / "打印 输出.pdf";
  // What the print dialog hands over when the user picks the file printer.
  WebKitPrintOperation* op = services->pageExport().newPrintOperation(view);
  // The operation's settings are copied, changed, set back and then released; this test never
  // frees the original it was given.
  GtkPrintSettings* chosen = gtk_print_settings_copy(webkit_print_operation_get_print_settings(op));
  // GTK's file printer is named through the "gtk40" translation domain, so the name matches under
  // any locale.
  gtk_print_settings_set_printer(chosen, g_dgettext("gtk40", "Print to File"));
  gtk_print_settings_set(chosen, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
  gtk_print_settings_set(chosen, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  webkit_print_operation_set_print_settings(op, chosen);
  g_object_unref(chosen);
  // This is registered before printing so that the fix-up applies to this print.
  services->pageExport().restoreTextWhenPrintedToFile(op);
  webkit_print_operation_print(op);
  g_object_unref(op);

  // The print runs asynchronously, and its completion is known only by this log line.
  ASSERT_TRUE(waitUntil([&] { return logged("[Quorvel][PRINT] 已打印到文件 " + pdf.string()); }, 60000));
  expectSearchableText(pdfText(pdf));
  EXPECT_FALSE(logged("文字层未能修正"));
}

TEST_F(PageExportTest, PrintingKeepsTheUsersChoicesButAlwaysFitsThePageWidth) {
  WebKitWebView* view = dashboard();
  // Round 1 checks that the printer chosen in round 0 was remembered.
  for (int round = 0; round < 2; ++round) {
    WebKitPrintOperation* op = services->pageExport().newPrintOperation(view);
    GtkPrintSettings* s = webkit_print_operation_get_print_settings(op);
    // The scale is 100 every round, even though 50 was chosen the round before.
    EXPECT_DOUBLE_EQ(gtk_print_settings_get_scale(s), 100.0);
    if (round == 1) {
      EXPECT_STREQ(gtk_print_settings_get_printer(s), "办公室打印机");
    }
    // What a user might pick in the dialog.
    GtkPrintSettings* chosen = gtk_print_settings_copy(s);
    gtk_print_settings_set_printer(chosen, "办公室打印机");
    gtk_print_settings_set_scale(chosen, 50.0);
    webkit_print_operation_set_print_settings(op, chosen);
    g_object_unref(chosen);
    services->pageExport().rememberPrintChoices(op);
    g_object_unref(op);
    EXPECT_STREQ(gtk_print_settings_get_printer(services->pageExport().printSettings()), "办公室打印机");
    // The remembered settings keep the chosen printer but not the 50 % scale.
    EXPECT_DOUBLE_EQ(gtk_print_settings_get_scale(services->pageExport().printSettings()), 100.0);
  }
}
