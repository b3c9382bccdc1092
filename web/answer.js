// SPDX-License-Identifier: GPL-2.0-or-later
//
// The key of a host's password, the same bytes a native guest derives
// (platform/net/auth.h), which the page's connection keys are bound to:
//
//   wormPasswordKey(password, salt) -> Promise<Uint8Array(32)>
//
// with the password a string (its UTF-8 bytes are the password, as the
// native side takes a word's bytes) and the host's salt a Uint8Array(16).
// The promise fails with a TypeError for anything else, and with an Error
// when the key cannot be made. wormPasswordKey.warm() -> Promise makes it
// ready before a host's key comes.
//
// The work is Argon2id over 64 MiB, with libsodium's interactive limits as
// libsodium itself gives them: libsodium's own JavaScript build
// (libsodium-sumo.js and libsodium-wrappers.js, from the npm registry,
// beside this file) in a worker, so that the page is still drawn and its
// connection still heard meanwhile; the worker goes as soon as no key is
// wanted of it, and its memory with it. The files are loaded at the first
// call. This same file is the worker's script.
'use strict';

(() => {
  const kSaltSize = 16;
  const kKeySize = 32;
  const kLibrary = ['libsodium-sumo.js', 'libsodium-wrappers.js'];

  // In the worker: libsodium, started at the first request, answers one
  // request at a time.
  if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
    let started = null;
    const start = async () => {
      importScripts(...kLibrary.map((name) => new URL(name, self.location.href).href));
      if (typeof self.sodium?.ready?.then !== 'function') {
        throw new Error('libsodium-wrappers.js did not start');
      }
      await self.sodium.ready;
    };
    self.onmessage = async ({data}) => {
      const {id, warm, password, salt} = data;
      try {
        started ??= start();
        await started;
        if (warm) {
          self.postMessage({id, warm});
          return;
        }
        const sodium = self.sodium;
        if (salt.length !== sodium.crypto_pwhash_SALTBYTES) throw new Error('a salt of a wrong size');
        const key = sodium.crypto_pwhash(kKeySize, password, salt,
                                         sodium.crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                         sodium.crypto_pwhash_MEMLIMIT_INTERACTIVE,
                                         sodium.crypto_pwhash_ALG_ARGON2ID13);
        if (!(key instanceof Uint8Array) || key.length !== kKeySize) {
          throw new Error('libsodium gave no key');
        }
        self.postMessage({id, key}, [key.buffer]);
      } catch (error) {
        self.postMessage({id, error: String(error?.message ?? error)});
      }
    };
    return;
  }

  // In the page.
  const script = document.currentScript?.src ?? new URL('answer.js', document.baseURI).href;

  let worker = null;
  let nextId = 0;
  const waiting = new Map();  // id -> {resolve, reject}

  const stop = (why) => {
    worker?.terminate();
    worker = null;
    for (const {reject} of waiting.values()) reject(new Error(why));
    waiting.clear();
  };

  const workerNow = () => {
    if (worker) return worker;
    worker = new Worker(script);
    worker.onmessage = ({data}) => {
      const asked = waiting.get(data.id);
      if (!asked) return;
      waiting.delete(data.id);
      if (data.error !== undefined) {
        asked.reject(new Error(`the password's key: ${data.error}`));
        // The worker goes (its library may not have loaded, or found no
        // memory), and what else waited on it with it: the next request
        // starts a fresh one, which loads the library again.
        stop('the password\'s key: its worker failed');
      } else {
        asked.resolve(data);
        // With nothing more to do the worker goes, and its memory (the
        // 64 MiB of the last key) with it; one made ready for a key stays
        // for it.
        if (waiting.size === 0 && !data.warm) stop('');
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      stop(`the password's key: ${event.message || 'its worker failed'}`);
    };
    return worker;
  };

  // One request of the worker; its Uint8Arrays are handed over.
  const ask = (request) => new Promise((resolve, reject) => {
    const id = nextId++;
    waiting.set(id, {resolve, reject});
    const handed = Object.values(request).filter((value) => value instanceof Uint8Array);
    workerNow().postMessage({id, ...request}, handed.map((bytes) => bytes.buffer));
  });

  // The key of the last password and salt: a page that asks again of the
  // same host (a join after a refusal, another knock at a crowded door)
  // has it at once. It is worth what the password is, which the page holds
  // anyway.
  let remembered = null;  // {password, salt, key}
  const sameBytes = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);

  globalThis.wormPasswordKey = async (password, salt) => {
    if (typeof password !== 'string') {
      throw new TypeError('wormPasswordKey: the password must be a string');
    }
    if (!(salt instanceof Uint8Array) || salt.length !== kSaltSize) {
      throw new TypeError(`wormPasswordKey: the salt must be a Uint8Array of ${kSaltSize} bytes`);
    }
    salt = salt.slice();
    if (remembered?.password === password && sameBytes(remembered.salt, salt)) {
      return remembered.key.slice();
    }
    // A copy goes to the worker (it is handed over, and gone from here).
    const {key} = await ask({password: new TextEncoder().encode(password), salt: salt.slice()});
    remembered = {password, salt, key};
    return key.slice();
  };

  // Makes the key ready to be made: the library loaded and started in the
  // worker, so that when a host's key comes only the work is left. For a
  // page that knows it will be asked (it has a password to give).
  globalThis.wormPasswordKey.warm = async () => {
    await ask({warm: true});
  };
})();
