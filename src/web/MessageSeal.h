#pragma once
// Tells script messages of a tab's top document from those of its frames: the top
// document's handlers wrap every message with a token of this process, which no
// frame can read, and with the origin of the document that sent it, fixed when that
// document started (see resources/scripts/message-seal.js).
#include <webkit/webkit.h>

#include <optional>
#include <string>

#include "base/GObjectPtr.h"

namespace quorvel::MessageSeal {

// The page script that seals the top document's messages, the token passed in as a
// JSON literal.
std::string script();

// A message as the top document sealed it.
struct Sealed {
  GObjectPtr<JSCValue> message;
  // The sending document's origin ("null" for an opaque one) and its address when it sent.
  std::string origin;
  std::string address;
  // The sending document's own name (window.__quorvelDocument in it).
  std::string document;
};

// The message inside a body sealed with this process's token; nothing for any other
// body (a frame's message, or one from a view without the script).
std::optional<Sealed> open(JSCValue* body);

}  // namespace quorvel::MessageSeal
