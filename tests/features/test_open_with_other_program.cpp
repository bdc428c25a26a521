// Files go to another program than the client, whatever the desktop registered: the
// client stays listed for the document types (opening a file with it files it), so
// where it is the only program, the desktop has none to open the file with.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DesktopPrograms.h"
#include "TestEnv.h"
#include "TestHelpers.h"
#include "base/GLibPtr.h"
#include "base/GObjectPtr.h"
#include "platform/Desktop.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDocx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
constexpr const char* kWriter = "quorvel-test-writer.desktop";

class OpenWithOtherProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client, registered for Word files and their default program.
    addProgram(kOwnDesktopId, "client", "%U");
    programs.setDefaults({{kDocx, std::string(kOwnDesktopId) + ";"}});
    document = home.root() / "庭审提纲.docx";
    std::ofstream(document) << "庭审提纲";
    uri = fileURI(document);
  }

  // A program that only notes its name and the file it was given.
  void addProgram(const std::string& id, const std::string& name, const std::string& field,
                  const std::string& types = std::string(kDocx) + ";") {
    programs.addRecorder(id, name, field, types);
  }
  static std::string fileURI(const fs::path& p) { return DesktopPrograms::fileURI(p); }
  std::string launched() const { return programs.launched(); }
  static bool registered(const std::string& id) { return DesktopPrograms::registered(id, kDocx); }

  TempHome home;
  DesktopPrograms programs{home.root()};
  fs::path document;
  std::string uri;
};

}  // namespace

TEST_F(OpenWithOtherProgram, OnlyTheClientMeansNoProgramAndTheChooserAnotherProgramTheOtherOne) {
  SystemDesktop desktop;
  ASSERT_TRUE(registered(kOwnDesktopId));
  auto failure = desktop.tryOpen(uri);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->reason, "没有可以打开 .docx 文件的程序");
  EXPECT_EQ(failure->target, document.string());
  EXPECT_FALSE(failure->chooseProgram) << "no chooser before the windows offer one";

  // With the windows' presenters: openURI says it and offers the chooser, and a choice
  // of the client itself is refused too.
  std::vector<OpenFailure> said;
  std::vector<std::string> askedFor;
  std::string answer = kOwnDesktopId;
  desktop.setPresenters({[&](const OpenFailure& f) { said.push_back(f); },
                         [&](const std::string& type, std::vector<ProgramChoice>,
                             std::function<void(const std::string&)> chosen) {
                           askedFor.push_back(type);
                           chosen(answer);
                         }});
  EXPECT_FALSE(desktop.openURI(uri));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].reason, "没有可以打开 .docx 文件的程序");
  ASSERT_TRUE(said[0].chooseProgram);
  said[0].chooseProgram();
  EXPECT_EQ(askedFor, std::vector<std::string>{kDocx});
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[1].reason, "墨衡台只能归档文件，不能打开它：请选择其他程序");

  // Another program for Word files, not the default: that one opens the file.
  addProgram(kWriter, "writer", "%f");
  ASSERT_TRUE(waitUntil([] { return registered(kWriter); }, 10000));
  EXPECT_FALSE(desktop.tryOpen(uri).has_value());
  ASSERT_TRUE(waitUntil([&] { return launched().find("writer") != std::string::npos; }, 10000));
  // The chooser's answer opens the file with that program.
  answer = kWriter;
  said[0].chooseProgram();
  ASSERT_TRUE(waitUntil([&] { return launched() == "writer " + document.string() + "\nwriter " + document.string() + "\n"; },
                        10000))
      << launched();
  EXPECT_EQ(said.size(), 2u) << said.back().reason;
  EXPECT_EQ(launched().find("client"), std::string::npos) << "the client was handed its own file";
}

// Programs, scripts, Java archives and launcher entries (and any file with an execute
// permission or behind a link) reach no program, even with a program registered as
// their default: the quick preview's fall-back, its "open" button and the chooser's
// answer all pass the same gate. A document and a folder still open.
TEST_F(OpenWithOtherProgram, ProgramsScriptsAndLauncherEntriesReachNoProgram) {
  const std::string types =
      "application/x-ms-dos-executable;application/x-msdownload;application/x-msdos-program;"
      "application/vnd.microsoft.portable-executable;application/x-java-archive;application/java-archive;"
      "application/x-shellscript;text/x-sh;application/x-desktop;text/plain;inode/directory;";
  addProgram("quorvel-test-recorder.desktop", "recorder", "%f", types);
  std::vector<std::pair<std::string, std::string>> defaults;
  std::stringstream all(types);
  for (std::string type; std::getline(all, type, ';');) defaults.push_back({type, "quorvel-test-recorder.desktop;"});
  programs.setDefaults(defaults);
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(home.root() / name, std::ios::binary) << bytes;
    return home.root() / name;
  };
  std::vector<fs::path> strangers{
      write("程序.exe", std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(200, '\0')),
      write("工具.jar", std::string("PK\x03\x04\x14\0\x08\0", 8) + "META-INF/MANIFEST.MF"),
      write("脚本.sh", "#!/bin/sh\necho 运行了\n"),
      write("启动.desktop", "[Desktop Entry]\nType=Application\nName=x\nExec=/bin/true\n"),
      write("带执行权限.txt", "文本")};
  fs::permissions(strangers.back(), fs::perms::owner_exec, fs::perm_options::add);
  fs::path note = write("说明.txt", "开庭提纲");
  fs::create_symlink(note, home.root() / "链接.txt");
  strangers.push_back(home.root() / "链接.txt");
  // Without the gate the desktop would run them with the recorder.
  ASSERT_TRUE(waitUntil(
      [] {
        auto app = GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_type("application/x-shellscript", FALSE));
        return app && std::string(g_app_info_get_id(app)) == "quorvel-test-recorder.desktop";
      },
      10000));

  SystemDesktop desktop;
  std::vector<OpenFailure> said;
  desktop.setPresenters({[&](const OpenFailure& f) { said.push_back(f); }, {}});
  for (const auto& file : strangers) {
    const std::string each = fileURI(file);
    auto failure = desktop.tryOpen(each);
    ASSERT_TRUE(failure.has_value()) << file;
    EXPECT_NE(failure->reason.find("墨衡台只把文档、图片和文件夹交给其他程序"), std::string::npos) << failure->reason;
    EXPECT_EQ(failure->target, file.string());
    EXPECT_FALSE(failure->chooseProgram);
    EXPECT_FALSE(desktop.openURI(each));  // the preview's fall-back: said in the window
    EXPECT_TRUE(desktop.openWith(each, "quorvel-test-recorder.desktop").has_value()) << "the chooser's answer";
  }
  ASSERT_EQ(said.size(), strangers.size());
  EXPECT_NE(said[0].reason.find("不是文档"), std::string::npos) << said[0].reason;
  EXPECT_NE(said[4].reason.find("它带有可执行权限"), std::string::npos) << said[4].reason;

  // A document and a folder go to the same program; they are the only launches.
  EXPECT_FALSE(desktop.tryOpen(fileURI(note)).has_value());
  EXPECT_FALSE(desktop.tryOpen(fileURI(home.root())).has_value());
  // Two programs started at once write in either order.
  const std::string expected = "recorder " + note.string() + "\nrecorder " + home.root().string() + "\n";
  ASSERT_TRUE(waitUntil([&] { return launched().size() >= expected.size(); }, 10000)) << launched();
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(lines(launched()), lines(expected));
}

// The client is known by the program its entry runs: a copy under another id that
// runs it through `env`, or runs this very executable, is the client too; neither is
// opened nor offered by the chooser.
TEST_F(OpenWithOtherProgram, ARenamedCopyOfTheClientIsStillTheClient) {
  fs::path copy = programs.recorder("renamed-client", home.root() / "opt" / "bin" / kOwnProgramName);
  programs.addEntry("quorvel-test-renamed.desktop", "墨衡台（副本）", "env GDK_SCALE=1 " + copy.string() + " %U",
           std::string(kDocx) + ";");
  // Run by mistake, this executable only lists its cases.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  programs.addEntry("quorvel-test-self.desktop", "墨衡台（本程序）", "env -u LANG QUORVEL_X=1 " + self + " --gtest_list_tests %U",
           std::string(kDocx) + ";");
  programs.setDefaults({{kDocx, "quorvel-test-renamed.desktop;quorvel-test-self.desktop;"}});
  ASSERT_TRUE(waitUntil([] { return registered("quorvel-test-renamed.desktop"); }, 10000));
  SystemDesktop desktop;

  auto failure = desktop.tryOpen(uri);
  ASSERT_TRUE(failure.has_value()) << "opened with a copy of the client";
  EXPECT_EQ(failure->reason, "没有可以打开 .docx 文件的程序");
  std::vector<std::string> offered;
  for (const auto& program : desktop.programsToChoose(kDocx)) offered.push_back(program.id);
  for (const char* own : {kOwnDesktopId, "quorvel-test-renamed.desktop", "quorvel-test-self.desktop"})
    EXPECT_EQ(std::count(offered.begin(), offered.end(), own), 0) << own;

  // Another program: the only one offered for the type first, and the one that opens it.
  addProgram(kWriter, "writer", "%f");
  ASSERT_TRUE(waitUntil([] { return registered(kWriter); }, 10000));
  auto programs = desktop.programsToChoose(kDocx);
  ASSERT_FALSE(programs.empty());
  EXPECT_EQ(programs[0].id, kWriter);
  EXPECT_EQ(programs[0].name, "writer");
  EXPECT_FALSE(desktop.tryOpen(uri).has_value());
  ASSERT_TRUE(waitUntil([&] { return !launched().empty(); }, 10000));
  EXPECT_EQ(launched(), "writer " + document.string() + "\n");
}

// A default program that only wraps the client is the client: a shell text that execs
// it, or a script of another name that runs this very executable.
TEST_F(OpenWithOtherProgram, AWrapperThatRunsTheClientIsTheClient) {
  const std::string log = programs.launches.string();
  programs.addEntry("quorvel-test-shell.desktop", "Docs Opener",
                    "sh -c 'echo shell >> \"" + log + "\"; exec quorvel \"$@\"' sh %U", std::string(kDocx) + ";");
  const fs::path script = home.root() / "bin" / "docs-opener";
  fs::create_directories(script.parent_path());
  std::ofstream(script) << "#!/bin/sh\necho docs-opener >> '" << log << "'\nexec "
                        << fs::read_symlink("/proc/self/exe").string() << " --gtest_list_tests \"$@\"\n";
  fs::permissions(script, fs::perms::owner_all);
  programs.addEntry("quorvel-test-script.desktop", "Docs Opener 2", script.string() + " %U", std::string(kDocx) + ";");
  ASSERT_TRUE(waitUntil([] { return registered("quorvel-test-shell.desktop") && registered("quorvel-test-script.desktop"); }, 10000));
  SystemDesktop desktop;
  for (const char* wrapper : {"quorvel-test-shell.desktop", "quorvel-test-script.desktop"}) {
    programs.setDefaults({{kDocx, std::string(wrapper) + ";"}});
    auto failure = desktop.tryOpen(uri);
    ASSERT_TRUE(failure.has_value()) << wrapper << " was handed the file";
    EXPECT_EQ(failure->reason, "没有可以打开 .docx 文件的程序");
    auto chosen = desktop.openWith(uri, wrapper);
    ASSERT_TRUE(chosen.has_value()) << wrapper;
    EXPECT_EQ(chosen->reason, "墨衡台只能归档文件，不能打开它：请选择其他程序");
    for (const auto& program : desktop.programsToChoose(kDocx)) EXPECT_NE(program.id, wrapper);
  }
  runMainLoopUntil([] { return false; }, 300);
  EXPECT_EQ(launched(), "");
}

// A default program that gives the file straight back: the client takes it as a refusal
// (with the chooser), once, and only for the file it handed over.
TEST_F(OpenWithOtherProgram, AFileTheDefaultProgramGivesBackIsNotTakenAsTheUsersOwn) {
  addProgram(kWriter, "writer", "%f");
  programs.setDefaults({{kDocx, std::string(kWriter) + ";"}});
  ASSERT_TRUE(waitUntil([] { return registered(kWriter); }, 10000));
  SystemDesktop desktop;
  desktop.setPresenters({{}, [](const std::string&, std::vector<ProgramChoice>, std::function<void(const std::string&)>) {}});
  const fs::path other = home.root() / "答辩状.docx";
  std::ofstream(other) << "答辩状";
  EXPECT_FALSE(desktop.handedBack(document).has_value()) << "never handed over";

  ASSERT_FALSE(desktop.tryOpen(uri).has_value());
  EXPECT_FALSE(desktop.handedBack(other).has_value());
  // The same file by another name (a link to it) is the same file.
  fs::create_symlink(document, home.root() / "link.docx");
  auto back = desktop.handedBack(home.root() / "link.docx");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->reason, "打开它的默认程序把它交回给了墨衡台，墨衡台不能打开它");
  EXPECT_TRUE(static_cast<bool>(back->chooseProgram));
  EXPECT_FALSE(desktop.handedBack(document).has_value()) << "only once";
}

// The file handed over is the one that was checked: the program is given the place where
// the opened file really is, not a spelling through a link that may lead elsewhere later.
TEST_F(OpenWithOtherProgram, TheProgramIsGivenWhereTheCheckedFileReallyIs) {
  addProgram(kWriter, "writer", "%f");
  programs.setDefaults({{kDocx, std::string(kWriter) + ";"}});
  ASSERT_TRUE(waitUntil([] { return registered(kWriter); }, 10000));
  const fs::path real = home.root() / "案卷";
  fs::create_directories(real);
  std::ofstream(real / "起诉书.docx") << "起诉书";
  fs::create_directory_symlink(real, home.root() / "链接");
  SystemDesktop desktop;
  ASSERT_FALSE(desktop.tryOpen(fileURI(home.root() / "链接" / "起诉书.docx")).has_value());
  ASSERT_TRUE(waitUntil([&] { return !launched().empty(); }, 10000));
  EXPECT_EQ(launched(), "writer " + fs::canonical(real / "起诉书.docx").string() + "\n");
  // A program file is refused by what it holds, whatever its name says.
  std::ofstream(real / "报告.docx") << "#!/bin/sh\necho hi\n";
  auto refused = desktop.tryOpen(fileURI(home.root() / "链接" / "报告.docx"));
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->reason.find("墨衡台只把文档、图片和文件夹交给其他程序"), std::string::npos) << refused->reason;
}

// A share's file is asked about off the main loop: nothing is answered at once, and a
// failure is said through the window when the share answers.
TEST_F(OpenWithOtherProgram, AShareIsAskedAboutOffTheMainLoop) {
  SystemDesktop desktop;
  std::vector<OpenFailure> said;
  desktop.setPresenters({[&](const OpenFailure& f) { said.push_back(f); }, {}});
  // Loopback, where nothing listens.
  EXPECT_FALSE(desktop.tryOpen("davs://127.0.0.1:1/卷宗/起诉书.docx").has_value());
  EXPECT_TRUE(said.empty());
  ASSERT_TRUE(waitUntil([&] { return !said.empty(); }, 30000));
  EXPECT_EQ(said[0].reason, "读不到这个文件的类型");
  EXPECT_EQ(launched(), "");
}
