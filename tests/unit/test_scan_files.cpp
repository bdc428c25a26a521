// Scan files never replace one another, a failed write leaves nothing behind, and the
// scanner program is driven through a stand-in that behaves like scanimage.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TestHelpers.h"
#include "base/AppError.h"
#include "base/Async.h"
#include "platform/Scanner.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

class ScanFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("quorvel-scan-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    ::chmod(dir.c_str(), 0755);
    fs::remove_all(dir);
  }
  // A scanimage stand-in: lists one device, reports progress and writes `page`.
  fs::path fakeScanner(const std::string& body) {
    fs::path script = dir / "fake-scanimage";
    writeFile(script, "#!/bin/sh\n" + body);
    ::chmod(script.c_str(), 0755);
    return script;
  }
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
  fs::path dir;
};

}  // namespace

TEST_F(ScanFilesTest, NamesAreUniqueWithinTheSameSecondAndNothingIsOverwritten) {
  auto a = ScanFiles::writeUnique(dir, "剪贴板扫描-20261209-120000", ".pdf", "%PDF-first");
  auto b = ScanFiles::writeUnique(dir, "剪贴板扫描-20261209-120000", ".pdf", "%PDF-second");
  auto c = ScanFiles::writeUnique(dir, "剪贴板扫描-20261209-120000", ".pdf", "%PDF-third");
  EXPECT_EQ(a.filename(), "剪贴板扫描-20261209-120000.pdf");
  EXPECT_EQ(b.filename(), "剪贴板扫描-20261209-120000-2.pdf");
  EXPECT_EQ(c.filename(), "剪贴板扫描-20261209-120000-3.pdf");
  EXPECT_EQ(readAll(a), "%PDF-first");
  EXPECT_EQ(readAll(b), "%PDF-second");
  EXPECT_EQ(entries(), 3u) << "no temporary file is left";
  EXPECT_EQ(ScanFiles::timeStamp(std::chrono::system_clock::now()).size(), 15u);
}

TEST_F(ScanFilesTest, AFailedWriteThrowsAndLeavesNoFile) {
  EXPECT_THROW(ScanFiles::writeUnique(dir / "missing", "扫描仪扫描-x", ".png", "png"), AppError);
  writeFile(dir / "not-a-folder", "");
  EXPECT_THROW(ScanFiles::writeUnique(dir / "not-a-folder", "扫描仪扫描-x", ".png", "png"), AppError);
  EXPECT_EQ(entries(), 1u);
  if (::geteuid() == 0) return;  // root writes into read-only folders
  ::chmod(dir.c_str(), 0555);
  EXPECT_THROW(ScanFiles::writeUnique(dir, "扫描仪扫描-x", ".png", "png"), AppError);
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ScanFilesTest, TheScannerListIsReadAndAScanLandsUnderAUniqueNameWithProgress) {
  EXPECT_EQ(Scanner::parseDeviceList("\ndevice `pixma:04A9_1234' is a CANON Canoscan flatbed scanner\nNo more\n"),
            (std::vector<Scanner::Device>{{"pixma:04A9_1234", "CANON Canoscan flatbed scanner"}}));
  EXPECT_TRUE(Scanner::parseDeviceList("No scanners were identified.\n").empty());
  EXPECT_DOUBLE_EQ(Scanner::lastProgress("Progress: 10.0%\rProgress: 57.5%\r"), 57.5);

  Scanner s;
  s.setProgram(fakeScanner(
                   "if [ \"$1\" = -L ]; then echo \"device \\`test:0' is a Stand-in flatbed\"; exit 0; fi\n"
                   "[ \"$2\" = test:0 ] || exit 9\n"
                   "printf 'Progress: 40.0%%\\r' >&2; printf 'PNGPAGE'; printf 'Progress: 100.0%%\\r' >&2\n")
                   .string());
  s.detect(true);
  ASSERT_TRUE(waitUntil([&] { return s.state.get() == Scanner::State::ready; }, 5000));
  writeFile(dir / "扫描仪扫描-1.png", "older scan");
  std::vector<double> seen;
  auto first = runToEnd(s.scan(dir, "扫描仪扫描-1", [&](double p) { seen.push_back(p); }, nullptr));
  ASSERT_TRUE(first->value) << errorOf(*first).message;
  EXPECT_EQ(first->value->filename(), "扫描仪扫描-1-2.png");
  EXPECT_EQ(readAll(*first->value), "PNGPAGE");
  EXPECT_EQ(readAll(dir / "扫描仪扫描-1.png"), "older scan");
  EXPECT_FALSE(seen.empty());
}

TEST_F(ScanFilesTest, AFailedOrCancelledScanLeavesNoFileAndAMissingProgramIsReported) {
  Scanner s;
  s.setProgram((dir / "no-such-scanimage").string());
  s.detect(true);
  ASSERT_TRUE(waitUntil([&] { return s.state.get() == Scanner::State::noTool; }, 5000));

  s.setProgram(fakeScanner("echo 'scanimage: open of device failed: Device busy' >&2; exit 1\n").string());
  auto failed = runToEnd(s.scan(dir, "扫描仪扫描-2", nullptr, nullptr));
  EXPECT_EQ(errorOf(*failed).domain, "Scan");
  EXPECT_NE(errorOf(*failed).message.find("Device busy"), std::string::npos) << errorOf(*failed).message;

  s.setProgram(fakeScanner("exec sleep 30\n").string());
  Cancellable cancel;
  postToMainAfter(200, [&] { cancel.cancel(); });
  auto cancelled = runToEnd(s.scan(dir, "扫描仪扫描-3", nullptr, cancel.get()), 5000);
  EXPECT_EQ(errorOf(*cancelled).code, G_IO_ERROR_CANCELLED);
  EXPECT_EQ(entries(), 1u) << "only the stand-in script remains";
}

// The listing is taken when the program ends, whatever still holds its output (here a
// process it leaves behind, as a helper another thread starts at that moment can):
// detection ends with the device instead of waiting for the holder.
TEST_F(ScanFilesTest, TheListingIsTakenWhenTheProgramEndsWhateverStillHoldsItsOutput) {
  const fs::path holder = dir / "holder.pid";
  Scanner s;
  s.setProgram(fakeScanner("echo \"device \\`held:0' is a Stand-in flatbed\"\nsleep 297 &\necho $! > " +
                           holder.string() + "\n")
                   .string());
  s.detect(true);
  const bool ended = waitUntil([&] { return s.state.get() != Scanner::State::detecting; }, 20000);
  // The one left behind goes, so that a reader still waiting on it ends with the test.
  ASSERT_TRUE(waitUntil([&] { return fs::exists(holder); }, 10000));
  if (const int pid = std::atoi(readAll(holder).c_str()); pid > 0) ::kill(pid, SIGKILL);
  ASSERT_TRUE(ended) << "detection waited for the process left behind";
  EXPECT_EQ(s.state.get(), Scanner::State::ready);
  EXPECT_EQ(s.devices(), (std::vector<Scanner::Device>{{"held:0", "Stand-in flatbed"}}));
}

// A listing that never ends is stopped: detection ends with no device instead of
// "detecting" for ever, and the program does not outlive it.
TEST_F(ScanFilesTest, AHungListingIsStoppedAndDetectionEnds) {
  const fs::path pid = dir / "listing.pid";
  Scanner s;
  s.setDetectionLimit(300);
  s.setProgram(fakeScanner("echo $$ > " + pid.string() + "\nexec sleep 300\n").string());
  s.detect(true);
  ASSERT_TRUE(waitUntil([&] { return s.state.get() == Scanner::State::noDevice; }, 20000));
  ASSERT_TRUE(fs::exists(pid));
  const int listing = std::atoi(readAll(pid).c_str());
  ASSERT_GT(listing, 0);
  EXPECT_TRUE(waitUntil([&] { return ::kill(listing, 0) != 0; }, 10000)) << "the listing still runs";
}

// The theme the client lifted from its own environment reaches the scanner program, in
// its listing and in its scan, as the user set it.
TEST_F(ScanFilesTest, TheScannerProgramGetsTheLiftedVariablesBack) {
  ::unsetenv("GTK_THEME");
  Scanner s(ChildEnvironment{{"GTK_THEME", "Adwaita:dark"}});
  s.setProgram(fakeScanner(
                   "if [ \"$1\" = -L ]; then echo \"device \\`theme:${GTK_THEME:-none}' is a Stand-in\"; exit 0; fi\n"
                   "printf '%s' \"${GTK_THEME:-none}\"\n")
                   .string());
  s.detect(true);
  ASSERT_TRUE(waitUntil([&] { return s.state.get() == Scanner::State::ready; }, 5000));
  ASSERT_EQ(s.devices().size(), 1u);
  EXPECT_EQ(s.devices()[0].name, "theme:Adwaita:dark");
  auto scanned = runToEnd(s.scan(dir, "扫描仪扫描-4", nullptr, nullptr));
  ASSERT_TRUE(scanned->value) << errorOf(*scanned).message;
  EXPECT_EQ(readAll(*scanned->value), "Adwaita:dark");
}
