#pragma once
// Every web view the client makes for a page that is not the service's (a courier's
// search page, hidden or shown for a person to check) is made here, under one set of
// rules: a network session of its own that keeps nothing and holds nothing of the
// workspace; no file of the page is ever saved; every permission is denied; no page
// dialog, chooser, print dialog or full screen; navigation only to web pages. A new window
// goes nowhere from a hidden page, and to the desktop's browser (or mail, phone
// program) from a shown one, when the person asked for it.
#include <functional>
#include <string>

#include "base/GObjectPtr.h"

typedef struct _WebKitWebView WebKitWebView;

namespace quorvel {

class Desktop;

namespace ForeignView {

enum class Kind {
  // Nobody sees it: beyond showing itself the page may do nothing.
  hidden,
  // A person reads it in a window of ours.
  shown,
};

struct Options {
  Kind kind = Kind::hidden;
  // The owner's log tag (a tags:: constant: it outlives every view).
  const char* logTag = "";
  // shown: where a new window the person opened goes (the browser).
  Desktop* desktop = nullptr;
  // shown: what the person should learn of a refusal, in Chinese (a download, a page
  // elsewhere they clicked). Called on the main loop while the view lives; the owner
  // guards it against its own going.
  std::function<void(const std::string&)> told;
};

// The user agent these pages see: an ordinary browser's, not the client's.
inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.0 Safari/605.1.15";

// A new view under the rules of `options.kind`; the caller owns its one reference.
GObjectPtr<WebKitWebView> create(Options options);

}  // namespace ForeignView
}  // namespace quorvel
