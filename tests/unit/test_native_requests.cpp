// Native form posts and Quick Archive uploads: the cookie rule, the wire formats,
// the reply rules, and whole requests against the test service (cookies come from a
// stand-in store here; the real WebKit store is covered by the web tests).
#include <glib.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "fakes/FakeWebStore.h"
#include "TestEnv.h"
#include "TestHelpers.h"
#include "TestService.h"
#include "base/AppError.h"
#include "base/Cancellable.h"
#include "base/Cancellation.h"
#include "base/ErrorDomains.h"
#include "core/BrowserModel.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "core/NativeRequests.h"
#include "core/ServiceRequests.h"
#include "platform/FileOps.h"
#include "platform/Http.h"
#include "fakes/FakeWebPage.h"
#include "platform/UserDefaults.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

Url url(const std::string& s) { return *Url::parse(s); }

std::string decodedField(const std::string& body, const std::string& name) {
  GHashTable* t = soup_form_decode(body.c_str());
  std::string v;
  if (auto* s = static_cast<const char*>(g_hash_table_lookup(t, name.c_str()))) v = s;
  g_hash_table_unref(t);
  return v;
}

}  // namespace

// ---- the cookie rule ----

TEST(CookieRule, SendsOnlyCookiesOfTheServiceHostAndItsParentDomains) {
  std::vector<NativeCookie> store = {
      {"a", "1", ".example.org"},      // parent domain with a leading dot
      {"b", "2", "app.example.org"},   // the host itself
      {"c", "3", "tracker.net"},       // unrelated site
      {"d", "4", "xapp.example.org"},  // not a parent: no dot before the host
      {"e", "5", "."},                 // nothing left after trimming
      {"f", "6", "APP.Example.ORG."},  // case and trailing dot do not matter
      {"g", "7", "ample.org"},         // a text suffix, not a domain suffix
  };
  EXPECT_EQ(selectCookieHeader(store, url("https://app.example.org/")), "a=1; b=2; f=6");
  // A subdomain of the service gets the parent-domain cookie, not the host-only ones.
  EXPECT_EQ(selectCookieHeader(store, url("https://sub.app.example.org/")), "a=1; b=2; f=6");
  EXPECT_EQ(selectCookieHeader(store, url("https://other.example.org/")), "a=1");
}

// The client's own requests carry them only to the service's exact origin.
TEST(CookieRule, OnlyTheServicesOwnOriginGetsTheCookies) {
  std::vector<NativeCookie> store = {{"sid", "1", "svc.test"}, {"p", "2", ".svc.test"}};
  const Url home = url("http://svc.test:8080/");
  EXPECT_EQ(cookieHeaderFor(store, home, url("http://SVC.test:8080/api/x?y=1")), "sid=1; p=2");
  for (const char* elsewhere : {"http://svc.test:8081/api/x", "https://svc.test:8080/api/x", "http://svc.test/api/x",
                                "http://evil.svc.test:8080/api/x", "http://other.test:8080/", "file:///api/x"})
    EXPECT_EQ(cookieHeaderFor(store, home, url(elsewhere)), "") << elsewhere;
}

TEST(CookieRule, NoMatchGivesAnEmptyHeaderNeverTheWholeStore) {
  std::vector<NativeCookie> store = {{"sid", "x", "search.example.com"}, {"t", "y", ".ads.example"}};
  EXPECT_EQ(selectCookieHeader(store, url("https://app.quorvel.cn/")), "");
  EXPECT_EQ(selectCookieHeader({}, url("https://app.quorvel.cn/")), "");
}

TEST(CookieRule, SecureCookiesTravelOnlyOverHttps) {
  std::vector<NativeCookie> store = {{"plain", "1", "127.0.0.1", false}, {"sec", "2", "127.0.0.1", true}};
  EXPECT_EQ(selectCookieHeader(store, url("http://127.0.0.1:8080/")), "plain=1");
  EXPECT_EQ(selectCookieHeader(store, url("https://127.0.0.1/")), "plain=1; sec=2");
}

// ---- form bodies ----

TEST(FormBody, ReservedCharactersAndChineseArriveAsTyped) {
  EXPECT_EQ(formEncode("A+B & C=D"), "A%2BB%20%26%20C%3DD");
  EXPECT_EQ(formEncode("张三"), "%E5%BC%A0%E4%B8%89");
  EXPECT_EQ(formEncode("az-AZ_09.*~/?#%"), "az-AZ_09.*%7E%2F%3F%23%25");

  std::map<std::string, std::string> fields = {
      {"content", "A+B & C=D"}, {"date", "2026-03-02"}, {"todo_type", "开庭 准备"}, {"a&b", "x=y"}};
  std::string body = encodeFormBody(fields);
  // A standard form decoder gives back every field unchanged.
  for (const auto& [k, v] : fields) EXPECT_EQ(decodedField(body, k), v) << k;
  EXPECT_EQ(encodeFormBody({}), "");
}

// ---- the form reply rule ----

TEST(FormReply, SuccessNeedsA2xxStatusNoSignInPageAndNoJsonFailure) {
  EXPECT_TRUE(isFormResultOk(200, "/api/quick_add_todo", "done"));
  EXPECT_TRUE(isFormResultOk(204, "/x", ""));
  EXPECT_TRUE(isFormResultOk(200, "/x", R"({"ok":true})"));
  EXPECT_TRUE(isFormResultOk(200, "/x", R"({"success":true})"));
  EXPECT_TRUE(isFormResultOk(200, "/x", R"({"data":1})"));
  EXPECT_TRUE(isFormResultOk(200, "/x", R"([false])"));
  EXPECT_TRUE(isFormResultOk(200, "/x", R"({"success":"false","ok":"false"})"));  // texts are not Booleans
  EXPECT_TRUE(isFormResultOk(200, "/x", R"({"success":0})"));

  EXPECT_FALSE(isFormResultOk(199, "/x", "ok"));
  EXPECT_FALSE(isFormResultOk(300, "/x", "ok"));
  EXPECT_FALSE(isFormResultOk(500, "/x", R"({"success":true})"));
  EXPECT_FALSE(isFormResultOk(-1, "", ""));
  EXPECT_FALSE(isFormResultOk(200, "/login", "ok"));
  EXPECT_FALSE(isFormResultOk(200, "/login/sso", "ok"));
  EXPECT_FALSE(isFormResultOk(200, "/x", R"(<form><input type="password" name="password"></form>)"));
  EXPECT_FALSE(isFormResultOk(200, "/x", R"({"success":false})"));
  EXPECT_FALSE(isFormResultOk(200, "/x", R"({"success":true,"ok":false})"));
  EXPECT_FALSE(isFormResultOk(200, "/x", R"({"success":"yes","ok":false})"));
  EXPECT_FALSE(isFormResultOk(200, "/x", R"({"ok":false})"));
  EXPECT_FALSE(isFormResultOk(200, "/x", R"({"success":false,"ok":true})"));
}

// What the quick to-do shows for a failed post: a short sentence, never the body.
TEST(FormReply, AFailureIsSaidInAShortSentenceWithoutTheBody) {
  EXPECT_EQ(formFailureReason(200, "/x", "done"), "");
  const std::string errorPage = "<!DOCTYPE html><html><head><title>500 Internal Server Error</title></head></html>";
  EXPECT_EQ(formFailureReason(500, "/x", errorPage), "服务器出错（HTTP 500）");
  EXPECT_EQ(formFailureReason(502, "/x", errorPage), "服务器出错（HTTP 502）");
  EXPECT_EQ(formFailureReason(503, "/x", ""), "服务器繁忙，请稍后再试（HTTP 503）");
  EXPECT_EQ(formFailureReason(504, "/x", errorPage), "服务器响应超时（HTTP 504）");
  EXPECT_EQ(formFailureReason(403, "/x", errorPage), "没有权限（HTTP 403）");
  EXPECT_EQ(formFailureReason(404, "/x", errorPage), "服务器上没有这个地址（HTTP 404）");
  EXPECT_EQ(formFailureReason(422, "/x", "x"), "服务器拒绝了请求（HTTP 422）");
  EXPECT_EQ(formFailureReason(200, "/login", "<form>"), "尚未登录或登录已过期");
  EXPECT_EQ(formFailureReason(200, "/x", R"(<input name="password">)"), "尚未登录或登录已过期");
  // The service's own words, cut, with the status when that failed too.
  EXPECT_EQ(formFailureReason(400, "/x", R"({"success":false,"error":"待办内容不能为空"})"),
            "待办内容不能为空（HTTP 400）");
  EXPECT_EQ(formFailureReason(200, "/x", R"({"success":false,"msg":"  已存在相同待办 "})"), "已存在相同待办");
  EXPECT_EQ(formFailureReason(200, "/x", R"({"ok":false})"), "服务器没有接受这次提交");
  std::string longText;
  for (int i = 0; i < 70; ++i) longText += "审";
  EXPECT_EQ(formFailureReason(200, "/x", R"({"success":false,"error":")" + longText + "\"}"), longText.substr(0, 60 * 3));
}

// ---- multipart ----

class MultipartTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir); }
  TempHome home;
  fs::path dir = home.root() / "files";
};

TEST_F(MultipartTest, TwoFilesInOrderByteExactWithEscapedNames) {
  std::string binary("\x00\x01\r\n--B\xff", 8);
  fs::path first = dir / "起诉状 v2.pdf";
  fs::path second = dir / "a\"b\r\nc.bin";
  writeFile(first, "PDF-1");
  writeFile(second, binary);

  MultipartBody body = MultipartBody::forFiles({first, second}, "----QuorvelArchiveXYZ");
  std::string expected =
      "------QuorvelArchiveXYZ\r\n"
      "Content-Disposition: form-data; name=\"files\"; filename=\"起诉状 v2.pdf\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n"
      "PDF-1\r\n"
      "------QuorvelArchiveXYZ\r\n"
      "Content-Disposition: form-data; name=\"files\"; filename=\"a%22b%0D%0Ac.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      binary +
      "\r\n"
      "------QuorvelArchiveXYZ--\r\n";
  EXPECT_EQ(body.readAll(), expected);
  EXPECT_EQ(body.length(), expected.size());
  EXPECT_EQ(body.contentType(), "multipart/form-data; boundary=----QuorvelArchiveXYZ");
  // Nothing of the files is held in memory: they are read while the body streams.
  for (const auto& p : body.pieces())
    if (p.file) {
      EXPECT_TRUE(p.bytes.empty());
    }
}

TEST_F(MultipartTest, NoFilesIsOnlyTheClosingLineAndFieldsPrecedeFiles) {
  EXPECT_EQ(MultipartBody::forFiles({}, "--B").readAll(), "----B--\r\n");

  fs::path f = dir / "empty.txt";
  writeFile(f, "");
  MultipartBody body("X");
  body.addField("path", "/案件/a b.docx");
  body.addFile("file", f);
  body.finish();
  EXPECT_EQ(body.readAll(),
            "--X\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\n/案件/a b.docx\r\n"
            "--X\r\nContent-Disposition: form-data; name=\"file\"; filename=\"empty.txt\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n\r\n"
            "--X--\r\n");
}

TEST_F(MultipartTest, UnreadableFilesFailBeforeAnythingIsBuilt) {
  fs::path ok = dir / "ok.txt";
  writeFile(ok, "ok");
  try {
    MultipartBody::forFiles({ok, dir / "missing.pdf"}, "B");
    FAIL() << "a missing file must throw";
  } catch (const AppError& e) {
    EXPECT_NE(e.message.find("missing.pdf"), std::string::npos) << e.message;
  }
  EXPECT_THROW(MultipartBody::forFiles({dir}, "B"), AppError);  // a folder is no file
}

namespace {

// Everything a stream of `body` gives until it ends or fails, read in pieces of `chunk`;
// `between` runs once `atBytes` bytes were read.
struct StreamRead {
  std::string bytes;
  bool failed = false;
  std::string message;
};
StreamRead readStream(const MultipartBody& body, gsize chunk, const std::function<void()>& between = {},
                      size_t atBytes = 0) {
  StreamRead out;
  GInputStream* s = body.openStream();
  std::string buf(chunk, '\0');
  for (std::function<void()> pending = between;;) {
    GError* error = nullptr;
    gssize n = g_input_stream_read(s, buf.data(), buf.size(), nullptr, &error);
    if (n < 0) {
      out.failed = true;
      out.message = error ? error->message : "";
      g_clear_error(&error);
      break;
    }
    if (n == 0) break;
    out.bytes.append(buf.data(), static_cast<size_t>(n));
    if (pending && out.bytes.size() >= atBytes) std::exchange(pending, {})();
  }
  g_input_stream_close(s, nullptr, nullptr);
  g_object_unref(s);
  return out;
}

void appendTo(const fs::path& f, const std::string& bytes) {
  std::ofstream(f, std::ios::binary | std::ios::app) << bytes;
}

}  // namespace

// A file still being written is never sent cut: whatever changes it while it is read
// (or between the moment it was added and its read) fails the stream before the
// file's last bytes, and the body names the file.
TEST_F(MultipartTest, AFileThatChangesAfterItWasAddedFailsTheStreamBeforeItsEnd) {
  fs::path f = dir / "扫描件.tif";
  const std::string start(200000, 'x');
  writeFile(f, start);
  MultipartBody body = MultipartBody::forFiles({f}, "B");
  EXPECT_FALSE(body.changedWhileSending());

  // Grows while it is read, halfway through.
  StreamRead grown = readStream(body, 4096, [&] { appendTo(f, std::string(5000, 'y')); }, start.size() / 2);
  EXPECT_TRUE(grown.failed);
  EXPECT_LT(grown.bytes.size(), body.length() - std::string("\r\n--B--\r\n").size()) << "its last bytes went out";
  EXPECT_NE(grown.message.find("扫描件.tif"), std::string::npos) << grown.message;
  ASSERT_TRUE(body.changedWhileSending());
  EXPECT_EQ(*body.changedWhileSending(), f);
  EXPECT_EQ(body.changedSinceAdded(), std::vector<fs::path>{f});
  try {
    body.readAll();
    FAIL() << "a grown file was read whole";
  } catch (const AppError& e) {
    EXPECT_EQ(e.domain, errors::kFile);
    EXPECT_EQ(e.code, errors::kFileChangedWhileSending);
    EXPECT_NE(e.message.find("“扫描件.tif”在上传过程中有改动"), std::string::npos) << e.message;
  }

  // Grows before it is read, shrinks, or keeps its size with a new time or a new file
  // put in its place: each fails.
  auto failsAfter = [&](const std::function<void()>& change) {
    writeFile(f, start);
    MultipartBody b = MultipartBody::forFiles({f}, "B");
    change();
    StreamRead r = readStream(b, 65536);
    return r.failed && b.changedWhileSending() == f;
  };
  EXPECT_TRUE(failsAfter([&] { appendTo(f, "z"); }));
  EXPECT_TRUE(failsAfter([&] { writeFile(f, "short"); }));
  EXPECT_TRUE(failsAfter([&] {
    FileOps::setModificationTime(f, std::chrono::system_clock::now() - std::chrono::hours(3));
  }));
  EXPECT_TRUE(failsAfter([&] {
    writeFile(dir / "new.tif", start);
    fs::rename(dir / "new.tif", f);
  }));
  EXPECT_TRUE(failsAfter([&] { fs::remove(f); }));

  // An empty file that fills up is no empty upload.
  fs::path empty = dir / "新扫描.pdf";
  writeFile(empty, "");
  MultipartBody e = MultipartBody::forFiles({empty}, "B");
  appendTo(empty, "%PDF");
  EXPECT_TRUE(readStream(e, 4096).failed);

  // Unchanged, it is read as often as asked, whole.
  writeFile(f, start);
  MultipartBody same = MultipartBody::forFiles({f}, "B");
  EXPECT_EQ(readStream(same, 4096).bytes.size(), same.length());
  EXPECT_EQ(same.readAll().size(), same.length());
  EXPECT_FALSE(same.changedWhileSending());
  EXPECT_TRUE(same.changedSinceAdded().empty());
}

// A link would upload whatever it points at, and a FIFO or a device is no document:
// only regular files are taken, each refusal naming what was refused.
TEST_F(MultipartTest, LinksAndWhatIsNoRegularFileAreRefusedByName) {
  fs::path secret = home.root() / "outside" / "shadow";
  fs::create_directories(secret.parent_path());
  writeFile(secret, "root:$6$secret");
  fs::path link = dir / "合同.pdf";
  fs::create_symlink(secret, link);
  fs::path fifo = dir / "管道.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  auto refusal = [](const fs::path& p) -> std::string {
    try {
      MultipartBody::forFiles({p}, "B");
    } catch (const AppError& e) {
      return e.message;
    }
    return "accepted";
  };
  EXPECT_EQ(refusal(link), "文件“合同.pdf”是符号链接，不是普通文件，不会上传");
  EXPECT_EQ(refusal(fifo), "文件“管道.pdf”不是普通文件，不会上传") << "refused without waiting for a writer";
  EXPECT_EQ(refusal(dir), "文件“files”是文件夹，不是文件，不会上传");
  EXPECT_EQ(refusal("/dev/null"), "文件“null”不是普通文件，不会上传");
  fs::create_symlink(dir / "nowhere", dir / "悬空.pdf");
  EXPECT_EQ(refusal(dir / "悬空.pdf"), "文件“悬空.pdf”是符号链接，不是普通文件，不会上传");

  EXPECT_EQ(notRegularFileReason(link), "是符号链接，不是普通文件");
  EXPECT_EQ(notRegularFileReason(fifo), "不是普通文件");
  EXPECT_EQ(notRegularFileReason(dir), "是文件夹，不是文件");
  EXPECT_EQ(notRegularFileReason(dir / "missing.pdf"), std::nullopt) << "its upload names it";

  // A file claiming 50 GiB that holds nothing (sparse) is said with its size, not sent.
  fs::path sparse = dir / "巨大.pdf";
  writeFile(sparse, "");
  fs::resize_file(sparse, 50ULL << 30);
  EXPECT_EQ(refusal(sparse), "文件“巨大.pdf”有 53.69 GB，超过单个文件 2 GB 的上传上限（磁盘上只占 0 字节，其余是空洞），不会上传");
  EXPECT_EQ(notRegularFileReason(sparse), std::nullopt);
  EXPECT_EQ(notUploadableReason(sparse), "有 53.69 GB，超过单个文件 2 GB 的上传上限（磁盘上只占 0 字节，其余是空洞）");
  fs::resize_file(sparse, kLargeTransferBytes);
  EXPECT_EQ(notUploadableReason(sparse), std::nullopt) << "the limit itself is still taken";
  EXPECT_EQ(refusal(sparse), "accepted");
  EXPECT_EQ(notRegularFileReason(secret), std::nullopt);

  // A link put in the place of a file after it was added is not followed either.
  fs::path real = dir / "证据.pdf";
  writeFile(real, "%PDF evidence");
  MultipartBody body = MultipartBody::forFiles({real}, "B");
  fs::remove(real);
  fs::create_symlink(secret, real);
  StreamRead r = readStream(body, 4096);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.bytes.find("root:"), std::string::npos);
  EXPECT_EQ(body.changedWhileSending(), real);
}

TEST(MultipartBoundary, FreshUpperCaseUuidEachTime) {
  std::string a = makeBoundary("----QuorvelArchive"), b = makeBoundary("----QuorvelArchive");
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 18u + 36u);
  EXPECT_EQ(a.rfind("----QuorvelArchive", 0), 0u);
  for (char c : a.substr(18)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-') << a;
}

// What the window shows of an upload comes from the stream as it is read: bytes and
// files only go up, a file counts once its last bytes went out whole (an empty one
// too), and the end is the totals; a new stream starts again from nothing.
TEST_F(MultipartTest, ProgressFollowsTheStreamInOrderAndEndsAtTheTotals) {
  const std::vector<std::pair<std::string, size_t>> files = {{"第1份.pdf", 70000}, {"空.txt", 0}, {"第2份.pdf", 130001}};
  std::vector<fs::path> paths;
  std::uint64_t total = 0;
  for (const auto& [name, size] : files) {
    paths.push_back(dir / name);
    writeFile(paths.back(), std::string(size, 'p'));
    total += size;
  }
  MultipartBody body = MultipartBody::forFiles(paths, "B");
  auto progress = std::make_shared<UploadProgress>();
  body.reportProgressTo(progress);
  EXPECT_EQ(progress->snapshot(), (UploadProgress::Snapshot{0, total, 0, 3}));

  for (int round = 0; round < 2; ++round) {
    GInputStream* s = body.openStream();
    EXPECT_EQ(progress->snapshot().bytesSent, 0u) << "a new stream starts from nothing";
    std::vector<UploadProgress::Snapshot> seen;
    std::string buf(8192, '\0');
    gssize n;
    while ((n = g_input_stream_read(s, buf.data(), buf.size(), nullptr, nullptr)) > 0) seen.push_back(progress->snapshot());
    EXPECT_EQ(n, 0);
    g_input_stream_close(s, nullptr, nullptr);
    g_object_unref(s);
    ASSERT_GT(seen.size(), 20u);
    for (size_t i = 1; i < seen.size(); ++i) {
      EXPECT_GE(seen[i].bytesSent, seen[i - 1].bytesSent);
      EXPECT_GE(seen[i].filesDone, seen[i - 1].filesDone);
      EXPECT_LE(seen[i].bytesSent, total);
    }
    // The first file is done exactly when its 70,000 bytes went out, not before.
    for (const auto& p : seen) EXPECT_EQ(p.filesDone >= 1, p.bytesSent >= 70000) << p.bytesSent;
    EXPECT_EQ(seen.back(), (UploadProgress::Snapshot{total, total, 3, 3}));
  }
}

// ---- upload reply ----

TEST(UploadReply, CountOnlyForA2xxJsonSuccessTrue) {
  EXPECT_EQ(parseUploadReply(200, R"({"success":true,"count":3})", 2), 3);
  EXPECT_EQ(parseUploadReply(201, R"({"success":true})", 2), 2);
  // A whole number however written is that number, never "every file sent".
  EXPECT_EQ(parseUploadReply(200, R"({"success":true,"count":"1"})", 3), 1);
  EXPECT_EQ(parseUploadReply(200, R"({"success":true,"count":" 2 "})", 3), 2);
  EXPECT_EQ(parseUploadReply(200, R"({"success":true,"count":1.0})", 3), 1);
  EXPECT_EQ(parseUploadReply(200, R"({"success":true,"count":0})", 3), 0);
  // A count that cannot be read says nothing of what was filed.
  for (const char* body : {R"({"success":true,"count":2.5})", R"({"success":true,"count":"3 个"})",
                           R"({"success":true,"count":true})", R"({"success":true,"count":null})",
                           R"({"success":true,"count":""})", R"({"success":true,"count":[3]})",
                           R"({"success":true,"count":"99999999999999999999"})", R"({"success":true,"count":1e300})"})
    EXPECT_EQ(parseUploadReply(200, body, 3), std::nullopt) << body;

  auto failure = [](int status, const std::string& body) {
    try {
      parseUploadReply(status, body, 1);
    } catch (const AppError& e) {
      return e;
    }
    return AppError("none", 0, "");
  };
  AppError text = failure(200, R"({"success":"true"})");
  EXPECT_EQ(text.domain, "QuickArchive");
  EXPECT_EQ(text.code, 200);
  EXPECT_EQ(text.message, "服务器没有接受这次上传");
  EXPECT_EQ(failure(200, R"({"success":false,"count":1})").code, 200);
  EXPECT_EQ(failure(500, R"({"success":true})").message, "服务器出错（HTTP 500）");
  EXPECT_EQ(failure(502, "\xff\xfe").message, "服务器出错（HTTP 502）");
  EXPECT_EQ(failure(404, R"({"success":false,"error":"未找到编号为 133 的案件"})").message,
            "未找到编号为 133 的案件（HTTP 404）");
  // A page where JSON was expected: never shown, only said.
  std::string page = "<html><body>" + std::string(60, 'a') + "</body></html>";
  EXPECT_EQ(failure(200, page).message, "服务器的回复无法识别");
  EXPECT_EQ(failure(302, page).message, "服务器把请求转到了别处（HTTP 302）");
  EXPECT_EQ(failure(200, R"(<form><input type="password" name="password"></form>)").message, "尚未登录或登录已过期");
}

// A proceeding id asked of the service: its reply is outside text. Only a JSON
// "success" true names a proceeding, only "success" false (at 2xx or 404) says there is
// none; names are cut and escaped; every other reply is "not confirmed", with why.
TEST(ProceedingReply, KnownUnknownOrUncheckedWhateverTheReplyHolds) {
  using K = ProceedingLookup::Kind;
  auto known = judgeProceedingReply(91, 200, "/api/proc_todos/91",
                                    R"({"success":true,"proc_id":91,"proc":"（2026）京0105民初99号","client":"李四","todos":[]})");
  EXPECT_EQ(known, (ProceedingLookup{K::known, "（2026）京0105民初99号", "李四", ""}));
  EXPECT_EQ(judgeProceedingReply(91, 200, "", R"({"success":true})"), (ProceedingLookup{K::known, "", "", ""}));
  // Wrong types of the names count as absent.
  EXPECT_EQ(judgeProceedingReply(91, 200, "", R"({"success":true,"proc":["甲"],"client":7})"),
            (ProceedingLookup{K::known, "", "", ""}));
  EXPECT_EQ(judgeProceedingReply(91, 404, "", R"({"success":false,"error":"程序不存在"})").kind, K::unknown);
  EXPECT_EQ(judgeProceedingReply(91, 200, "", R"({"success":false})").kind, K::unknown);

  auto unchecked = [](int status, const std::string& path, const std::string& body) {
    ProceedingLookup r = judgeProceedingReply(91, status, path, body);
    EXPECT_EQ(r.kind, K::unchecked) << body;
    return r.reason;
  };
  EXPECT_EQ(unchecked(200, "", "{\"success\":"), "服务器的回复无法识别");
  EXPECT_EQ(unchecked(200, "", R"({"success":"yes","proc":"甲"})"), "服务器的回复无法识别");
  EXPECT_EQ(unchecked(200, "", R"([{"success":true}])"), "服务器的回复无法识别");
  EXPECT_EQ(unchecked(200, "", R"({"success":true,"proc_id":92,"proc":"别的程序"})"), "服务器的回复无法识别");
  EXPECT_EQ(unchecked(200, "", R"({"success":true,"proc_id":"91"})"), "服务器的回复无法识别");
  EXPECT_EQ(unchecked(500, "", R"({"success":false})"), "服务器出错（HTTP 500）");
  EXPECT_EQ(unchecked(404, "", "<html>not here</html>"), "服务器上没有这个地址（HTTP 404）");
  EXPECT_EQ(unchecked(200, "/login", "<html></html>"), "尚未登录或登录已过期");
  EXPECT_EQ(unchecked(200, "", R"(<input type="password" name="password">)"), "尚未登录或登录已过期");
  EXPECT_EQ(unchecked(200, "", std::string("\xff\xfe{}", 4)), "服务器的回复无法识别");

  // A huge name with line breaks and direction marks stays one short line.
  const std::string huge = "恶意\n\u202e" + std::string(150000, 'x');
  ProceedingLookup cut = judgeProceedingReply(91, 200, "", nlohmann::json{{"success", true}, {"proc", huge}}.dump());
  EXPECT_EQ(cut.kind, K::known);
  EXPECT_EQ(cut.name.find('\n'), std::string::npos);
  EXPECT_EQ(cut.name.find("\u202e"), std::string::npos);
  EXPECT_LT(cut.name.size(), 200u);
  EXPECT_EQ(cut.name.substr(cut.name.size() - std::string("…").size()), "…");
}

TEST(TextHelpers, GraphemePrefixAndPathAppending) {
  EXPECT_EQ(prefixCharacters("ab👍🏽cd", 3), "ab👍🏽");
  EXPECT_EQ(prefixCharacters("短", 120), "短");
  EXPECT_EQ(appendingPathComponent(url("https://h.cn"), "api/proc_quick_upload/7").toString(),
            "https://h.cn/api/proc_quick_upload/7");
  EXPECT_EQ(appendingPathComponent(url("https://h.cn/"), "api/desktop/upload").toString(),
            "https://h.cn/api/desktop/upload");
  EXPECT_EQ(appendingPathComponent(url("https://h.cn/base"), "api/x").toString(), "https://h.cn/base/api/x");
  EXPECT_EQ(appendingPathComponent(url("https://h.cn/base/"), "api/x").toString(), "https://h.cn/base/api/x");
}

// ---- whole requests against the test service ----

class NativeRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.start();
    home.defaults().set("serverURL", service.baseUrl());
    token = service.issueSession();
    webStore.stored = {{TestService::kSessionCookie, token, "127.0.0.1"},
                       {"other", "site", "search.example.com"},
                       {"secure_only", "s", "127.0.0.1", true}};
    model = pages.model(&webStore);
    setLogSink([this](const std::string& line) { logs.push_back(line); });
    dir = home.root() / "up";
    fs::create_directories(dir);
  }
  void TearDown() override {
    setLogSink({});
    model.reset();
    service.stop();
    drainMainLoop();
  }
  FormResult post(const std::string& path, const std::map<std::string, std::string>& fields) {
    auto o = runToEnd(model->requests().postForm(path, fields));
    EXPECT_TRUE(o->value.has_value());
    return o->value.value_or(FormResult{});
  }
  bool logged(const std::string& text) const {
    for (const auto& l : logs)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  TempHome home;
  TestService service;
  FakePages pages{home.defaults()};
  std::shared_ptr<BrowserModel> model;
  FakeWebStore webStore;
  std::string token;
  std::vector<std::string> logs;
  fs::path dir;
};

TEST_F(NativeRequestTest, FormPostCarriesFieldsIntactWithTheSessionCookieAndHeaders) {
  service.setRoute("/api/quick_add_todo", [](const RecordedRequest&) { return Reply::json(R"({"success":true})"); });
  auto r = post("/api/quick_add_todo?ajax=1",
                {{"content", "A+B & C=D 张三"}, {"date", "2026-03-02"}, {"todo_type", "hearing"}, {"proc_id", "12"}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.statusCode, 200);
  EXPECT_EQ(r.body, R"({"success":true})");

  auto req = service.requestsTo("/api/quick_add_todo");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].method, "POST");
  EXPECT_EQ(req[0].query, "ajax=1");
  EXPECT_EQ(req[0].formValue("content"), "A+B & C=D 张三");
  EXPECT_EQ(req[0].formValue("proc_id"), "12");
  EXPECT_EQ(req[0].header("content-type"), "application/x-www-form-urlencoded; charset=utf-8");
  EXPECT_EQ(req[0].header("x-requested-with"), "XMLHttpRequest");
  EXPECT_EQ(req[0].header("user-agent"), AppConfig::userAgent());
  // Only the service's cookie: not the other site's, not the Secure one over http.
  EXPECT_EQ(req[0].header("cookie"), std::string(TestService::kSessionCookie) + "=" + token);
  EXPECT_TRUE(logged("[Quorvel][POST] /api/quick_add_todo?ajax=1 → HTTP 200 ok=1 body={\"success\":true}"));
}

TEST_F(NativeRequestTest, EmptyFieldsSendNoBodyAndNoContentType) {
  service.setPrefixRoute("/api/mark_todo_done/", [](const RecordedRequest&) { return Reply::text("ok"); });
  auto r = post("/api/mark_todo_done/881", {});
  EXPECT_TRUE(r.ok);
  auto req = service.requestsTo("/api/mark_todo_done/881");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].body, "");
  EXPECT_EQ(req[0].header("content-type"), "");
}

TEST_F(NativeRequestTest, SignInRedirectsPasswordPagesJsonFailuresAndErrorsAreFailures) {
  // A signed-out caller is redirected to the sign-in page.
  service.setPrefixRoute("/api/mark_todo_done/", [](const RecordedRequest&) { return Reply::redirect("/login"); });
  auto r = post("/api/mark_todo_done/1", {{"a", "b"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.statusCode, 200);

  service.setRoute("/api/quick_add_todo", [](const RecordedRequest&) {
    return Reply::html(R"(<form><input type="password" name="password"></form>)");
  });
  r = post("/api/quick_add_todo?ajax=1", {{"content", "x"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.statusCode, 200);

  service.setRoute("/api/quick_add_todo",
                   [](const RecordedRequest&) { return Reply::json(R"({"success":true,"ok":false})"); });
  EXPECT_FALSE(post("/api/quick_add_todo?ajax=1", {{"content", "x"}}).ok);

  service.setRoute("/api/quick_add_todo", [](const RecordedRequest&) { return Reply::text("服务器错误", 500); });
  r = post("/api/quick_add_todo?ajax=1", {{"content", "x"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.statusCode, 500);
  EXPECT_EQ(r.body, "服务器错误");
  EXPECT_TRUE(logged("→ HTTP 500 ok=0 body=服务器错误"));
}

TEST_F(NativeRequestTest, ADroppedConnectionIsLoggedAndReportedWithoutStatus) {
  service.setRoute("/api/quick_add_todo", [](const RecordedRequest&) {
    Reply r = Reply::json(R"({"succ)");
    r.declaredLength = 4000;
    return r;
  });
  auto r = post("/api/quick_add_todo?ajax=1", {{"content", "x"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.statusCode, -1);
  EXPECT_FALSE(r.body.empty());
  EXPECT_TRUE(logged("[Quorvel][POST] /api/quick_add_todo?ajax=1 失败：" + r.body));

  // Nobody listens any more: the connection is refused.
  service.stop();
  r = post("/api/quick_add_todo?ajax=1", {{"content", "x"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.statusCode, -1);
}

// A request its owner cancels ends in the HTTP client's own domain, which the one test
// for cancellation (the proceeding lookup's, the bridge's, the scan's) knows; GIO's own
// form, as a cancelled call throws it, too. Neither a time-out nor GIO's code in
// another domain is a cancellation.
TEST_F(NativeRequestTest, ACancelledRequestIsKnownAsCancelledWhateverItsDomain) {
  service.setPrefixRoute("/api/proc_todos/", [](const RecordedRequest&) {
    Reply r;
    r.hang = true;
    return r;
  });
  Cancellable owner;
  http::HttpRequest request;
  request.url = service.url("/api/proc_todos/88");
  auto out = std::make_shared<Outcome<http::HttpResponse>>();
  spawn(collectOutcome(http::send(request, &owner), out));
  ASSERT_TRUE(waitUntil([&] { return service.hangingCount() == 1; }, 5000));
  owner.cancel();
  ASSERT_TRUE(waitUntil([&] { return out->done; }, 5000));
  ASSERT_TRUE(out->error.has_value());
  EXPECT_EQ(out->error->domain, errors::kHttp) << "not GIO's domain, which the lookup tested for";
  EXPECT_TRUE(isCancellation(*out->error)) << out->error->domain << " " << out->error->code;
  EXPECT_TRUE(isCancellation(AppError("g-io-error-quark", G_IO_ERROR_CANCELLED, "操作已取消")));
  EXPECT_FALSE(isCancellation(AppError(errors::kHttp, G_IO_ERROR_TIMED_OUT, "请求超时")));
  EXPECT_FALSE(isCancellation(AppError(errors::kFile, G_IO_ERROR_CANCELLED, "x")));
}

TEST_F(NativeRequestTest, AddressesOffTheServiceAreRefusedUnsent) {
  auto r = post("https://evil.example/steal", {{"a", "b"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.statusCode, -1);
  EXPECT_EQ(r.body, "invalid url");
  EXPECT_EQ(post("//evil.example/x", {}).body, "invalid url");
  EXPECT_TRUE(service.requests().empty());
  EXPECT_FALSE(logged("[Quorvel][POST]"));
}

TEST_F(NativeRequestTest, UploadSendsTwoFilesByteExactAndReturnsTheCount) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
  writeFile(dir / "扫描件.pdf", big);
  writeFile(dir / "清单.txt", "一\r\n二");
  service.setPrefixRoute("/api/proc_quick_upload/",
                         [](const RecordedRequest&) { return Reply::json(R"({"success":true,"count":2})"); });

  auto o = runToEnd(model->requests().quickUpload({dir / "扫描件.pdf", dir / "清单.txt"}, 4711));
  ASSERT_TRUE(o->value) << errorOf(*o).message;
  EXPECT_EQ(o->value->count, 2);
  EXPECT_TRUE(o->value->changedAfterReading.empty());

  auto req = service.requestsTo("/api/proc_quick_upload/4711");
  ASSERT_EQ(req.size(), 1u);
  std::string type = req[0].header("content-type");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
  std::string b = type.substr(prefix.size());
  EXPECT_EQ(b.rfind("----QuorvelArchive", 0), 0u);
  std::string expected = "--" + b +
                         "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"扫描件.pdf\"\r\n"
                         "Content-Type: application/octet-stream\r\n\r\n" +
                         big + "\r\n--" + b +
                         "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"清单.txt\"\r\n"
                         "Content-Type: application/octet-stream\r\n\r\n一\r\n二\r\n--" +
                         b + "--\r\n";
  EXPECT_TRUE(req[0].body == expected) << "body differs (" << req[0].body.size() << " vs " << expected.size() << ")";
  EXPECT_EQ(req[0].header("content-length"), std::to_string(expected.size()));
  EXPECT_EQ(req[0].header("cookie"), std::string(TestService::kSessionCookie) + "=" + token);
  EXPECT_EQ(req[0].header("x-requested-with"), "");
}

// A file still being written when an upload goes out: the request breaks off (the
// service receives no whole request) and the call names the file; one that changes
// while the service works on it comes back as changed after reading, never as filed
// as it is.
TEST_F(NativeRequestTest, AFileThatChangesDuringItsUploadIsNeverReportedAsSentWhole) {
  const fs::path scan = dir / "扫描中.pdf";
  writeFile(scan, std::string(300000, 's'));
  MultipartBody body = MultipartBody::forFiles({scan}, makeBoundary("----QuorvelArchive"));
  appendTo(scan, "第二页");
  http::HttpRequest req;
  req.method = "POST";
  req.url = service.url("/api/proc_quick_upload/5");
  auto sent = runToEnd(sendMultipart(std::move(req), body));
  AppError e = errorOf(*sent);
  EXPECT_EQ(e.domain, errors::kFile);
  EXPECT_EQ(e.code, errors::kFileChangedWhileSending);
  EXPECT_NE(e.message.find("“扫描中.pdf”在上传过程中有改动"), std::string::npos) << e.message;
  runMainLoopUntil([] { return false; }, 200);
  EXPECT_TRUE(service.requestsTo("/api/proc_quick_upload/5").empty()) << "a whole request reached the service";

  // Growing while the service files it: filed, but as it was.
  service.setPrefixRoute("/api/proc_quick_upload/", [&](const RecordedRequest&) {
    appendTo(scan, "第三页");
    return Reply::json(R"({"success":true,"count":1})");
  });
  auto o = runToEnd(model->requests().quickUpload({scan}, 5));
  ASSERT_TRUE(o->value) << errorOf(*o).message;
  EXPECT_EQ(o->value->count, 1);
  EXPECT_EQ(o->value->changedAfterReading, std::vector<fs::path>{scan});
}

TEST_F(NativeRequestTest, UploadFailuresThrowTheDocumentedErrors) {
  writeFile(dir / "a.txt", "a");
  service.setPrefixRoute("/api/proc_quick_upload/", [](const RecordedRequest&) { return Reply::json(R"({"success":true})"); });
  auto o = runToEnd(model->requests().quickUpload({dir / "a.txt"}, 1));
  ASSERT_TRUE(o->value);
  EXPECT_EQ(o->value->count, 1);  // no count: the number of files sent

  service.setPrefixRoute("/api/proc_quick_upload/",
                         [](const RecordedRequest&) { return Reply::html("<h1>内部错误</h1>", 500); });
  o = runToEnd(model->requests().quickUpload({dir / "a.txt"}, 1));
  AppError e = errorOf(*o);
  EXPECT_EQ(e.domain, "QuickArchive");
  EXPECT_EQ(e.code, 500);
  EXPECT_EQ(e.message, "服务器出错（HTTP 500）");

  // A reply that breaks off is a transport error, thrown as it comes.
  service.setPrefixRoute("/api/proc_quick_upload/", [](const RecordedRequest&) {
    Reply r = Reply::json("{");
    r.declaredLength = 500;
    return r;
  });
  o = runToEnd(model->requests().quickUpload({dir / "a.txt"}, 1));
  EXPECT_EQ(errorOf(*o).domain, "Http");

  // An unreadable file stops the upload before anything is sent.
  service.clearRequests();
  o = runToEnd(model->requests().quickUpload({dir / "a.txt", dir / "gone.pdf"}, 1));
  EXPECT_TRUE(o->exception);
  EXPECT_NE(errorOf(*o).message.find("gone.pdf"), std::string::npos);
  EXPECT_TRUE(service.requestsTo("/api/proc_quick_upload/1").empty());
}
