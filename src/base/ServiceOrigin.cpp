/*
 * Turns written hosts and addresses into one canonical form and compares service origins by it.
 * canonicalHost strips brackets and sends anything with a colon to the IPv6 path. Otherwise it
 * percent-decodes, converts international names to ASCII, lowers case, refuses forbidden bytes and
 * reads numeric hosts as IPv4. ServiceOrigin::of adds a lower-cased http(s) scheme and an
 * effective port, and every test canonicalizes the other side the same way before comparing
 * strings.
 */
#include "base/ServiceOrigin.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/GLibPtr.h"
#include "base/GObjectPtr.h"

namespace quorvel {
namespace {

// Clamp for parsed numbers: far above the largest value accepted (2^32 − 1), yet small enough that
// multiplying by 16 never overflows, so a long part stays too large and still fails.
constexpr std::uint64_t kNumberCap = std::uint64_t(1) << 40;

// The digit's value, or -1 when it is no digit or not below the radix: '9' in radix 8 and 'f' in
// radix 10 both give -1.
int digitValue(char c, int radix) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  return d < radix ? d : -1;
}

// One dot-separated part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal,
// as browsers read it. Values past 2^40 stay there: they fail all the same.
std::optional<std::uint64_t> ipv4Number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // "0x7f" reads as hexadecimal 127 and "017" as octal 15; a lone "0" stays decimal, and "0x" with
  // no digits reads as 0.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int d = digitValue(c, radix);
    if (d < 0) return std::nullopt;
    value = std::min(kNumberCap, value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d));
  }
  return value;
}

// Splits at every dot and keeps empty parts: "a..b." gives "a", "", "b", "", and "" gives one
// empty part, so back() always exists.
std::vector<std::string_view> dotParts(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// A host whose last label is a number is an IPv4 address or no host at all.
bool endsInNumber(std::string_view host) {
  auto parts = dotParts(host);
  // A trailing dot leaves an empty last part, which is dropped so "10.0.0.1." still counts as
  // numeric; a lone "." or an empty host does not.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && c >= '0' && c <= '9';
  return digits || ipv4Number(last).has_value();
}

std::optional<std::string> canonicalIPv4(std::string_view host) {
  auto parts = dotParts(host);
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4Number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last part fills the bytes the others left.
  if (numbers.back() >= (std::uint64_t(1) << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// Eight pieces in lower-case hexadecimal, the first longest run of two or more zero
// pieces written "::"; an embedded IPv4 address is written as pieces too.
std::optional<std::string> canonicalIPv6(const std::string& literal) {
  // A zone names an interface of this machine only.
  if (literal.find('%') != std::string::npos) return std::nullopt;
  GObjectPtr<GInetAddress> address = GObjectPtr<GInetAddress>::adopt(g_inet_address_new_from_string(literal.c_str()));
  if (!address || g_inet_address_get_family(address) != G_SOCKET_FAMILY_IPV6) return std::nullopt;
  const guint8* bytes = g_inet_address_to_bytes(address);
  unsigned pieces[8];
  for (int i = 0; i < 8; ++i) pieces[i] = (unsigned(bytes[2 * i]) << 8) | bytes[2 * i + 1];
  int runStart = -1, runLength = 0;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // Only runs of two or more zero pieces qualify, and the strict > keeps the first of equally
    // long runs; runStart stays -1 when there is none.
    if (j - i > runLength && j - i > 1) {
      runStart = i;
      runLength = j - i;
    }
    i = j;
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == runStart) {
      out += i == 0 ? "::" : ":";
      i += runLength - 1;
      continue;
    }
    std::string piece;
    // Builds the piece from its lowest hex digit up, without leading zeros; a zero piece still
    // gets one "0".
    for (unsigned v = pieces[i]; v > 0 || piece.empty(); v >>= 4) piece.insert(piece.begin(), hex[v & 15]);
    out += piece;
    if (i < 7) out += ':';
  }
  return out;
}

// Controls, space, DEL and the listed delimiters are refused; '%' is among them, so an escape
// still left after decoding fails.
bool isForbiddenHostByte(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return true;
  return std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

int defaultPort(const std::string& scheme) { return scheme == "https" ? 443 : scheme == "http" ? 80 : -1; }

}  // namespace

std::optional<std::string> canonicalHost(const std::string& written) {
  std::string host = written;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.find(':') != std::string::npos) return canonicalIPv6(host);
  // Decoding comes before the checks below, so a "%2F" that decodes to '/' is refused.
  host = percentDecode(host);
  if (host.empty() || !g_utf8_validate(host.c_str(), static_cast<gssize>(host.size()), nullptr)) return std::nullopt;
  if (g_hostname_is_non_ascii(host.c_str())) {
    GCharPtr ascii(g_hostname_to_ascii(host.c_str()));
    if (!ascii) return std::nullopt;
    host = ascii.get();
  }
  host = toLowerAscii(host);
  for (unsigned char c : host)
    if (isForbiddenHostByte(c)) return std::nullopt;
  // A host ending in a number must then parse as IPv4: "foo.1" yields nothing rather than staying
  // a name.
  if (endsInNumber(host)) return canonicalIPv4(host);
  return host;
}

std::optional<ServiceOrigin> ServiceOrigin::of(const Url& home) {
  ServiceOrigin o;
  o.scheme_ = toLowerAscii(home.scheme);
  if (o.scheme_ != "http" && o.scheme_ != "https") return std::nullopt;
  auto host = canonicalHost(home.host);
  if (!host) return std::nullopt;
  o.host_ = *host;
  o.port_ = home.port > 0 ? home.port : defaultPort(o.scheme_);
  return o;
}

std::optional<ServiceOrigin> ServiceOrigin::parse(const std::string& address) {
  auto url = Url::parse(address);
  return url ? of(*url) : std::nullopt;
}

bool ServiceOrigin::hasDefaultPort() const { return port_ == defaultPort(scheme_); }

bool ServiceOrigin::isAddressLiteral() const {
  return host_.find(':') != std::string::npos || endsInNumber(host_);
}

std::string ServiceOrigin::hostInAddress() const {
  return host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
}

std::string ServiceOrigin::toString() const {
  return scheme_ + "://" + hostInAddress() + (hasDefaultPort() ? "" : ":" + std::to_string(port_));
}

bool ServiceOrigin::containsHost(const std::string& written) const {
  auto host = canonicalHost(written);
  if (!host) return false;
  if (*host == host_) return true;
  if (isAddressLiteral()) return false;
  // A subdomain needs at least one character and a dot before the host: for "example.com",
  // "a.example.com" matches, but "badexample.com" and ".example.com" do not.
  return host->size() > host_.size() + 1 && host->compare(host->size() - host_.size(), host_.size(), host_) == 0 &&
         (*host)[host->size() - host_.size() - 1] == '.';
}

bool ServiceOrigin::contains(const Url& url) const {
  auto other = of(url);
  // The other URL is canonicalized the same way; a non-http(s) URL or an unusable host gives no
  // origin and so never matches.
  return other && *other == *this;
}

bool ServiceOrigin::contains(const std::string& address) const {
  auto url = Url::parse(address);
  return url && contains(*url);
}

bool ServiceOrigin::mayShowInTab(const Url& url) const {
  const std::string scheme = toLowerAscii(url.scheme);
  if (scheme != scheme_) return false;
  if ((url.port > 0 ? url.port : defaultPort(scheme)) != port_) return false;
  return containsHost(url.host);
}

std::string serviceOriginText(const Url& home) {
  auto origin = ServiceOrigin::of(home);
  return origin ? origin->toString() : std::string();
}

}  // namespace quorvel
