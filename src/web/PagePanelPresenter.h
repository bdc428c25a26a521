#pragma once
// The page's own panels (alert, confirm, prompt, the file input) as the tab
// controller hands them on. The windowed presenter lives in ui/.
#include <webkit/webkit.h>

#include <string>

namespace quorvel {

class PagePanelPresenter {
 public:
  virtual ~PagePanelPresenter() = default;
  // `view` is the web view asking; the panel is modal to its window and titled `title`
  // (the client's name for the service's own page, the site's for another).
  virtual void showScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, const std::string& title) = 0;
  virtual void chooseFiles(WebKitWebView* view, WebKitFileChooserRequest* request) = 0;
};

// Shows nothing: an alert is acknowledged, a confirm answered "no", a prompt answered
// with its default text and a file input cancelled, at once (diagnostic runs and tests).
class QuietPagePanels : public PagePanelPresenter {
 public:
  void showScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, const std::string& title) override;
  void chooseFiles(WebKitWebView* view, WebKitFileChooserRequest* request) override;
};

}  // namespace quorvel
