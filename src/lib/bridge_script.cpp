// The page's side of the bridge, injected at document start into the app's own pages (the
// contract it implements is lib/bridge.md). Replies and events come back through __reply and
// __event; listeners stay in the page.
#include "lib/desktop.hpp"

namespace ostrel::lib {

const std::string_view kBridgeScript = R"js((() => {
  'use strict';
  if (location.protocol !== 'ostrel:' || location.host !== 'app' || window !== window.top) return;
  if (Object.prototype.hasOwnProperty.call(window, '__OSTREL__')) return;
  const channel = window.webkit.messageHandlers.ostrel;
  const pending = new Map();
  const listeners = new Map();
  // Ids differ from one page load to the next, so a late answer to a call of a page that has
  // since been reloaded cannot settle a new call.
  let nextCall = Date.now() * 1000 + Math.floor(Math.random() * 1000);
  let nextListener = 1;
  const parse = (text) => {
    try { return JSON.parse(text); } catch (_) { return null; }
  };
  const send = (message) => new Promise((resolve, reject) => {
    const id = nextCall++;
    pending.set(id, { resolve, reject });
    try {
      channel.postMessage(JSON.stringify({ id, ...message }));
    } catch (e) {
      pending.delete(id);
      reject(String(e));
    }
  });
  const invoke = (cmd, args) => send({ kind: 'invoke', cmd: String(cmd), args: args ?? {} });
  const bridge = Object.freeze({
    invoke,
    listen(event, handler) {
      const id = nextListener++;
      listeners.set(id, { event: String(event), handler });
      return Promise.resolve(id);
    },
    unlisten(id) { listeners.delete(id); },
    emit(event, payload) {
      return send({ kind: 'emit', event: String(event), payload: payload === undefined ? null : payload })
        .then(() => undefined);
    },
    // A file goes as the body of a POST to the app's own origin, as bytes: a script message
    // carries text only, and as text a large image costs more than its encoding.
    send(cmd, args, body) {
      const query = Object.entries(args ?? {})
        .map(([k, v]) => encodeURIComponent(k) + '=' + encodeURIComponent(String(v)))
        .join('&');
      const url = location.protocol + '//' + location.host + '/__ostrel/' + encodeURIComponent(String(cmd)) + '?' + query;
      // As an ArrayBuffer: WebKitGTK (2.50) ends the window's process on a request of the
      // app's scheme whose body is a Blob.
      return Promise.resolve(body instanceof Blob ? body.arrayBuffer() : body)
        .then((bytes) => fetch(url, { method: 'POST', body: bytes, cache: 'no-store' })).then(
        (r) => r.text().then((text) => {
          if (!r.ok) throw text || 'The file was refused (' + r.status + ')';
          return parse(text);
        }),
        (e) => { throw 'The file could not be sent: ' + String(e && e.message ? e.message : e); },
      );
    },
    __reply(id, ok, text) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      const value = parse(text);
      if (ok) call.resolve(value);
      else call.reject(typeof value === 'string' ? value : String(text));
    },
    __event(name, text) {
      const payload = parse(text);
      for (const { event, handler } of [...listeners.values()]) {
        if (event !== name) continue;
        try { handler(payload); } catch (e) { console.error(e); }
      }
    },
  });
  Object.defineProperty(window, '__OSTREL__', { value: bridge, enumerable: false, configurable: false, writable: false });

  // Web notifications become system notifications.
  class OstrelNotification extends EventTarget {
    constructor(title, options) {
      super();
      this.title = String(title);
      this.body = options && options.body !== undefined ? String(options.body) : '';
      invoke('notification_show', { title: this.title, body: this.body }).catch(() => {});
    }
    close() {}
    static get permission() { return 'granted'; }
    static requestPermission(callback) {
      const answer = invoke('notification_request', {});
      if (typeof callback === 'function') answer.then(callback);
      return answer;
    }
  }
  Object.defineProperty(window, 'Notification', { value: OstrelNotification, configurable: true, writable: true });

  // Links meant for a new window, or clicked with Ctrl or Shift, open in the desktop's handler.
  const openable = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0) return;
    const link = e.target instanceof Element ? e.target.closest('a[href]') : null;
    if (!link) return;
    const blank = link.target === '_blank' && !e.metaKey && !e.altKey;
    if (!blank && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try { url = new URL(link.href, location.href); } catch (_) { return; }
    if (!openable.includes(url.protocol)) return;
    e.preventDefault();
    invoke('open_url', { url: url.href }).catch((err) => console.error(err));
  });
})();
)js";

}  // namespace ostrel::lib
