#pragma once
// What a page that is not the service's may do in the client's web views (see
// web/ForeignView.h): no files, no permissions, navigation only to web pages, and a
// new window only to the desktop's own programs.
#include <string>

namespace quorvel::CaptureRules {

// A navigation of the hidden page: http(s) pages, and the blank document a page given
// as text is shown in. Files, data, blobs and other programs' schemes are refused.
bool allowsNavigation(const std::string& url);

// A reply the engine would save as a file instead of showing it (a type it cannot
// show, or one sent as an attachment): never taken.
bool isDownload(bool mimeTypeShown, const std::string& contentDisposition);

// A new window a person opened from a shown page, handed to the desktop's programs by
// the tabs' opener rule for another site: a web page with a host, or mail, phone, text.
// Nothing else (files, data, blobs, scripts, the client's own links).
bool opensInBrowser(const std::string& url);

}  // namespace quorvel::CaptureRules
