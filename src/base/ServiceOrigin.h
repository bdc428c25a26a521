#pragma once
// The service's origin in the one form every web rule is made from: the engine's
// filter, the bridge's check, the download and cookie rules. Hosts are compared as the
// engine writes them once it has parsed an address, so "127.1", "[0::1]" or "律所.cn"
// in the settings name the same pages the engine shows.
#include <optional>
#include <string>

#include "base/Url.h"

namespace quorvel {

// A host as a browser's address parser writes it: lower case; an international name in
// its ASCII form; an IPv4 address as four decimal numbers, however it was written
// ("127.1", "0x7f.0.0.1", "017700000001", "2130706433"); an IPv6 literal in its
// shortest form, without brackets. Nothing for a host no browser would load.
std::optional<std::string> canonicalHost(const std::string& host);

class ServiceOrigin {
 public:
  // Nothing unless the address is http(s) with a usable host.
  static std::optional<ServiceOrigin> of(const Url& home);
  static std::optional<ServiceOrigin> parse(const std::string& address);

  const std::string& scheme() const { return scheme_; }
  // Canonical (see canonicalHost), an IPv6 literal without brackets.
  const std::string& host() const { return host_; }
  // The port pages of the service are served on: 80/443 when none is written.
  int port() const { return port_; }
  bool hasDefaultPort() const;
  // An IP address: it has no subdomains.
  bool isAddressLiteral() const;
  // The host as an address writes it (an IPv6 literal in brackets).
  std::string hostInAddress() const;
  // "scheme://host[:port]" with the port only when it is not the scheme's default: the
  // form the engine gives every address of the service.
  std::string toString() const;

  // A page of the service: exactly this origin (scheme, canonical host, port). A
  // subdomain, and an address that does not parse, is another site. Every privilege
  // (bridge, page reads, account decisions, downloads into the case files, cookies, the
  // client's user agent) goes by this test alone.
  bool contains(const Url& url) const;
  bool contains(const std::string& address) const;
  bool sameOrigin(const Url& url) const { return contains(url); }
  // A page a link may show inside a tab, as an ordinary page without privilege: this
  // origin, or a subdomain of its host on the same scheme and port.
  bool mayShowInTab(const Url& url) const;
  // A host of the service (the host itself or a subdomain of a name), whatever the port.
  bool containsHost(const std::string& host) const;

  bool operator==(const ServiceOrigin&) const = default;

 private:
  std::string scheme_;
  std::string host_;
  int port_ = -1;
};

// The origin text of the service at `home` as its documents give it (location.origin);
// empty when the address names no service.
std::string serviceOriginText(const Url& home);

}  // namespace quorvel
