// Called with this process's token: messages posted from the top document carry it,
// so the client can tell them from messages of frames (a frame has handler objects
// of its own and never sees the token). Each also carries the origin of the document
// that sent it, fixed when that document started, so a message is judged by its
// sender and not by whatever page the view shows when it arrives.
(function(token) {
  try {
    if (window.top !== window) return;
    var handlers = window.webkit && window.webkit.messageHandlers;
    var sample = handlers && (handlers.bridge || handlers.action || handlers.nav);
    if (!sample) return;
    var proto = Object.getPrototypeOf(sample);
    var post = proto.postMessage;
    var apply = Reflect.apply;
    var place = window.location;
    var origin = place.origin;
    // This document's own name: a reply goes only to the document that asked, never to
    // one that replaced it in the view.
    var bytes = new Uint32Array(4);
    window.crypto.getRandomValues(bytes);
    var documentId = Array.prototype.map.call(bytes, function(n) { return n.toString(16); }).join('-');
    Object.defineProperty(window, '__quorvelDocument', {
      value: documentId, writable: false, configurable: false, enumerable: false
    });
    Object.defineProperty(proto, 'postMessage', {
      value: function postMessage(message) {
        return apply(post, this, [{ quorvelSeal: token, origin: origin, href: place.href, document: documentId,
                                    message: message }]);
      },
      writable: false,
      configurable: false,
      enumerable: true
    });
  } catch (e) {}
})
