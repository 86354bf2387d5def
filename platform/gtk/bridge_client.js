// Sets up window.lumbrake.api in a page whose window has a bridge object. Every call returns a
// Promise that the host settles with the operation's result, or rejects with an Error carrying the
// host's message. The event "lumbrakeready" tells the page that it can call.
// A call goes to the host as "<id>:<JSON of {op, args}>": the id stands outside the JSON so that the
// host can reject a call whose JSON it cannot read.
(function () {
  'use strict';
  if (window.lumbrake) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.lumbrake;
  if (!channel) return;

  var pending = new Map();
  var nextId = 1;

  function call(operation, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var message;
      try {
        message = id + ':' + JSON.stringify({ op: operation, args: args });
      } catch (error) {
        reject(new Error('the arguments cannot be sent: ' + error.message));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        channel.postMessage(message);
      } catch (error) {
        pending.delete(id);
        reject(error instanceof Error ? error : new Error(String(error)));
      }
    });
  }

  Object.defineProperty(window, '__lumbrakeSettle', {
    value: function (id, ok, text) {
      var entry = pending.get(id);
      if (!entry) return;
      pending.delete(id);
      var value;
      try {
        value = JSON.parse(text);
      } catch (error) {
        entry.reject(new Error('the host answered with text that is not JSON'));
        return;
      }
      if (ok) entry.resolve(value);
      else entry.reject(new Error(String(value)));
    },
    writable: false,
    configurable: false
  });

  var api = new Proxy({}, {
    get: function (target, name) {
      // Not a thenable, and no operations under symbol names.
      if (typeof name !== 'string' || name === 'then') return undefined;
      return function () {
        return call(name, Array.prototype.slice.call(arguments));
      };
    }
  });

  var bridge = { api: api, ready: false };
  Object.defineProperty(window, 'lumbrake', { value: bridge, writable: false, configurable: false });

  function announce() {
    bridge.ready = true;
    window.dispatchEvent(new Event('lumbrakeready'));
  }
  // The page's own script has run by the time its document is parsed, so its listener is there.
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', announce);
  } else {
    setTimeout(announce, 0);
  }
})();
