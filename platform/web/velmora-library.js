// The page's side of the web platform layer (linked with --js-library): browser storage through
// the store worker, new tabs, notifications. The store functions run in the calling thread's own
// context (each thread has its own batch); the others on the page's main thread.
mergeInto(LibraryManager.library, {
  velmora_store_add: function (path, data, size) {
    var batch = (self.velmoraBatch = self.velmoraBatch || []);
    var name = UTF8ToString(path);
    if (size < 0) batch.push({ path: name, bytes: null });
    else batch.push({ path: name, bytes: new Uint8Array(wasmMemory.buffer).slice(data, data + size) });
  },
  // The batch goes over a broadcast channel to the page's store worker (page/store-worker.js), which
  // the page started before the game: a thread that then waits on the flag needs no event loop of
  // its own (a worker it started itself would not run while it waits).
  velmora_store_commit: function (flag) {
    var batch = self.velmoraBatch || [];
    self.velmoraBatch = [];
    try {
      if (!self.velmoraStoreChannel) self.velmoraStoreChannel = new BroadcastChannel('velmora-store');
      self.velmoraStoreChannel.postMessage({ files: batch, flag: flag });
    } catch (e) {
      err('velmora: the browser storage cannot be reached: ' + e);
      if (flag) {
        var flags = new Int32Array(wasmMemory.buffer);
        Atomics.store(flags, flag >> 2, 2);
        Atomics.notify(flags, flag >> 2);
      }
    }
  },
  velmora_open_url__proxy: 'sync',
  velmora_open_url: function (url) {
    return window.open(UTF8ToString(url), '_blank', 'noopener') ? 1 : 0;
  },
  velmora_notify_schedule__proxy: 'sync',
  velmora_notify_schedule: function (id, title, body, delayMs, repeatMs) {
    var n = { title: UTF8ToString(title), body: UTF8ToString(body) };
    var timers = (window.velmoraNotifyTimers = window.velmoraNotifyTimers || {});
    var show = function () {
      if (typeof Notification === 'undefined' || Notification.permission !== 'granted') return;
      var shown = new Notification(n.title, { body: n.body, icon: 'icon-192.png', tag: 'velmora-' + id });
      (window.velmoraNotifyShown = window.velmoraNotifyShown || []).push(shown);
      if (repeatMs > 0) timers[id] = setTimeout(show, repeatMs);
    };
    timers[id] = setTimeout(show, delayMs);
  },
  velmora_notify_cancel_all__proxy: 'sync',
  velmora_notify_cancel_all: function () {
    var timers = window.velmoraNotifyTimers || {};
    Object.keys(timers).forEach(function (k) { clearTimeout(timers[k]); });
    window.velmoraNotifyTimers = {};
  },
  velmora_notify_close_all__proxy: 'sync',
  velmora_notify_close_all: function () {
    (window.velmoraNotifyShown || []).forEach(function (n) { n.close(); });
    window.velmoraNotifyShown = [];
  },
  velmora_notify_ask__proxy: 'sync',
  velmora_notify_ask: function () {
    // Only under the player's gesture: a prompt the player did not ask for is never shown.
    var gesture = !navigator.userActivation || navigator.userActivation.isActive;
    if (gesture && typeof Notification !== 'undefined' && Notification.permission === 'default') Notification.requestPermission();
  },
  velmora_notify_permission__proxy: 'sync',
  velmora_notify_permission__deps: ['malloc'],
  velmora_notify_permission: function () {
    var p = typeof Notification === 'undefined' ? 'unsupported' : Notification.permission;
    var size = lengthBytesUTF8(p) + 1;
    var out = _malloc(size);
    stringToUTF8(p, out, size);
    return out;
  },
  velmora_closed: function () {
    var box = document.getElementById('loading');
    document.getElementById('status').textContent = 'Velmora has closed. Reload the page to play again.';
    document.getElementById('bar').style.display = 'none';
    box.style.display = 'flex';
  },
  // SDL's audio and timers call these from its own JavaScript (as Emscripten's SDL port links them).
  velmora_first_frame__deps: ['$autoResumeAudioContext', '$dynCall'],
  velmora_first_frame: function (scene) {
    if (window.velmora) window.velmora.onFrame(scene);
  },
});
