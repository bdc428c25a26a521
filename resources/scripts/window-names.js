// The engine's new-window request carries no window name, and the client makes no second
// view that could bear one: each window.open of the top document first says which name
// it asked for (none for a new window), so a name used again reaches the tab it opened.
// The client heeds this only from the service's own document.
(function () {
  try {
    if (window.top !== window || window.__quorvelWindowNames) return;
    window.__quorvelWindowNames = true;
    var handlers = window.webkit && window.webkit.messageHandlers;
    var handler = handlers && handlers.nav;
    if (!handler) return;
    var post = handler.postMessage;
    var open = window.open;
    var apply = Reflect.apply;
    var unnamed = ['', '_blank', '_self', '_parent', '_top'];
    window.open = function open_(url, target) {
      try {
        var name = target === undefined || target === null ? '' : String(target);
        if (unnamed.indexOf(name.toLowerCase()) >= 0) name = '';
        var address = url === undefined || url === null || url === '' ? 'about:blank'
                                                                       : new URL(String(url), document.baseURI).href;
        apply(post, handler, [{ windowName: name, url: address }]);
      } catch (e) {}
      return apply(open, window, arguments);
    };
  } catch (e) {}
})();
