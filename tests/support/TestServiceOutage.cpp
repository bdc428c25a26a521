/*
 * Maps outage names to TestService::Outage values and back through a single table, builds the
 * reply each outage makes an endpoint give, and installs the control route that switches outages.
 * outageReply returns nothing where the normal reply should stand. The huge bodies are built once,
 * on first use, and every later request gets the same shared string. The control route checks
 * every given name before it changes anything, and only then applies "all" ahead of the
 * per-endpoint values.
 */
#include "TestServiceOutage.h"

#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <utility>

#include "TestPages.h"

namespace quorvel::test {
namespace {
using Outage = TestService::Outage;

// Both lookups below scan this one table and stop at the first match, so each name and each value
// should appear once; the array size is the entry count.
constexpr std::array<std::pair<Outage, const char*>, 9> kNames{{
    {Outage::none, "none"},
    {Outage::serverError, "500"},
    {Outage::forbidden, "403"},
    {Outage::malformed, "malformed"},
    {Outage::otherShape, "other-shape"},
    {Outage::hanging, "hang"},
    {Outage::hugeBody, "huge"},
    {Outage::hugeBodyHeld, "huge-held"},
    {Outage::hugeUserName, "huge-user"},
}};

// The answer of the control route: each endpoint's outage by its name, plus the count hangingCount
// reports.
std::string outageState(const TestService& service) {
  return nlohmann::json{{"badges", outageName(service.badgeOutage())},
                        {"deadlines", outageName(service.deadlinesOutage())},
                        {"held", service.hangingCount()}}
      .dump();
}
}  // namespace

// A linear scan; any name not in the table, including an empty one, gives nullopt, which the
// control route turns into a 400.
std::optional<TestService::Outage> outageNamed(const std::string& name) {
  for (const auto& [outage, text] : kNames)
    if (name == text) return outage;
  return std::nullopt;
}

// A value that is not in the table falls back to "none".
std::string outageName(TestService::Outage outage) {
  for (const auto& [o, text] : kNames)
    if (o == outage) return text;
  return "none";
}

// Built once on the first call and exactly kHugeBodyBytes long, so every request sees the same
// size.
const std::string& hugeNonJsonBody() {
  static const std::string body = [] {
    const std::string head =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>502 Bad Gateway</title></head>"
        "<body><h1>502 Bad Gateway</h1><pre>\n";
    const std::string tail = "</pre></body></html>\n";
    const std::string line =
        "upstream connect error or disconnect/reset before headers · 上游服务无响应，正在重试 "
        "e\xCC\x81\xCC\x82 \xF0\x9F\x91\xA9\xE2\x80\x8D\xE2\x9A\x96\xEF\xB8\x8F retry=";
    std::string out = head;
    out.reserve(kHugeBodyBytes);
    // Whole lines go in only while one more line, a counter of up to 15 digits with its newline
    // (the 16), and the tail still fit; the spaces that follow fill the gap, so head, lines,
    // padding and tail add up to the exact size.
    for (long n = 0; out.size() + line.size() + 16 + tail.size() < kHugeBodyBytes; ++n) out += line + std::to_string(n) + "\n";
    out.append(kHugeBodyBytes - tail.size() - out.size(), ' ');
    return out + tail;
  }();
  return body;
}

const std::string& hugeUserName() {
  static const std::string name = [] {
    // 张 · e with a combining acute accent · woman judge (a joined emoji sequence).
    const std::array<const char*, 3> parts{"\xE5\xBC\xA0", "e\xCC\x81",
                                           "\xF0\x9F\x91\xA9\xE2\x80\x8D\xE2\x9A\x96\xEF\xB8\x8F"};
    std::string out;
    // The three pieces take turns, so i counts user-perceived characters: 150,000 of them, 50,000
    // of each piece, and many more bytes than that.
    for (std::size_t i = 0; i < kHugeUserNameCharacters; ++i) out += parts[i % parts.size()];
    return out;
  }();
  return name;
}

std::optional<Reply> outageReply(TestService::Outage outage, bool badges) {
  switch (outage) {
    case Outage::none: return std::nullopt;
    case Outage::serverError: return Reply::html(pages::serverError(), 500);
    case Outage::forbidden: return Reply::html(pages::forbidden(), 403);
    // Each body stops in the middle of a value, so parsing it fails instead of yielding a shorter
    // document; badges and deadlines are cut in different places.
    case Outage::malformed:
      return Reply::json(badges ? R"({"overdue":2,"today":1,"soon":)"
                                : R"({"overdue":[{"content":"提交补充证据材料","date":"2026-02-27","days":-3,"cli)");
    case Outage::otherShape: return Reply::json(R"({"error":"服务暂时不可用，请稍后再试","code":503})");
    case Outage::hanging: {
      Reply r;
      r.hang = true;
      return r;
    }
    case Outage::hugeBody:
    case Outage::hugeBodyHeld: {
      // Shared, not copied: copying 20 MB on each request would stall the main loop
      // the client under test shares with this service.
      static const auto shared = std::make_shared<const std::string>(hugeNonJsonBody());
      // The html reply only supplies the content type; its bytes come from sharedBody. The held
      // variant also sets holdAfter to the 4 MB mark.
      Reply r = Reply::html({});
      r.sharedBody = shared;
      if (outage == Outage::hugeBodyHeld) r.holdAfter = kHugeBodyHeldAfter;
      return r;
    }
    case Outage::hugeUserName: {
      if (!badges) return std::nullopt;
      // The default badge counts with only "user" replaced, so apart from the name this is a
      // normal badge reply.
      static const auto shared = [] {
        nlohmann::json counts = nlohmann::json::parse(TestService::defaultBadgeJson());
        counts["user"] = hugeUserName();
        return std::make_shared<const std::string>(counts.dump());
      }();
      Reply r = Reply::json({});
      r.sharedBody = shared;
      return r;
    }
  }
  return std::nullopt;
}

void installOutageRoutes(TestService& service) {
  // The handler captures service by reference, so the service must outlive its routes. Any method
  // other than POST answers the current state.
  service.setRoute("/__test/outage", [&service](const RecordedRequest& r) {
    if (r.method != "POST") return Reply::json(outageState(service));
    std::optional<Outage> all, badges, deadlines;
    // Each form field is paired with the optional it fills; an unknown name returns 400 before any
    // outage has been switched.
    for (auto [field, target] : {std::pair{"all", &all}, {"badges", &badges}, {"deadlines", &deadlines}}) {
      auto value = r.formValue(field);
      if (!value) continue;
      *target = outageNamed(*value);
      if (!*target) return Reply::json(nlohmann::json{{"error", "unknown outage: " + *value}}.dump(), 400);
    }
    if (all) service.setOutage(*all);
    if (badges) service.setBadgeOutage(*badges);
    if (deadlines) service.setDeadlinesOutage(*deadlines);
    return Reply::json(outageState(service));
  });
}

}  // namespace quorvel::test
