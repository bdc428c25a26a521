// Files go to another program than the client, whatever the desktop registered: the
// client stays listed for the document types (opening a file with it files it), so
// where it is the only program, the desktop has none to open the file with.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestEnv.h"
#include "TestHelpers.h"
#include "base/GLibPtr.h"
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
    // Only this test's programs: the system's applications stay out, its file types stay in.
    fs::path system = home.root() / "system";
    fs::create_directories(system);
    fs::create_directory_symlink("/usr/share/mime", system / "mime");
    g_setenv("XDG_DATA_DIRS", system.c_str(), TRUE);
    g_setenv("XDG_CONFIG_DIRS", (home.root() / "etc").c_str(), TRUE);
    data = g_get_user_data_dir();
    const passwd* user = getpwuid(getuid());
    ASSERT_TRUE(user == nullptr || data.string().rfind(user->pw_dir, 0) != 0)
        << "the desktop files would land in the real home: " << data;
    fs::create_directories(data / "applications");
    fs::create_directories(g_get_user_config_dir());
    launches = home.root() / "launches.log";
    // The client, registered for Word files and their default program.
    addProgram(kOwnDesktopId, "client", "%U");
    std::ofstream(fs::path(g_get_user_config_dir()) / "mimeapps.list")
        << "[Default Applications]\n" << kDocx << "=" << kOwnDesktopId << ";\n";
    document = home.root() / "庭审提纲.docx";
    std::ofstream(document) << "庭审提纲";
    uri = fileURI(document);
  }

  // A program that only notes its name and the file it was given.
  void addProgram(const std::string& id, const std::string& name, const std::string& field) {
    fs::path script = home.root() / (name + ".sh");
    std::ofstream(script) << "#!/bin/sh\necho \"" << name << " $1\" >> '" << launches.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(data / "applications" / id) << "[Desktop Entry]\nType=Application\nName=" << name
                                              << "\nExec=" << script.string() << " " << field << "\nMimeType=" << kDocx
                                              << ";\nNoDisplay=true\n";
    // The desktop's index of types to programs, as installing a program renews it.
    const std::string apps = (data / "applications").string();
    const char* argv[] = {"update-desktop-database", apps.c_str(), nullptr};
    int status = -1;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                             nullptr, nullptr, &status, nullptr));
    ASSERT_EQ(status, 0);
  }
  static std::string fileURI(const fs::path& p) {
    GCharPtr u(g_filename_to_uri(p.c_str(), nullptr, nullptr));
    return u.get();
  }
  std::string launched() const {
    std::ifstream in(launches);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool registered(const std::string& id) {
    bool found = false;
    GList* apps = g_app_info_get_all_for_type(kDocx);
    for (GList* l = apps; l; l = l->next) {
      const char* each = g_app_info_get_id(G_APP_INFO(l->data));
      found = found || (each && id == each);
    }
    g_list_free_full(apps, g_object_unref);
    return found;
  }

  TempHome home;
  fs::path data, launches, document;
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
                         [&](const std::string& type, std::function<void(const std::string&)> chosen) {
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
