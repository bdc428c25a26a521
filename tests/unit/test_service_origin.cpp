/*
 * Checks that a host or service address reduces to one form however it is written. canonicalHost
 * rewrites names, short, hex, octal and whole-number IPv4, bracketed IPv6 and Unicode names into
 * the form the engine writes, and returns nullopt for unusable ones. ServiceOrigin::parse builds
 * on that form, so contains, sameOrigin and mayShowInTab compare scheme, canonical host and port,
 * not the text. The free helpers and TabRules::foreignTopFrameRules are held to the same form.
 */
#include <gtest/gtest.h>

#include "base/ServiceOrigin.h"
#include "web/rules/TabRules.h"

using namespace quorvel;

// Hosts as the engine writes them once it has parsed an address.
TEST(CanonicalHost, WrittenAsTheEngineWritesIt) {
  // Worked cases: "127.1" lets its last part fill the remaining three bytes, giving 127.0.0.1.
  // "017700000001" is one octal number, 2130706433. A trailing dot is dropped from an address but
  // kept on a name. "1.2.3.4.example" stays a name because its last label is not numeric.
  const std::pair<const char*, const char*> cases[] = {
      {"Law.Example.COM", "law.example.com"},
      {"127.1", "127.0.0.1"},
      {"127.0.1", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"0x7f.1", "127.0.0.1"},
      {"0X7F.0.0.0x1", "127.0.0.1"},
      {"0177.0.0.01", "127.0.0.1"},
      {"017700000001", "127.0.0.1"},
      {"127.0.0.1.", "127.0.0.1"},
      {"[::1]", "::1"},
      {"::1", "::1"},
      {"[0:0:0:0:0:0:0:1]", "::1"},
      {"[FE80:0:0:0:1:0:0:1]", "fe80::1:0:0:1"},
      {"[2001:db8:0:0:1:0:0:1]", "2001:db8::1:0:0:1"},
      {"[1:0:2:0:3:0:4:5]", "1:0:2:0:3:0:4:5"},
      {"[::ffff:127.0.0.1]", "::ffff:7f00:1"},
      {"律所.cn", "xn--g4t33d.cn"},
      {"%E5%BE%8B%E6%89%80.cn", "xn--g4t33d.cn"},
      {"law_firm", "law_firm"},
      {"intranet_host.corp.", "intranet_host.corp."},
      {"1.2.3.4.example", "1.2.3.4.example"},
  };
  for (const auto& [written, canonical] : cases) {
    SCOPED_TRACE(written);
    auto host = canonicalHost(written);
    ASSERT_TRUE(host);
    EXPECT_EQ(*host, canonical);
  }
  // Refused: a part or whole above its byte or 32-bit range, a fifth numeric part, "09" (not
  // octal), an empty label, a zone id, a second "::", and a space, slash or at sign.
  for (const char* unusable : {"", "256.0.0.1", "1.2.3.4.5", "0x100000000", "4294967296", "09.1", "1..2",
                               "[fe80::1%eth0]", "[::1::2]", "a b", "a/b", "a@b"}) {
    EXPECT_EQ(canonicalHost(unusable), std::nullopt) << unusable;
  }
}

TEST(ServiceOriginTest, OneFormForEveryWayOfWritingTheServicesAddress) {
  // Only scheme, canonical host and port are kept; the path "/base/" does not narrow what contains
  // accepts.
  auto o = ServiceOrigin::parse("HTTP://127.1:8080/base/");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->toString(), "http://127.0.0.1:8080");
  EXPECT_TRUE(o->contains("http://127.0.0.1:8080/dashboard"));
  EXPECT_TRUE(o->contains("http://0x7f.0.0.1:8080/x"));
  EXPECT_FALSE(o->contains("http://127.0.0.1:8081/dashboard"));
  EXPECT_FALSE(o->contains("http://x.127.0.0.1:8080/"));  // an address has no subdomains
  EXPECT_FALSE(o->contains("https://127.0.0.1:8080/"));

  auto v6 = ServiceOrigin::parse("http://[0::1]:9000");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->toString(), "http://[::1]:9000");
  // hostInAddress restores the brackets an IPv6 host needs inside a URL.
  EXPECT_EQ(v6->hostInAddress(), "[::1]");
  EXPECT_TRUE(v6->isAddressLiteral());
  EXPECT_TRUE(v6->contains("http://[::1]:9000/dashboard"));
  EXPECT_FALSE(v6->contains("http://[::2]:9000/dashboard"));

  auto idn = ServiceOrigin::parse("https://律所.cn:443/");
  ASSERT_TRUE(idn);
  // 443 is the https default port, so toString leaves it out.
  EXPECT_EQ(idn->toString(), "https://xn--g4t33d.cn");
  EXPECT_TRUE(idn->contains("https://律所.cn/cases"));
  // A subdomain is another origin: it may show in a tab, with no privilege.
  EXPECT_FALSE(idn->contains("https://app.xn--g4t33d.cn/cases"));
  // A subdomain on the same scheme and port may show in a tab. sameOrigin still needs the exact
  // host, with case folded.
  EXPECT_TRUE(idn->mayShowInTab(*Url::parse("https://app.xn--g4t33d.cn/cases")));
  EXPECT_FALSE(idn->mayShowInTab(*Url::parse("https://app.xn--g4t33d.cn:8443/cases")));
  EXPECT_FALSE(idn->mayShowInTab(*Url::parse("https://xapp.xn--g4t33d.cn.evil/")));
  EXPECT_FALSE(idn->sameOrigin(*Url::parse("https://app.xn--g4t33d.cn/")));
  EXPECT_TRUE(idn->sameOrigin(*Url::parse("https://XN--G4T33D.cn:443/x")));

  // Helpers that take the home address go by the same form.
  EXPECT_TRUE(isServiceOrigin(*Url::parse("http://127.0.0.1:8080/x"), *Url::parse("http://127.1:8080")));
  EXPECT_FALSE(isServiceOrigin(*Url::parse("https://a.example.com/x"), *Url::parse("https://example.com")));
  EXPECT_TRUE(mayShowInServiceTab(*Url::parse("https://a.example.com/x"), *Url::parse("https://example.com")));
  // A lone "%" the engine keeps does not make the address another one.
  EXPECT_TRUE(isServiceOrigin(*Url::parse("http://127.0.0.1:8080/?q=%"), *Url::parse("http://127.1:8080")));
  EXPECT_FALSE(isServiceOrigin(*Url::parse("http://127.0.0.1:8081/?q=%"), *Url::parse("http://127.1:8080")));
  EXPECT_TRUE(isServiceHost("127.0.0.1", "127.1"));
  EXPECT_TRUE(sameOrigin(*Url::parse("http://[::1]:80/"), *Url::parse("http://[0:0::1]/")));

  for (const char* none : {"ftp://example.com", "http://256.1.1.1/", "about:blank", "http://[fe80::1%25eth0]/"})
    EXPECT_EQ(ServiceOrigin::parse(none), std::nullopt) << none;
}

// Every service address the settings take can be written as the engine's filter, which
// must match the address as the engine writes it.
TEST(ServiceOriginTest, TheFilterIsMadeForEveryAddressTheSettingsAccept) {
  for (const char* home : {"http://[::1]:8080", "http://127.1:8080", "https://律所.cn", "http://law_firm:8080",
                           "https://Law.Example.com"}) {
    SCOPED_TRACE(home);
    auto rules = TabRules::foreignTopFrameRules(*Url::parse(home));
    EXPECT_FALSE(rules.empty());
  }
  auto rules = TabRules::foreignTopFrameRules(*Url::parse("http://[::1]:8080"));
  // In the raw string each "\\" escapes a bracket or dot of the canonical host. The following
  // [/?#] keeps port 8080 from matching a longer port.
  EXPECT_NE(rules.find(R"(\\[::1\\]:8080[/?#])"), std::string::npos) << rules;
  rules = TabRules::foreignTopFrameRules(*Url::parse("http://127.1:8080"));
  EXPECT_NE(rules.find(R"(127\\.0\\.0\\.1:8080[/?#])"), std::string::npos) << rules;
}
