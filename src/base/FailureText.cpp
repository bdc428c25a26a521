/*
 * Turns failures into the short Chinese sentences the user reads, and into the lines the log
 * keeps. HTTP statuses and GLib error domains are matched by code. GIO's I/O codes form a shared
 * table that file, errno and D-Bus errors map onto, so the same cause reads the same whichever
 * layer reported it. errorSentence dispatches on a domain's quark name, and shownText uses it only
 * for library domains. The log side keeps the library's own text and a bounded, text-only slice of
 * a reply body.
 */
#include "base/FailureText.h"

#include <gio/gio.h>

#include <cerrno>

namespace quorvel::failure {

// Specific statuses get their own reason first, and the rest fall to a sentence for their class;
// each has the status appended, so 502 gives "服务器出错（HTTP 502）".
std::string statusSentence(int status) {
  const std::string code = "（HTTP " + std::to_string(status) + "）";
  switch (status) {
    case 401: return "登录已过期" + code;
    case 403: return "没有权限" + code;
    case 404: return "服务器上没有这个地址" + code;
    case 408:
    case 504: return "服务器响应超时" + code;
    case 413: return "内容太大，服务器不接收" + code;
    case 429:
    case 503: return "服务器繁忙，请稍后再试" + code;
    default: break;
  }
  if (status >= 500 && status <= 599) return "服务器出错" + code;
  if (status >= 400 && status <= 499) return "服务器拒绝了请求" + code;
  // 304 is left out here, so it takes the unreadable-reply sentence below, as does any 1xx or 2xx
  // status handed in.
  if (status >= 300 && status <= 399 && status != 304) return "服务器把请求转到了别处" + code;
  return std::string(kUnreadableReply) + code;
}

// Resolver and TLS errors get one sentence whatever their code. Among GIO errors only
// connection-level codes are answered, so a file code such as NOT_FOUND gives nullopt.
std::optional<std::string> transportSentence(const std::string& domain, int code) {
  if (domain == g_quark_to_string(G_RESOLVER_ERROR)) return "找不到服务器";
  if (domain == g_quark_to_string(G_TLS_ERROR)) return "无法建立安全连接";
  if (domain != g_quark_to_string(G_IO_ERROR)) return std::nullopt;
  switch (code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_HOST_UNREACHABLE: return "无法连接到服务器";
    case G_IO_ERROR_TIMED_OUT: return "连接超时";
    case G_IO_ERROR_HOST_NOT_FOUND: return "找不到服务器";
    case G_IO_ERROR_NETWORK_UNREACHABLE: return "网络不可用";
    case G_IO_ERROR_CONNECTION_CLOSED:  // also BROKEN_PIPE
    case G_IO_ERROR_PARTIAL_INPUT: return "服务器中断了连接";
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_AUTH_FAILED:
    case G_IO_ERROR_PROXY_NEED_AUTH:
    case G_IO_ERROR_PROXY_NOT_ALLOWED: return "无法通过代理服务器连接";
    default: return std::nullopt;
  }
}

namespace {

// A code outside this table, G_IO_ERROR_FAILED among them, gives nullopt, so each caller chooses
// its own fallback.
std::optional<std::string> ioErrorText(int code) {
  switch (code) {
    case G_IO_ERROR_NOT_FOUND: return "文件或文件夹不存在";
    case G_IO_ERROR_EXISTS: return "已有同名的文件或文件夹";
    case G_IO_ERROR_IS_DIRECTORY: return "是文件夹，不是文件";
    case G_IO_ERROR_NOT_DIRECTORY: return "路径中有一项不是文件夹";
    case G_IO_ERROR_NOT_EMPTY: return "文件夹不是空的";
    case G_IO_ERROR_NOT_REGULAR_FILE: return "不是普通文件";
    case G_IO_ERROR_FILENAME_TOO_LONG: return "文件名太长";
    case G_IO_ERROR_INVALID_FILENAME: return "文件名无效";
    case G_IO_ERROR_TOO_MANY_LINKS: return "符号链接层数太多";
    case G_IO_ERROR_NO_SPACE: return "磁盘空间不足";
    case G_IO_ERROR_INVALID_ARGUMENT: return "参数无效";
    case G_IO_ERROR_PERMISSION_DENIED: return "没有权限";
    case G_IO_ERROR_NOT_SUPPORTED: return "不支持这个操作";
    case G_IO_ERROR_NOT_MOUNTED: return "卷宗盘未挂载";
    case G_IO_ERROR_ALREADY_MOUNTED: return "已经挂载";
    case G_IO_ERROR_CLOSED: return "文件已关闭";
    case G_IO_ERROR_CANCELLED: return "操作已取消";
    case G_IO_ERROR_READ_ONLY: return "只读，不能写入";
    case G_IO_ERROR_CANT_CREATE_BACKUP: return "无法创建备份";
    case G_IO_ERROR_WRONG_ETAG: return "文件已被别处改动";
    case G_IO_ERROR_TIMED_OUT: return "操作超时";
    case G_IO_ERROR_BUSY: return "文件或设备正被占用";
    case G_IO_ERROR_WOULD_BLOCK: return "资源暂时不可用";
    case G_IO_ERROR_HOST_NOT_FOUND: return "找不到服务器";
    case G_IO_ERROR_TOO_MANY_OPEN_FILES: return "打开的文件太多";
    case G_IO_ERROR_ADDRESS_IN_USE: return "地址已被占用";
    case G_IO_ERROR_INVALID_DATA: return "数据无效";
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_CONNECTION_REFUSED: return "无法连接到服务器";
    case G_IO_ERROR_NETWORK_UNREACHABLE: return "网络不可用";
    case G_IO_ERROR_CONNECTION_CLOSED: return "连接已断开";  // also BROKEN_PIPE
    case G_IO_ERROR_NOT_CONNECTED: return "没有连接";
    case G_IO_ERROR_MESSAGE_TOO_LARGE: return "内容太大";
    default: return std::nullopt;
  }
}

// File errors reuse the I/O sentences through their GIO counterparts, so ACCES and PERM both read
// as the permission sentence.
std::optional<std::string> fileErrorText(int code) {
  switch (code) {
    case G_FILE_ERROR_EXIST: return ioErrorText(G_IO_ERROR_EXISTS);
    case G_FILE_ERROR_ISDIR: return ioErrorText(G_IO_ERROR_IS_DIRECTORY);
    case G_FILE_ERROR_ACCES:
    case G_FILE_ERROR_PERM: return ioErrorText(G_IO_ERROR_PERMISSION_DENIED);
    case G_FILE_ERROR_NAMETOOLONG: return ioErrorText(G_IO_ERROR_FILENAME_TOO_LONG);
    case G_FILE_ERROR_NOENT: return ioErrorText(G_IO_ERROR_NOT_FOUND);
    case G_FILE_ERROR_NOTDIR: return ioErrorText(G_IO_ERROR_NOT_DIRECTORY);
    case G_FILE_ERROR_ROFS: return ioErrorText(G_IO_ERROR_READ_ONLY);
    case G_FILE_ERROR_LOOP: return ioErrorText(G_IO_ERROR_TOO_MANY_LINKS);
    case G_FILE_ERROR_NOSPC: return ioErrorText(G_IO_ERROR_NO_SPACE);
    case G_FILE_ERROR_MFILE:
    case G_FILE_ERROR_NFILE: return ioErrorText(G_IO_ERROR_TOO_MANY_OPEN_FILES);
    case G_FILE_ERROR_INVAL: return ioErrorText(G_IO_ERROR_INVALID_ARGUMENT);
    case G_FILE_ERROR_TXTBSY: return ioErrorText(G_IO_ERROR_BUSY);
    case G_FILE_ERROR_IO: return "读写出错（磁盘或网络盘故障）";
    case G_FILE_ERROR_NOMEM: return "内存不足";
    default: return std::nullopt;
  }
}

}  // namespace

// Other errno values go through GIO's errno mapping: ENOENT becomes G_IO_ERROR_NOT_FOUND and its
// sentence.
std::string systemErrorText(int errnoValue) {
  // Those GIO folds into its generic code.
  switch (errnoValue) {
    case 0: return "没有错误";
    case EIO: return "读写出错（磁盘或网络盘故障）";
    case EXDEV: return "不能跨磁盘移动";
    case ENOMEM: return "内存不足";
#ifdef EDQUOT
    case EDQUOT: return "超出磁盘配额";
#endif
    default: break;
  }
  if (auto text = ioErrorText(g_io_error_from_errno(errnoValue))) return *text;
  // An errno that GIO folds to FAILED and the switch lacks, say 9999, reads "系统错误（代码 9999）".
  return "系统错误（代码 " + std::to_string(errnoValue) + "）";
}

// Only errno-based categories use the table; any other category shows its own message.
std::string systemErrorText(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return systemErrorText(ec.value());
  return ec.message();
}

// A null error, or one with no message, gives the unknown-error sentence. Codes the tables lack,
// and other domains, keep the GError's own message.
std::string systemErrorText(const GError* error) {
  if (!error) return "未知错误";
  std::optional<std::string> text;
  if (error->domain == G_IO_ERROR) text = ioErrorText(error->code);
  else if (error->domain == G_FILE_ERROR) text = fileErrorText(error->code);
  if (text) return *text;
  return error->message ? error->message : "未知错误";
}

namespace {

// The HTTP library's session errors (SoupSessionError; base has no libsoup, the
// values are checked against its header where it is used).
constexpr const char* kSoupSessionDomain = "soup-session-error-quark";
constexpr const char* kDBusDomain = "g-dbus-error-quark";

// Matched by number, since base has no libsoup header. The two unreadable cases share
// statusSentence's reply sentence.
std::optional<std::string> soupSessionText(int code) {
  switch (code) {
    case 0:  // PARSING
    case 1:  // ENCODING
      return kUnreadableReply;
    case 2:  // TOO_MANY_REDIRECTS
      return "服务器转向次数过多";
    case 3:  // TOO_MANY_RESTARTS
      return "请求被重复发送的次数过多";
    case 4:  // REDIRECT_NO_LOCATION
    case 5:  // REDIRECT_BAD_URI
      return "服务器的转向地址无效";
    default: return std::nullopt;
  }
}

// This table and resolverText answer every code, so a TLS or resolver error never reaches
// errorSentence's "失败" fallback.
std::optional<std::string> tlsText(int code) {
  switch (code) {
    case G_TLS_ERROR_BAD_CERTIFICATE: return "服务器的安全证书无效或不受信任";
    case G_TLS_ERROR_NOT_TLS: return "服务器不支持安全连接";
    case G_TLS_ERROR_CERTIFICATE_REQUIRED: return "服务器要求本机出示证书";
    case G_TLS_ERROR_EOF: return "安全连接被意外断开";
    default: return "无法建立安全连接";
  }
}

std::optional<std::string> resolverText(int code) {
  switch (code) {
    case G_RESOLVER_ERROR_TEMPORARY_FAILURE: return "暂时无法解析服务器地址，请检查网络";
    default: return "找不到服务器";
  }
}

std::optional<std::string> dbusText(int code) {
  switch (code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER: return "系统服务没有运行";
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT: return "系统服务没有响应";
    case G_DBUS_ERROR_ACCESS_DENIED:
    // D-Bus refusals reuse the I/O permission sentence.
    case G_DBUS_ERROR_AUTH_FAILED: return ioErrorText(G_IO_ERROR_PERMISSION_DENIED);
    case G_DBUS_ERROR_NO_MEMORY: return "内存不足";
    default: return std::nullopt;
  }
}

}  // namespace

// Domains arrive as quark names, so each is compared with g_quark_to_string of the library's
// quark.
std::string errorSentence(std::string_view domainView, int code, std::string_view doing) {
  const std::string domain(domainView);
  std::optional<std::string> text;
  if (domain == g_quark_to_string(G_IO_ERROR)) {
    // FAILED_HANDLED, which ioErrorText does not list, also reads as cancelled.
    if (code == G_IO_ERROR_FAILED_HANDLED) text = "操作已取消";
    else text = ioErrorText(code);
  } else if (domain == g_quark_to_string(G_FILE_ERROR)) {
    text = fileErrorText(code);
  } else if (domain == g_quark_to_string(G_RESOLVER_ERROR)) {
    text = resolverText(code);
  } else if (domain == g_quark_to_string(G_TLS_ERROR)) {
    text = tlsText(code);
  } else if (domain == kSoupSessionDomain) {
    text = soupSessionText(code);
  } else if (domain == kDBusDomain) {
    text = dbusText(code);
  }
  if (text) return *text;
  // With doing "连接卷宗盘", an unknown code gives "连接卷宗盘失败".
  return doing.empty() ? std::string("操作失败") : std::string(doing) + "失败";
}

bool isLibraryDomain(std::string_view domain) {
  constexpr std::string_view suffix = "-quark";
  // "g-io-error-quark" counts and "Http" does not; "-quark" alone does not either, since the name
  // must be longer than the suffix.
  return domain.size() > suffix.size() && domain.substr(domain.size() - suffix.size()) == suffix;
}

// A domain of ours, such as "Http", goes to describe unchanged.
std::string shownText(const AppError& error, std::string_view doing) {
  if (isLibraryDomain(error.domain)) return errorSentence(error.domain, error.code, doing);
  return describe(error);
}

std::string logDetail(const AppError& error) {
  // An empty domain prints as "-", so one with code 0 ends "[- 0]".
  return describe(error) + " [" + (error.domain.empty() ? std::string("-") : error.domain) + " " +
         std::to_string(error.code) + "]";
}

std::string logExcerpt(std::string_view body, std::size_t maxBytes) {
  const bool cut = body.size() > maxBytes;
  std::string_view head = body.substr(0, maxBytes);
  const char* end = nullptr;
  // A character cut in two at the end is left out; anything else invalid means binary.
  if (!g_utf8_validate(head.data(), static_cast<gssize>(head.size()), &end)) {
    // valid counts the bytes before the first invalid one.
    std::size_t valid = static_cast<std::size_t>(end - head.data());
    // Only a cut head can end in a split character, and that leftover is at most three bytes.
    // g_utf8_get_char_validated answers -2 only for an incomplete sequence. Example: with maxBytes
    // 240 and a three-byte character starting at byte 239, the head keeps one byte of it. valid is
    // 239, one byte is left, -2 comes back, and the head is trimmed to 239 bytes.
    if (!cut || head.size() - valid > 3 ||
        g_utf8_get_char_validated(end, static_cast<gssize>(head.size() - valid)) != static_cast<gunichar>(-2))
      return "<" + std::to_string(body.size()) + " 字节，不是文本>";
    head = head.substr(0, valid);
  }
  std::string out;
  // The extra three bytes hold the ellipsis, which is three bytes in UTF-8.
  out.reserve(head.size() + 3);
  // Only these three controls become spaces; every other byte is copied as it is.
  for (char c : head) out += c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
  if (cut) out += "…";
  return out;
}

}  // namespace quorvel::failure
