/*
 * Holds the parts of an address as GLib's URI parser gives them and builds on them. parse and
 * resolve first escape lone percent signs, then parse with escapes kept and copy the GUri into a
 * Url. The percent helpers encode and decode parts, and the service tests at the end hand their
 * work to ServiceOrigin.
 */
#include "base/Url.h"

#include "base/ServiceOrigin.h"

#include <glib.h>

#include <cctype>

namespace quorvel {
namespace {
bool isUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// A "%" not followed by two hexadecimal digits written as "%25": the engine keeps such a
// "%" as it is and loads the address, so the rules must read it too.
std::string escapeLonePercents(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // "100%" becomes "100%25" and "%4" becomes "%254", while "%41" is kept.
    if (text[i] == '%' && !(i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                            std::isxdigit(static_cast<unsigned char>(text[i + 2]))))
      out += "25";
  }
  return out;
}

// Takes ownership of u and unrefs it after copying.
std::optional<Url> fromGUri(GUri* u) {
  if (!u) return std::nullopt;
  Url out;
  out.scheme = toLowerAscii(g_uri_get_scheme(u) ? g_uri_get_scheme(u) : "");
  if (const char* ui = g_uri_get_userinfo(u)) out.userinfo = ui;
  if (const char* h = g_uri_get_host(u)) out.host = h;
  out.port = g_uri_get_port(u);
  out.path = g_uri_get_path(u) ? g_uri_get_path(u) : "";
  if (const char* q = g_uri_get_query(u)) out.query = q;
  if (const char* f = g_uri_get_fragment(u)) out.fragment = f;
  g_uri_unref(u);
  return out;
}
}  // namespace

std::string toLowerAscii(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::optional<Url> Url::parse(const std::string& text) {
  if (text.empty()) return std::nullopt;
  GError* err = nullptr;
  const std::string escaped = escapeLonePercents(text);
  // Escapes are kept as written and the host is not taken for a DNS name, so host decoding and IDN
  // conversion are left to canonicalHost.
  GUri* u = g_uri_parse(escaped.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), &err);
  if (!u) {
    g_clear_error(&err);
    return std::nullopt;
  }
  return fromGUri(u);
}

std::string Url::toString() const {
  std::string s = scheme + ":";
  if (!host.empty() || scheme == "http" || scheme == "https" || scheme == "file") {
    s += "//";
    if (!userinfo.empty()) s += userinfo + "@";
    if (host.find(':') != std::string::npos) s += "[" + host + "]";
    else s += host;
    if (port > 0) s += ":" + std::to_string(port);
  }
  s += path;
  if (query) s += "?" + *query;
  if (fragment) s += "#" + *fragment;
  return s;
}

std::optional<Url> Url::resolve(const std::string& link) const {
  GError* err = nullptr;
  auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS);
  // The base is this Url written out and reparsed with the same flags as parse().
  GUri* base = g_uri_parse(toString().c_str(), flags, &err);
  if (!base) {
    g_clear_error(&err);
    return std::nullopt;
  }
  GUri* u = g_uri_parse_relative(base, escapeLonePercents(link).c_str(), flags, &err);
  g_uri_unref(base);
  if (!u) {
    g_clear_error(&err);
    return std::nullopt;
  }
  return fromGUri(u);
}

std::string Url::decodedPath() const { return percentDecode(path); }

std::optional<std::string> Url::queryItem(const std::string& name) const {
  if (!query) return std::nullopt;
  size_t start = 0;
  const std::string& q = *query;
  // The <= bound lets a trailing empty item be read, and start passes the end after the last item.
  // For "a=1&b=%20x", queryItem("b") gives " x". A key without '=' gives an empty string, the
  // first match wins, and '+' is not read as a space.
  while (start <= q.size()) {
    size_t end = q.find('&', start);
    if (end == std::string::npos) end = q.size();
    std::string item = q.substr(start, end - start);
    size_t eq = item.find('=');
    std::string key = percentDecode(item.substr(0, eq));
    if (key == name) return eq == std::string::npos ? std::string() : percentDecode(item.substr(eq + 1));
    start = end + 1;
  }
  return std::nullopt;
}

std::string percentEncode(const std::string& text, const std::string& allowedExtra) {
  return percentEncodeExcept(text, [&](unsigned char c) {
    // Bytes from 0x80 up are always escaped; allowedExtra only widens the ASCII set.
    return isUnreserved(c) || (c < 0x80 && allowedExtra.find(static_cast<char>(c)) != std::string::npos);
  });
}

std::string percentEncodeExcept(const std::string& text, const std::function<bool(unsigned char)>& keep) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string percentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is copied as is: "%zz" and a trailing "%4" stay.
    if (text[i] == '%' && i + 2 < text.size() + 0 && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Keeps '/' so a whole path can be encoded at once; encodeForQuery also keeps '?'.
std::string encodePathComponent(const std::string& path) { return percentEncode(path, "!$&'()*+,;=:@/"); }

std::string encodeForQuery(const std::string& text) { return percentEncode(text, "!$&'()*+,;=:@/?"); }

std::optional<Url> urlForServicePath(const Url& home, const std::string& pathAndQuery) {
  Url u = home;
  u.fragment.reset();
  // Only the first '?' splits. The query is taken as written while the path is encoded: "/a b?x=1"
  // gives path "/a%20b" and query "x=1".
  auto q = pathAndQuery.find('?');
  if (q != std::string::npos) {
    u.path = encodePathComponent(pathAndQuery.substr(0, q));
    u.query = pathAndQuery.substr(q + 1);
  } else {
    u.path = encodePathComponent(pathAndQuery);
  }
  // A path without a leading "/" cannot follow a host.
  if (!u.host.empty() && !u.path.empty() && u.path.front() != '/') return std::nullopt;
  // The result must also read back through parse().
  if (!Url::parse(u.toString())) return std::nullopt;
  return u;
}

bool isServiceHost(const std::string& host, const std::string& homeHost) {
  if (host.empty() || homeHost.empty()) return false;
  // Any scheme: only the host is asked about.
  auto home = ServiceOrigin::of(Url{"http", {}, homeHost, -1, {}, {}, {}});
  return home && home->containsHost(host);
}

bool isServiceOrigin(const Url& url, const Url& home) {
  auto origin = ServiceOrigin::of(home);
  return origin && origin->contains(url);
}

bool mayShowInServiceTab(const Url& url, const Url& home) {
  auto origin = ServiceOrigin::of(home);
  return origin && origin->mayShowInTab(url);
}

bool sameOrigin(const Url& a, const Url& b) {
  // Takes a's origin, so a non-http(s) a matches nothing, not even itself.
  auto origin = ServiceOrigin::of(a);
  return origin && origin->sameOrigin(b);
}

}  // namespace quorvel
