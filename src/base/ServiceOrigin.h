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

  // A page of the service: the same scheme and port, and the host itself or, for a
  // name, a subdomain of it.
  bool contains(const Url& url) const;
  bool contains(const std::string& address) const;
  // A host of the service (the host itself or a subdomain of a name), whatever the port.
  bool containsHost(const std::string& host) const;
  // Exactly this origin: subdomains are other origins.
  bool sameOrigin(const Url& url) const;

  bool operator==(const ServiceOrigin&) const = default;

 private:
  std::string scheme_;
  std::string host_;
  int port_ = -1;
};

}  // namespace quorvel
