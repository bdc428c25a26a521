#pragma once
// What went wrong with a request to the service, in the short Chinese sentence the
// user sees: its HTTP status, a transport failure (no connection, time-out) or a reply
// that cannot be read. A reply's body is never shown; what of it goes to the log is
// cut by logExcerpt.
#include <glib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/AppError.h"

namespace quorvel::failure {

inline constexpr const char* kUnreadableReply = "服务器的回复无法识别";
inline constexpr const char* kNotTextReply = "服务器的回复不是文本";
inline constexpr const char* kSignedOut = "尚未登录或登录已过期";

// A reply whose status is no success, with the status in it: "服务器出错（HTTP 500）",
// "没有权限（HTTP 403）", "服务器上没有这个地址（HTTP 404）", …
std::string statusSentence(int status);

// A transport failure from its GLib error (domain name and code): "无法连接到服务器",
// "找不到服务器", "连接超时", …; nothing for an error of no known kind.
std::optional<std::string> transportSentence(const std::string& domain, int code);

// A system error in Chinese, for the messages that name it: "是文件夹，不是文件",
// "没有权限", "磁盘空间不足", …; an error of no known kind as "系统错误（代码 N）".
// From an errno value, a std::error_code of the system, or a GLib error (GIO and
// file errors; an error of another domain keeps its own message).
std::string systemErrorText(int errnoValue);
std::string systemErrorText(const std::error_code& ec);
std::string systemErrorText(const GError* error);

// A failure a library reports (a GError's domain quark name and code: GIO, the
// resolver, TLS, the HTTP library, D-Bus, file errors) in Chinese, never with the
// library's own (English) text: the reason ("无法连接到服务器", "没有权限", …), or for a
// kind of no known meaning what was being done and that it failed ("连接卷宗盘失败";
// "操作失败" without `doing`).
std::string errorSentence(std::string_view domain, int code, std::string_view doing = {});
// Whether an error domain is a library's (a GError quark's name, "…-quark") rather than
// one of ours, whose messages are the Chinese text to show already.
bool isLibraryDomain(std::string_view domain);
// The text the user reads for a caught failure: a library's error as errorSentence,
// one of ours as describe. The library's message is for the log (logDetail).
std::string shownText(const AppError& error, std::string_view doing = {});
// "message [domain code]" of a failure: the library's own text, for the log only.
std::string logDetail(const AppError& error);

// What of a reply body may go to the log: at most `maxBytes` bytes, cut before a
// character that does not fit, line breaks as spaces, "…" when cut; a body that is
// not UTF-8 text is told by its size.
std::string logExcerpt(std::string_view body, std::size_t maxBytes = 240);

}  // namespace quorvel::failure
