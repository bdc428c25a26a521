// A form of the page that posts to its own origin in a new window would reach the client
// as a new-window request, which carries neither the method nor the data: it is sent in
// this tab instead, whole.
(function () {
  try {
    if (window.top !== window || window.__quorvelFormTarget) return;
    window.__quorvelFormTarget = true;
    function sameOrigin(address) {
      try { return new URL(address, document.baseURI).origin === location.origin; } catch (e) { return false; }
    }
    function stays(form, submitter) {
      var by = function (name) { return submitter && submitter.hasAttribute(name); };
      var method = String(by('formmethod') ? submitter.formMethod : form.method).toLowerCase();
      if (method !== 'post') return;
      var owner = by('formtarget') ? submitter : form;
      var attribute = owner === form ? 'target' : 'formtarget';
      var target = owner.getAttribute(attribute);
      if (target === null && owner === form) {
        var base = document.querySelector('base[target]');
        target = base ? base.getAttribute('target') : '';
      }
      if (String(target || '').trim().toLowerCase() !== '_blank') return;
      if (!sameOrigin(by('formaction') ? submitter.formAction : form.action)) return;
      owner.setAttribute(attribute, '_self');
    }
    // The target is read after the submit event: setting it here is in time.
    window.addEventListener('submit', function (event) {
      if (event.target instanceof HTMLFormElement) stays(event.target, event.submitter || null);
    }, true);
    var submit = HTMLFormElement.prototype.submit;
    HTMLFormElement.prototype.submit = function () {
      stays(this, null);
      return submit.apply(this, arguments);
    };
  } catch (e) {}
})();
