#pragma once
// What the hidden page of an off-screen capture may do. It shows a third party's page
// the user never sees, so it gets the strictest rules: no files, no windows, no
// permissions, and navigation only to web pages.
#include <string>

namespace quorvel::CaptureRules {

// A navigation of the hidden page: http(s) pages, and the blank document a page given
// as text is shown in. Files, data, blobs and other programs' schemes are refused.
bool allowsNavigation(const std::string& url);

// A reply the engine would save as a file instead of showing it (a type it cannot
// show, or one sent as an attachment): never taken.
bool isDownload(bool mimeTypeShown, const std::string& contentDisposition);

}  // namespace quorvel::CaptureRules
