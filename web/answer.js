// SPDX-License-Identifier: GPL-2.0-or-later
//
// The page's answer to a host that asks for a password, the same bytes a
// native guest sends (platform/net/auth.h):
//
//   wormAnswer(password, salt, challenge) -> Promise<Uint8Array(32)>
//
// with the password a string (its UTF-8 bytes are the password, as the
// native side takes a word's bytes), the host's salt a Uint8Array(16) and
// its challenge a Uint8Array(32). The promise fails with a TypeError for
// anything else, and with an Error when the answer cannot be made.
// wormAnswer.warm() -> Promise makes it ready before a challenge comes.
//
// The work is Argon2id over 64 MiB, most of a second, done by Go's x/crypto
// (answer.wasm, run by Go's wasm_exec.js) in a worker, so that the page is
// still drawn and its connection still heard meanwhile; the worker goes as
// soon as no answer is wanted of it, and its memory with it. Both files
// come from beside this one, at the first call: a page whose host wants no
// password never loads them. This same file is the worker's script.
'use strict';

(() => {
  const kSaltSize = 16;
  const kChallengeSize = 32;
  const kKeySize = 32;
  const kAnswerSize = 32;

  // In the worker: Go's program, started at the first request, answers one
  // request at a time: the key from the password and salt unless it is
  // given, then the answer under it.
  if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
    let started = null;
    const start = async (module) => {
      importScripts(new URL('wasm_exec.js', self.location.href).href);
      const go = new Go();
      const instance = await WebAssembly.instantiate(module, go.importObject);
      // Runs until the program waits for calls, having set its two.
      go.run(instance);
      if (typeof self.wormKeyGo !== 'function' || typeof self.wormAnswerGo !== 'function')
        throw new Error('answer.wasm did not start');
    };
    self.onmessage = async ({data}) => {
      const {id, module, warm, password, salt, challenge} = data;
      let {key} = data;
      try {
        started ??= start(module);
        await started;
        if (warm) {
          self.postMessage({id, warm});
          return;
        }
        key ??= self.wormKeyGo(password, salt);
        if (!(key instanceof Uint8Array) || key.length !== kKeySize) {
          throw new Error('answer.wasm gave no key');
        }
        const answer = self.wormAnswerGo(key, challenge);
        if (!(answer instanceof Uint8Array) || answer.length !== kAnswerSize) {
          throw new Error('answer.wasm gave no answer');
        }
        self.postMessage({id, key, answer}, [key.buffer, answer.buffer]);
      } catch (error) {
        self.postMessage({id, error: String(error?.message ?? error)});
      }
    };
    return;
  }

  // In the page.
  const script = document.currentScript?.src ?? new URL('answer.js', document.baseURI).href;
  const beside = (name) => new URL(name, script).href;

  // answer.wasm compiled once for every worker; fetched again after a
  // failure, so that a page that lost its host for a moment can try again.
  let compiled = null;
  const fetchAndCompile = async () => {
    const response = await fetch(beside('answer.wasm'));
    if (!response.ok) throw new Error(`answer.wasm: ${response.status} ${response.statusText}`);
    return WebAssembly.compile(await response.arrayBuffer());
  };
  const compile = () => {
    compiled ??= fetchAndCompile().catch((error) => {
      compiled = null;
      throw error;
    });
    return compiled;
  };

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
        asked.reject(new Error(`the password's answer: ${data.error}`));
        // The worker goes (its program may have ended, or found no
        // memory), and what else waited on it with it: the next request
        // starts a fresh one.
        stop('the password\'s answer: its worker failed');
      } else {
        asked.resolve(data);
        // With nothing more to do the worker goes, and its memory (the
        // 64 MiB of the last key) with it; one made ready for an answer
        // stays for it.
        if (waiting.size === 0 && !data.warm) stop('');
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      stop(`the password's answer: ${event.message || 'its worker failed'}`);
    };
    return worker;
  };

  const bytes = (value, size, what) => {
    if (!(value instanceof Uint8Array) || value.length !== size) {
      throw new TypeError(`wormAnswer: the ${what} must be a Uint8Array of ${size} bytes`);
    }
    return value.slice();
  };

  // One request of the worker; its Uint8Arrays are handed over.
  const ask = async (request) => {
    const module = await compile();
    return new Promise((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, {resolve, reject});
      const handed = Object.values(request).filter((value) => value instanceof Uint8Array);
      workerNow().postMessage({id, module, ...request}, handed.map((bytes) => bytes.buffer));
    });
  };

  // The key of the last password and salt: a page that asks again of the
  // same host (its first answer too late for a slow machine, a join after a
  // refusal) answers at once. It is worth what the password is, which the
  // page holds anyway.
  let remembered = null;  // {password, salt, key}
  const sameBytes = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);

  globalThis.wormAnswer = async (password, salt, challenge) => {
    if (typeof password !== 'string') {
      throw new TypeError('wormAnswer: the password must be a string');
    }
    salt = bytes(salt, kSaltSize, 'salt');
    challenge = bytes(challenge, kChallengeSize, 'challenge');
    const known = remembered?.password === password && sameBytes(remembered.salt, salt);
    // Copies go to the worker (they are handed over, and gone from here).
    const {key, answer} = await ask(known ? {key: remembered.key.slice(), challenge} : {
      password: new TextEncoder().encode(password),
      salt: salt.slice(),
      challenge,
    });
    remembered = {password, salt, key};
    return answer;
  };

  // Makes the answer ready without one: answer.wasm fetched and compiled,
  // the worker and Go started, so that when a host's challenge comes only
  // the key's work is left. For a page that knows it will be asked (it has
  // a password to give).
  globalThis.wormAnswer.warm = async () => {
    await ask({warm: true});
  };
})();
