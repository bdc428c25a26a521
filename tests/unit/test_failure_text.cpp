// Failures in the words the user sees, and what of a reply body reaches the log.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "base/Async.h"
#include "base/FailureText.h"
#include "base/GLibPtr.h"

using namespace quorvel;

// Each sentence ends with the status in brackets: 503 and 504 get sentences of their own among the
// 5xx codes, 429 shares the busy one, and codes with no sentence of their own, such as 204 or 0,
// fall back to an unrecognised reply.
TEST(FailureText, StatusesInWordsWithTheirNumber) {
  EXPECT_EQ(failure::statusSentence(500), "服务器出错（HTTP 500）");
  EXPECT_EQ(failure::statusSentence(599), "服务器出错（HTTP 599）");
  EXPECT_EQ(failure::statusSentence(503), "服务器繁忙，请稍后再试（HTTP 503）");
  EXPECT_EQ(failure::statusSentence(429), "服务器繁忙，请稍后再试（HTTP 429）");
  EXPECT_EQ(failure::statusSentence(504), "服务器响应超时（HTTP 504）");
  EXPECT_EQ(failure::statusSentence(401), "登录已过期（HTTP 401）");
  EXPECT_EQ(failure::statusSentence(403), "没有权限（HTTP 403）");
  EXPECT_EQ(failure::statusSentence(404), "服务器上没有这个地址（HTTP 404）");
  EXPECT_EQ(failure::statusSentence(400), "服务器拒绝了请求（HTTP 400）");
  EXPECT_EQ(failure::statusSentence(302), "服务器把请求转到了别处（HTTP 302）");
  EXPECT_EQ(failure::statusSentence(204), "服务器的回复无法识别（HTTP 204）");
  EXPECT_EQ(failure::statusSentence(0), "服务器的回复无法识别（HTTP 0）");
}

// transportSentence gives nothing unless both the domain, matched by its name as text, and the
// code are known, so a known code under another domain name stays unsaid.
TEST(FailureText, TransportErrorsOfKnownKindsOnly) {
  const std::string io = g_quark_to_string(G_IO_ERROR);
  EXPECT_EQ(failure::transportSentence(io, G_IO_ERROR_CONNECTION_REFUSED), "无法连接到服务器");
  EXPECT_EQ(failure::transportSentence(io, G_IO_ERROR_PARTIAL_INPUT), "服务器中断了连接");
  EXPECT_EQ(failure::transportSentence(g_quark_to_string(G_RESOLVER_ERROR), G_RESOLVER_ERROR_NOT_FOUND), "找不到服务器");
  EXPECT_FALSE(failure::transportSentence(io, G_IO_ERROR_FAILED));
  EXPECT_FALSE(failure::transportSentence("WebKitNetworkError", G_IO_ERROR_CONNECTION_REFUSED));
}

TEST(FailureText, LogExcerptsAreCutWholeCharactersOnOneLine) {
  EXPECT_EQ(failure::logExcerpt(""), "");
  // Each control character, carriage return, line feed and tab alike, becomes one space, which
  // keeps the excerpt on one line.
  EXPECT_EQ(failure::logExcerpt("<h1>500</h1>\r\n<p>\tdown</p>"), "<h1>500</h1>  <p> down</p>");
  // The limit counts bytes of text; the ellipsis that marks a cut is added beyond it.
  EXPECT_EQ(failure::logExcerpt(std::string(300, 'x'), 10), std::string(10, 'x') + "…");
  // "服务器" is 9 bytes: a limit inside a character leaves that character out.
  EXPECT_EQ(failure::logExcerpt("服务器错误", 8), "服务…");
  // A limit of exactly nine bytes holds three whole characters, and the ellipsis still marks that
  // more followed.
  EXPECT_EQ(failure::logExcerpt("服务器错误", 9), "服务器…");
  // Fifteen bytes hold all five characters, so nothing is cut and no ellipsis is added.
  EXPECT_EQ(failure::logExcerpt("服务器错误", 15), "服务器错误");
  // Bytes that are no text are told by their number, never copied.
  EXPECT_EQ(failure::logExcerpt("\x89PNG\r\n\x1a\n\xff\xfe"), "<10 字节，不是文本>");
  // The count is the whole body even under a limit of 200: 15 bytes, 2 for the line break, 8 and
  // the last 4 make 29.
  EXPECT_EQ(failure::logExcerpt("BEGIN:VCALENDAR\r\nSUMMARY:\xb7\xa8\xd4\xba", 200), "<29 字节，不是文本>");
}

// systemErrorText takes an errno value, a std::error_code or a GError; an unknown errno keeps its
// number in the sentence.
TEST(FailureText, SystemErrorsAreSaidInChineseWhereverTheyComeFrom) {
  EXPECT_EQ(failure::systemErrorText(EISDIR), "是文件夹，不是文件");
  EXPECT_EQ(failure::systemErrorText(ENOENT), "文件或文件夹不存在");
  EXPECT_EQ(failure::systemErrorText(EACCES), "没有权限");
  EXPECT_EQ(failure::systemErrorText(EPERM), "没有权限");
  EXPECT_EQ(failure::systemErrorText(ENOSPC), "磁盘空间不足");
  EXPECT_EQ(failure::systemErrorText(EIO), "读写出错（磁盘或网络盘故障）");
  EXPECT_EQ(failure::systemErrorText(std::make_error_code(std::errc::read_only_file_system)), "只读，不能写入");
  EXPECT_EQ(failure::systemErrorText(99999), "系统错误（代码 99999）");

  // A real failure of the file system, as each kind of caller meets it.
  std::error_code ec;
  // Creating a folder under /proc fails, which yields a real error code from the standard library.
  std::filesystem::create_directories("/proc/self/not-a-place", ec);
  ASSERT_TRUE(ec);
  // Finding no lower-case ASCII letter shows the text was not the system's English message.
  EXPECT_EQ(failure::systemErrorText(ec).find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << failure::systemErrorText(ec);
  quorvel::GErrorPtr dir;
  gchar* bytes = nullptr;
  // Reading the root as a file fails because it is a folder; message() on the pointer already
  // gives the Chinese text.
  EXPECT_FALSE(g_file_get_contents("/", &bytes, nullptr, dir.out()));
  EXPECT_EQ(dir.message(), "是文件夹，不是文件");
  quorvel::GErrorPtr missing;
  GFile* file = g_file_new_for_path("/no/such/file");
  EXPECT_FALSE(g_file_query_info(file, "*", G_FILE_QUERY_INFO_NONE, nullptr, missing.out()));
  g_object_unref(file);
  EXPECT_EQ(missing.message(), "文件或文件夹不存在");
  // Errors of other kinds keep their own text.
  GError* other = g_error_new_literal(G_MARKUP_ERROR, G_MARKUP_ERROR_PARSE, "bad markup");
  EXPECT_EQ(failure::systemErrorText(other), "bad markup");
  g_error_free(other);
  // A null error still yields a sentence instead of failing.
  EXPECT_EQ(failure::systemErrorText(static_cast<const GError*>(nullptr)), "未知错误");
}

// Failures the libraries report reach the user in Chinese by their domain and code,
// whatever English text they carry; a kind of no known meaning says what failed.
TEST(FailureText, LibraryErrorsAreSaidByDomainAndCodeNeverByTheirMessage) {
  const std::string io = g_quark_to_string(G_IO_ERROR);
  EXPECT_EQ(failure::errorSentence(io, G_IO_ERROR_CONNECTION_REFUSED), "无法连接到服务器");
  EXPECT_EQ(failure::errorSentence(io, G_IO_ERROR_HOST_NOT_FOUND), "找不到服务器");
  EXPECT_EQ(failure::errorSentence(io, G_IO_ERROR_TIMED_OUT), "操作超时");
  EXPECT_EQ(failure::errorSentence(io, G_IO_ERROR_PERMISSION_DENIED), "没有权限");
  EXPECT_EQ(failure::errorSentence(io, G_IO_ERROR_NO_SPACE), "磁盘空间不足");
  EXPECT_EQ(failure::errorSentence(io, G_IO_ERROR_NOT_FOUND), "文件或文件夹不存在");
  EXPECT_EQ(failure::errorSentence(io, G_IO_ERROR_NOT_SUPPORTED), "不支持这个操作");
  EXPECT_EQ(failure::errorSentence(io, G_IO_ERROR_NOT_MOUNTED), "卷宗盘未挂载");
  EXPECT_EQ(failure::errorSentence(io, G_IO_ERROR_CANCELLED), "操作已取消");
  // A failure that was already handled reads the same as a cancel.
  EXPECT_EQ(failure::errorSentence(io, G_IO_ERROR_FAILED_HANDLED), "操作已取消");
  EXPECT_EQ(failure::errorSentence(g_quark_to_string(G_RESOLVER_ERROR), G_RESOLVER_ERROR_NOT_FOUND), "找不到服务器");
  EXPECT_EQ(failure::errorSentence(g_quark_to_string(G_RESOLVER_ERROR), G_RESOLVER_ERROR_TEMPORARY_FAILURE),
            "暂时无法解析服务器地址，请检查网络");
  const std::string tls = g_quark_to_string(G_TLS_ERROR);
  EXPECT_EQ(failure::errorSentence(tls, G_TLS_ERROR_BAD_CERTIFICATE), "服务器的安全证书无效或不受信任");
  EXPECT_EQ(failure::errorSentence(tls, G_TLS_ERROR_HANDSHAKE), "无法建立安全连接");
  // The HTTP library's domain is matched by its name as text, with its codes given as plain
  // numbers.
  EXPECT_EQ(failure::errorSentence("soup-session-error-quark", 2), "服务器转向次数过多");
  EXPECT_EQ(failure::errorSentence("soup-session-error-quark", 0), "服务器的回复无法识别");
  EXPECT_EQ(failure::errorSentence(g_quark_to_string(G_DBUS_ERROR), G_DBUS_ERROR_SERVICE_UNKNOWN), "系统服务没有运行");
  EXPECT_EQ(failure::errorSentence(g_quark_to_string(G_FILE_ERROR), G_FILE_ERROR_NOSPC), "磁盘空间不足");
  // Unknown kinds: what was being done, or a general "操作失败".
  EXPECT_EQ(failure::errorSentence(io, G_IO_ERROR_FAILED, "连接卷宗盘"), "连接卷宗盘失败");
  EXPECT_EQ(failure::errorSentence("soup-session-error-quark", 6), "操作失败");
  EXPECT_EQ(failure::errorSentence("g-markup-error-quark", 1, "读取清单"), "读取清单失败");

  // Through the AppError a GIO call throws: the English message stays out of the
  // shown text and goes to the log's detail; our own errors say their own message.
  GErrorPtr refused;
  g_set_error_literal(refused.out(), G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED,
                      "Could not connect to 127.0.0.1: Connection refused");
  // toAppError keeps the domain, code and message of the GError so the sentence can be picked by
  // kind.
  AppError thrown = toAppError(refused.get());
  EXPECT_EQ(failure::shownText(thrown, "连接卷宗盘"), "无法连接到服务器");
  // The log detail is the library's message followed by the domain name and code in square
  // brackets.
  EXPECT_EQ(failure::logDetail(thrown), "Could not connect to 127.0.0.1: Connection refused [g-io-error-quark " +
                                            std::to_string(G_IO_ERROR_CONNECTION_REFUSED) + "]");
  GErrorPtr odd;
  g_set_error_literal(odd.out(), G_IO_ERROR, G_IO_ERROR_FAILED, "HTTP Error: Service Unavailable");
  // The English message of an unknown code is never shown; the action sentence takes its place.
  EXPECT_EQ(failure::shownText(toAppError(odd.get()), "连接卷宗盘"), "连接卷宗盘失败");
  // Errors under the program's own domains show their own message as it is, and an empty one reads
  // as unknown.
  EXPECT_EQ(failure::shownText(AppError("Mirror", 404, "服务器上没有这个地址（HTTP 404）"), "检查差异"),
            "服务器上没有这个地址（HTTP 404）");
  EXPECT_EQ(failure::shownText(AppError("Quorvel", 2, ""), "检查差异"), "未知错误");
  EXPECT_TRUE(failure::isLibraryDomain("g-io-error-quark"));
  EXPECT_FALSE(failure::isLibraryDomain("Http"));
  // A bare "-quark" is not taken as a library domain, nor is a domain name without that ending.
  EXPECT_FALSE(failure::isLibraryDomain("-quark"));
}
