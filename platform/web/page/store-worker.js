// Writes the game's files into IndexedDB ("velmora", store "files", the path as the key), one
// transaction per batch. The page starts it before the game and hands it the game's memory; the
// game's threads send their batches on the broadcast channel "velmora-store". A batch from a
// thread that waits carries a flag address: the flag becomes 1 once the transaction is complete,
// 2 if it failed.
'use strict';
let opened = null;
function database() {
  if (!opened) {
    opened = new Promise((resolve, reject) => {
      const request = indexedDB.open('velmora', 1);
      request.onupgradeneeded = () => request.result.createObjectStore('files');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  }
  return opened;
}
let memory = null;
function answer(message, value) {
  if (!message.flag || !memory) return;
  const flags = new Int32Array(memory.buffer);
  Atomics.store(flags, message.flag >> 2, value);
  Atomics.notify(flags, message.flag >> 2);
}
// Messages are written in the order they came.
let queue = Promise.resolve();
self.onmessage = (event) => { memory = event.data.memory; };
new BroadcastChannel('velmora-store').onmessage = (event) => {
  const message = event.data;
  queue = queue.then(async () => {
    try {
      const db = await database();
      await new Promise((resolve, reject) => {
        const tx = db.transaction('files', 'readwrite', { durability: 'strict' });
        const files = tx.objectStore('files');
        for (const f of message.files) {
          if (f.bytes) files.put(f.bytes, f.path);
          else files.delete(f.path);
        }
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
        tx.onabort = () => reject(tx.error);
      });
      answer(message, 1);
    } catch (e) {
      answer(message, 2);
    }
  });
};
