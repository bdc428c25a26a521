/*
 * Creates one random token per process, passes it into the seal page script, and accepts a script
 * message body only when its seal field equals that token; it then takes out the message, the
 * sender's origin, its address and the document name.
 */
#include "web/MessageSeal.h"

#include <nlohmann/json.hpp>

#include <random>

#include "base/GLibPtr.h"
#include "web/PageScripts.h"

namespace quorvel::MessageSeal {
namespace {
// Built once, on first use: eight draws, each written as eight hex digits (lowest nibble first),
// give one 64-character token that lasts as long as the process.
const std::string& token() {
  static const std::string t = [] {
    std::random_device random;  // the kernel's random source
    std::string out;
    static const char* hex = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
      unsigned v = random();
      for (int k = 0; k < 8; ++k, v >>= 4) out += hex[v & 15];
    }
    return out;
  }();
  return t;
}
}  // namespace

std::string script() {
  const std::string& body = PageScripts::resource("message-seal.js");
  if (body.empty()) return {};
  // The resource is called with the token as its one argument, so it must evaluate to a function.
  return body + "(" + nlohmann::json(token()).dump() + ");";
}

namespace {
std::optional<std::string> textProperty(JSCValue* object, const char* name) {
  auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value)) return std::nullopt;
  GCharPtr text(jsc_value_to_string(value));
  return std::string(text ? text.get() : "");
}
}  // namespace

std::optional<Sealed> open(JSCValue* body) {
  if (!body || !jsc_value_is_object(body) || jsc_value_is_array(body)) return std::nullopt;
  // A missing or non-string seal gives nothing, which never equals the token, so such a body is
  // refused.
  if (textProperty(body, "quorvelSeal") != token()) return std::nullopt;
  Sealed sealed;
  sealed.message = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(body, "message"));
  sealed.origin = textProperty(body, "origin").value_or("null");
  sealed.address = textProperty(body, "href").value_or("");
  sealed.document = textProperty(body, "document").value_or("");
  return sealed;
}

}  // namespace quorvel::MessageSeal
