// SPDX-License-Identifier: GPL-2.0-or-later
//
// The page's side of the web backend (platform/backends/web.cpp), linked in
// with --js-library. Every Module field the page and the backend share is
// here:
//
//   Module.canvas       the game's <canvas>, 640 x 480 (set by index.html)
//   Module.fitCanvas    the <canvas> the picture is drawn on at other sizes
//                       (set by index.html); the stage round both is the
//                       canvas's parent
//   Module.wormTiming   true when the page asked for the timing log
//   Module.onGameEnded  called as the program ends (set by index.html)
//   Module.pausedSign   what shows PAUSED over the picture (set by index.html)
//   Module.wormPage     the backend's own state, below (read by tests and
//                       bench/web_bench.mjs)
//   Module.askPassword(wrong)
//                       a promise of the password the player gives for a
//                       host that wants one (set by index.html)
//   Module.onGuest(news, text)
//                       how joining a host goes: joined, refused,
//                       unreachable, left or over, and in words (set by
//                       index.html)
//   Module.wormNet      the guest's connection to its host, below
//   Module.onAsking(what, player, binding, attack)
//                       what the game asks now (platform/backend.h's
//                       Asking: 0 nothing, 1 the count, 2 the mode, 3 the
//                       score, 4 a name, 5 a key, 6 choose the keys again),
//                       for the touch screen's fields (set by touch.js)
//   Module.wormTouch(press)
//                       a press of the touch screen's controls, set * 4 +
//                       control (set by the backend, called by touch.js)
//   Module.wormType(keys)
//                       keys typed in a field of the page, [{code, key}],
//                       for the game as keydowns; false when they went to
//                       end a pause instead (set by the backend, called by
//                       touch.js)
//   Module.wormCallString(name, strings)
//                       calls the program's function `name` with strings,
//                       for a string; unlike ccall, also while the game
//                       sleeps
mergeInto(LibraryManager.library, {
  $wormPage: {
    // Keydowns not yet taken by the game, oldest first.
    keys: [],
    // Presses of the touch screen's controls not yet taken, oldest first.
    touches: [],
    // Resolves the game's wait for a key, while it waits.
    wake: null,
    // The cell of shared memory sleeps wait on, null where there is none,
    // undefined until looked for.
    sleepCell: undefined,
    // The message port a timer sleep starts from, and what it wakes.
    channel: null,
    sleeper: null,
    // The canvases' 2D contexts, a Map made at the first picture.
    contexts: null,
    // Counts the stage's changes of size; its size is read when it changed.
    stageVersion: 0,
    // Whether the page has heard of a gamepad: until then none is read.
    padsSeen: false,
    // Whether the game is paused: by the pause key, or by the page losing
    // the player's eye with pause-on-focus-loss.
    paused: false,
    // Every call of the backend, [kind, ms, when], with Module.wormTiming.
    log: null,
  },
  $wormPage__deps: ['$wormCallString', '$wormNet'],
  $wormPage__postset: 'Module["wormPage"] = wormPage; ' +
                      'Module["wormNet"] = wormNet; ' +
                      'Module["wormCallString"] = wormCallString; ' +
                      'if (Module["wormTiming"]) wormPage.log = [];',

  // ccall would take the game's sleep, which has unwound the program's
  // stack, for its own call going asynchronous.
  $wormCallString: function(name, strings) {
    var stack = stackSave();
    try {
      var args = strings.map(function(text) {
        var size = lengthBytesUTF8(text) + 1;
        var at = stackAlloc(size);
        stringToUTF8(text, at, size);
        return at;
      });
      return UTF8ToString(Module['_' + name].apply(null, args));
    } finally {
      stackRestore(stack);
    }
  },

  // Keydowns wait in a queue until the game takes them.
  worm_page_listen__deps: ['$wormPage'],
  // `pauseCode` is the KeyboardEvent code of the pause key, empty for none;
  // with `pauseOnFocusLoss` the game pauses when the page loses the focus or
  // is hidden.
  worm_page_listen: function(pauseCode, pauseOnFocusLoss) {
    var pauseKey = UTF8ToString(pauseCode);
    function wake() {
      if (wormPage.wake) {
        var wake = wormPage.wake;
        wormPage.wake = null;
        wake();
      }
    }
    function setPaused(paused) {
      wormPage.paused = paused;
      if (Module.pausedSign) Module.pausedSign.hidden = !paused;
      wake();
    }
    if (pauseOnFocusLoss) {
      window.addEventListener('blur', function() { setPaused(true); });
      document.addEventListener('visibilitychange', function() {
        if (document.hidden) setPaused(true);
      });
    }
    // A new size of the stage is drawn at once, a key wait or not.
    function resized() {
      ++wormPage.stageVersion;
      wake();
    }
    window.addEventListener('resize', resized);
    document.addEventListener('fullscreenchange', resized);
    // A pad makes itself known by its first press; from then on the pads
    // are read, and a key wait looks at them too.
    window.addEventListener('gamepadconnected', function() {
      wormPage.padsSeen = true;
      wake();
    });
    // The touch screen's controls and fields (web/touch.js): presses and
    // typed answers go where keys go, and end a pause as keys do.
    Module.wormTouch = function(press) {
      if (wormPage.paused) {
        setPaused(false);
        return;
      }
      wormPage.touches.push(press);
      wake();
    };
    Module.wormType = function(keys) {
      if (wormPage.paused) {
        setPaused(false);
        return false;
      }
      keys.forEach(function(typed) {
        wormPage.keys.push({code: typed.code, key: typed.key, ctrl: false, alt: false,
                            repeat: false});
      });
      wake();
      return true;
    };
    window.addEventListener('keydown', function(event) {
      if (event.metaKey) return;
      var target = event.target;
      if (target && (target.tagName === 'INPUT' || target.tagName === 'BUTTON' ||
                     target.tagName === 'A' || target.tagName === 'SELECT')) return;
      event.preventDefault();
      // Alt+Enter switches full screen on and off, as in the window; the game
      // never sees it. What goes full screen is the black stage round the
      // canvas.
      if (event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
        if (!event.repeat) {
          if (document.fullscreenElement) document.exitFullscreen();
          else Module.canvas.parentElement.requestFullscreen();
        }
        return;
      }
      // As in the window: the pause key pauses, and the next key pressed,
      // the pause key too, goes on; the game sees neither, nor a held key's
      // repeats while paused.
      if (wormPage.paused) {
        if (!event.repeat) setPaused(false);
        return;
      }
      if (pauseKey !== '' && event.code === pauseKey) {
        if (!event.repeat) setPaused(true);
        return;
      }
      wormPage.keys.push({code: event.code, key: event.key, ctrl: event.ctrlKey,
                          alt: event.altKey || event.getModifierState('AltGraph'),
                          repeat: event.repeat});
      wake();
    });
  },

  // The oldest keydown not yet taken, its code and key put into the buffers;
  // its modifiers (1 Ctrl, 2 Alt; 4 when it is a held key's repeat), or -1
  // when none waits.
  worm_page_take_key__deps: ['$wormPage'],
  worm_page_take_key: function(code, codeSize, key, keySize) {
    var event = wormPage.keys.shift();
    if (!event) return -1;
    stringToUTF8(event.code, code, codeSize);
    stringToUTF8(event.key, key, keySize);
    return (event.ctrl ? 1 : 0) | (event.alt ? 2 : 0) | (event.repeat ? 4 : 0);
  },

  // Until the next keydown; the page's event loop runs meanwhile, and the
  // game takes no processor time.
  worm_page_await_key__deps: ['$wormPage'],
  worm_page_await_key: function() {
    return Asyncify.handleAsync(async function() {
      if (wormPage.keys.length > 0) return;
      await new Promise(function(resolve) { wormPage.wake = resolve; });
    });
  },

  // The oldest press of the touch screen's controls not yet taken, -1 for
  // none.
  worm_page_take_touch__deps: ['$wormPage'],
  worm_page_take_touch: function() {
    var press = wormPage.touches.shift();
    return press === undefined ? -1 : press;
  },

  worm_page_asking: function(what, player, binding, attack) {
    if (Module.onAsking) Module.onAsking(what, player, binding, attack !== 0);
  },

  worm_page_paused__deps: ['$wormPage'],
  worm_page_paused: function() {
    return wormPage.paused ? 1 : 0;
  },

  // Ends the pause from the program's side (a pad's press).
  worm_page_go_on__deps: ['$wormPage'],
  worm_page_go_on: function() {
    wormPage.paused = false;
    if (Module.pausedSign) Module.pausedSign.hidden = true;
  },

  // Whether the page's sleeps end close to when they were asked for, to a
  // fraction of a millisecond: they do where the browser can wait on a cell
  // of shared memory with a timeout (Atomics.waitAsync), which counts
  // fractions of milliseconds. Memory of one page that no other thread can
  // ever see, so no cross-origin isolation is needed. Elsewhere sleeps are
  // page timers, which count whole milliseconds.
  worm_page_sleeps_precisely__deps: ['$wormPage'],
  worm_page_sleeps_precisely: function() {
    if (wormPage.sleepCell === undefined) {
      wormPage.sleepCell = null;
      try {
        if (typeof Atomics.waitAsync === 'function') {
          var memory = new WebAssembly.Memory({initial: 1, maximum: 1, shared: true});
          var cell = new Int32Array(memory.buffer, 0, 1);
          if (Atomics.waitAsync(cell, 0, 0, 0).value === 'timed-out') wormPage.sleepCell = cell;
        }
      } catch (error) {
        // No shared memory here: timers it is.
      }
    }
    return wormPage.sleepCell ? 1 : 0;
  },

  // Sleeps `ms` milliseconds (fractions too) from now. Waiting on the shared
  // cell, which nothing ever wakes, the sleep ends on its timeout. With
  // timers, the timer is set from a fresh task, a message to the page itself,
  // not from the timer callback that woke the game last: the browser holds
  // timers set from timer callbacks five deep or more to at least 4 ms, and
  // the game runs on from timer callbacks all along. Unheld, the timer fires
  // within a fraction of a millisecond. It counts whole milliseconds, the
  // nearest: the sleep ends up to half a millisecond either side of `ms`, and
  // the caller asks for half a millisecond less than it needs and spins what
  // is left.
  worm_page_sleep__deps: ['$wormPage'],
  worm_page_sleep: function(ms) {
    return Asyncify.handleAsync(async function() {
      // A wait that times out at once does not give the page its turn, so
      // that sleep of nothing goes through a task (below) and lets keys in.
      if (wormPage.sleepCell && ms > 0) {
        var waiting = Atomics.waitAsync(wormPage.sleepCell, 0, 0, ms);
        if (waiting.async) {
          await waiting.value;
          return;
        }
      }
      var until = performance.now() + ms;
      if (!wormPage.channel) {
        wormPage.channel = new MessageChannel();
        wormPage.channel.port1.onmessage = function() {
          var sleeper = wormPage.sleeper;
          wormPage.sleeper = null;
          if (sleeper) sleeper();
        };
      }
      await new Promise(function(resolve) {
        wormPage.sleeper = function() {
          var left = Math.round(until - performance.now());
          if (left >= 1) setTimeout(resolve, left);
          else resolve();
        };
        wormPage.channel.port2.postMessage(0);
      });
    });
  },

  // Puts `width` x `height` RGBA pixels at `rgba`, row after row, on
  // `canvas` at (x, y).
  $wormPut__deps: ['$wormPage'],
  $wormPut: function(canvas, rgba, x, y, width, height) {
    // Desynchronized: the canvas goes to the screen without waiting for the
    // page's own frames, which in a browser drawing in software cost a
    // quarter of the processor during play (docs/performance.md).
    if (!wormPage.contexts) wormPage.contexts = new Map();
    var context = wormPage.contexts.get(canvas);
    if (!context) {
      context = canvas.getContext('2d', {alpha: false, desynchronized: true});
      wormPage.contexts.set(canvas, context);
    }
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    context.putImageData(new ImageData(pixels, width, height), x, y);
  },

  // The screen's pixels on the 640 x 480 canvas, and the fit picture's on
  // the other.
  worm_page_put__deps: ['$wormPut'],
  worm_page_put: function(rgba, x, y, width, height) {
    wormPut(Module.canvas, rgba, x, y, width, height);
  },
  worm_page_put_fit__deps: ['$wormPut'],
  worm_page_put_fit: function(rgba, x, y, width, height) {
    wormPut(Module.fitCanvas, rgba, x, y, width, height);
  },

  // The stage's size in pixels of the display and whether it is full
  // screen, into size[0..2]; the count of its changes.
  worm_page_stage__deps: ['$wormPage'],
  worm_page_stage: function(size) {
    if (wormPage.stageSize !== wormPage.stageVersion) {
      var stage = Module.canvas.parentElement;
      var ratio = window.devicePixelRatio || 1;
      // A phone's or a tablet's page is its whole screen (their pointer is
      // a finger): the picture is laid out as in full screen.
      var whole = document.fullscreenElement === stage ||
                  (window.matchMedia && matchMedia('(pointer: coarse)').matches);
      wormPage.stage = [Math.floor(stage.clientWidth * ratio),
                        Math.floor(stage.clientHeight * ratio), whole ? 1 : 0];
      wormPage.stageSize = wormPage.stageVersion;
    }
    HEAP32.set(wormPage.stage, size >> 2);
    return wormPage.stageVersion;
  },

  // Shows the picture `width` x `height` pixels of the display large: the
  // 640 x 480 canvas scaled by a whole number, or the other canvas at its
  // own size (`fit`), cleared.
  worm_page_layout__deps: ['$wormPage'],
  worm_page_layout: function(fit, width, height) {
    var ratio = window.devicePixelRatio || 1;
    var shown = fit ? Module.fitCanvas : Module.canvas;
    var hidden = fit ? Module.canvas : Module.fitCanvas;
    if (fit) {
      shown.width = width;
      shown.height = height;
    }
    shown.style.width = width / ratio + 'px';
    shown.style.height = height / ratio + 'px';
    shown.hidden = false;
    hidden.hidden = true;
    Module.canvas.dataset.fit = fit ? 'fit' : 'whole';
  },

  // The gamepads in the browser's standard layout, up to `most`, as 8
  // whole numbers each at `reports`: the pad's index, its buttons down (bit
  // i for button i), its sticks' four axes and its two triggers, each to
  // 32767 (and from -32768 for the sticks). How many there are.
  worm_page_pads__deps: ['$wormPage'],
  worm_page_pads: function(reports, most) {
    if (!wormPage.padsSeen || !navigator.getGamepads) return 0;
    var pads = navigator.getGamepads();
    var count = 0;
    var at = reports >> 2;
    function axis(value) {
      value = Math.max(-1, Math.min(1, Number(value) || 0));
      return value < 0 ? Math.round(value * 32768) : Math.round(value * 32767);
    }
    for (var i = 0; i < pads.length && count < most; ++i) {
      var pad = pads[i];
      if (!pad || !pad.connected || pad.mapping !== 'standard' || pad.index >= most) continue;
      var bits = 0;
      for (var b = 0; b < pad.buttons.length && b < 17; ++b) {
        if (pad.buttons[b].pressed) bits |= 1 << b;
      }
      var record = [pad.index, bits, axis(pad.axes[0]), axis(pad.axes[1]), axis(pad.axes[2]),
                    axis(pad.axes[3]), axis(pad.buttons[6] ? pad.buttons[6].value : 0),
                    axis(pad.buttons[7] ? pad.buttons[7].value : 0)];
      HEAP32.set(record, at + count * 8);
      ++count;
    }
    return count;
  },

  // What tells the pad at `index` apart: the browser's name for it.
  worm_page_pad_id: function(index, id, idSize) {
    var pad = navigator.getGamepads()[index];
    stringToUTF8(pad ? pad.id : '', id, idSize);
  },

  worm_page_set_state: function(state) {
    document.body.dataset.state = UTF8ToString(state);
  },

  // When each call of the backend began or ended, for scripts that time the
  // page (bench/web_bench.mjs); only when the page asked for it.
  worm_page_log__deps: ['$wormPage'],
  worm_page_log: function(kind, ms) {
    if (wormPage.log) wormPage.log.push([kind, ms, performance.now()]);
  },

  // The program is ending: the page says so.
  worm_page_ended: function() {
    if (Module.onGameEnded) Module.onGameEnded();
  },

  // A guest's WebSocket to its host (platform/net/guest_page.cpp), and what
  // it heard that the program has not yet taken: {kind: 1} opened, {kind: 2,
  // bytes} a binary frame, {kind: 3} closed.
  $wormNet: {
    socket: null,
    heard: [],
    // Resolves the program's wait for news from the host, while it waits.
    wake: null,
    // Bytes of frames heard.
    received: 0,
    // The loading of each script beside the page, once begun.
    scripts: {},
  },

  // Opens a WebSocket to `url`, forgetting any earlier one; 0 when the
  // browser will not even try.
  worm_page_net_open__deps: ['$wormNet'],
  worm_page_net_open: function(url) {
    if (wormNet.socket) wormNet.socket.close();
    wormNet.socket = null;
    wormNet.heard = [];
    var target = UTF8ToString(url);
    // A page over https may open no plain WebSocket: it joins over wss:// on
    // its own origin, where the TLS front before the host passes the
    // connection on to the host's /play (docs/hosting.md).
    if (location.protocol === 'https:') {
      var own = new URL('play', location.href);
      own.protocol = 'wss:';
      own.search = '';
      own.hash = '';
      target = own.href;
    }
    var socket;
    try {
      socket = new WebSocket(target);
    } catch (error) {
      err('worm: ' + error.message);
      return 0;
    }
    socket.binaryType = 'arraybuffer';
    wormNet.socket = socket;
    // More frames waiting than a host has any reason to send between two
    // looks of the program: no host, and no more of it is heard.
    var kMostWaiting = 4096;
    function hear(item) {
      if (wormNet.socket !== socket) return;
      if (wormNet.heard.length >= kMostWaiting) {
        wormNet.socket = null;
        socket.close();
        item = {kind: 3};
      }
      wormNet.heard.push(item);
      if (wormNet.wake) wormNet.wake();
    }
    socket.onopen = function() { hear({kind: 1}); };
    socket.onmessage = function(event) {
      // A text frame is no message of the game's: empty, it reads as none.
      var bytes = event.data instanceof ArrayBuffer ? new Uint8Array(event.data)
                                                    : new Uint8Array(0);
      wormNet.received += bytes.length;
      hear({kind: 2, bytes: bytes});
    };
    socket.onclose = function() { hear({kind: 3}); };
    return 1;
  },

  // The oldest thing heard and not yet taken, its kind (0: nothing); a
  // frame's bytes into `bytes`, up to `size` of them, its length at
  // `length`.
  worm_page_net_next__deps: ['$wormNet'],
  worm_page_net_next: function(bytes, size, length) {
    var item = wormNet.heard.shift();
    if (!item) return 0;
    if (item.kind === 2) {
      HEAP32[length >> 2] = item.bytes.length;
      HEAPU8.set(item.bytes.subarray(0, size), bytes);
    }
    return item.kind;
  },

  // Until the host is heard from, or `ms` milliseconds.
  worm_page_net_wait__deps: ['$wormNet'],
  worm_page_net_wait: function(ms) {
    return Asyncify.handleAsync(async function() {
      if (wormNet.heard.length > 0) return;
      await new Promise(function(resolve) {
        var timer = setTimeout(done, ms);
        function done() {
          clearTimeout(timer);
          wormNet.wake = null;
          resolve();
        }
        wormNet.wake = done;
      });
    });
  },

  worm_page_net_send__deps: ['$wormNet'],
  worm_page_net_send: function(bytes, size) {
    var socket = wormNet.socket;
    if (socket && socket.readyState === WebSocket.OPEN) {
      socket.send(HEAPU8.slice(bytes, bytes + size));
    }
  },

  // Closes the WebSocket once what was sent has gone, and hears it closed;
  // or, with `drop`, at once, hearing nothing more of it.
  worm_page_net_close__deps: ['$wormNet'],
  worm_page_net_close: function(drop) {
    var socket = wormNet.socket;
    if (!socket) return;
    if (drop) {
      wormNet.socket = null;
      wormNet.heard = [];
    }
    socket.close(1000);
  },

  worm_page_net_received__deps: ['$wormNet'],
  worm_page_net_received: function() {
    return wormNet.received;
  },

  // A script beside the page, loaded once: a promise of its having run,
  // tried afresh after a failure (the page may have lost its server only
  // for a moment).
  $wormScript__deps: ['$wormNet'],
  $wormScript: function(name) {
    var loads = wormNet.scripts;
    if (!loads[name]) {
      loads[name] = new Promise(function(resolve, reject) {
        var script = document.createElement('script');
        script.src = new URL(name, document.baseURI).href;
        script.onload = resolve;
        script.onerror = function() {
          script.remove();
          delete loads[name];
          reject(new Error(name + ' could not be loaded'));
        };
        document.head.appendChild(script);
      });
    }
    return loads[name];
  },

  // The key of the host's password, from answer.js beside the page (loaded
  // the first time it is needed): 32 bytes into `key`, and 1; 0 when there
  // is none.
  worm_page_password_key__deps: ['$wormScript'],
  worm_page_password_key: function(password, salt, key) {
    var text = UTF8ToString(password);
    var saltBytes = HEAPU8.slice(salt, salt + 16);
    return Asyncify.handleAsync(async function() {
      try {
        if (typeof globalThis.wormPasswordKey !== 'function') {
          await wormScript('answer.js');
          if (typeof globalThis.wormPasswordKey !== 'function') {
            throw new Error('answer.js does not define wormPasswordKey');
          }
        }
        var result = await globalThis.wormPasswordKey(text, saltBytes);
        if (!(result instanceof Uint8Array) || result.length !== 32) {
          throw new Error('wormPasswordKey gave no key of 32 bytes');
        }
        HEAPU8.set(result, key);
        result.fill(0);
        return 1;
      } catch (error) {
        err('worm: no key could be made from the password: ' + error.message);
        return 0;
      }
    });
  },

  // The connection's sealing (platform/net/crypto_page.cpp): libsodium's
  // own JavaScript build, beside the page, loaded at the first join. Once
  // it is ready its functions answer at once; each returns 1, or 0 when
  // libsodium refused.
  $wormSodium: {lib: null},
  worm_page_sodium_ready__deps: ['$wormSodium', '$wormScript'],
  worm_page_sodium_ready: function() {
    return Asyncify.handleAsync(async function() {
      if (wormSodium.lib) return 1;
      try {
        if (typeof globalThis.sodium !== 'object' || !globalThis.sodium.ready) {
          await wormScript('libsodium-sumo.js');
          await wormScript('libsodium-wrappers.js');
        }
        await globalThis.sodium.ready;
        wormSodium.lib = globalThis.sodium;
        return 1;
      } catch (error) {
        err('worm: libsodium could not be loaded: ' + error.message);
        return 0;
      }
    });
  },

  worm_page_sodium_random__deps: ['$wormSodium'],
  worm_page_sodium_random: function(bytes, size) {
    HEAPU8.set(wormSodium.lib.randombytes_buf(size), bytes);
    return 1;
  },

  worm_page_sodium_kx_keypair__deps: ['$wormSodium'],
  worm_page_sodium_kx_keypair: function(publicKey, secretKey) {
    var pair = wormSodium.lib.crypto_kx_keypair();
    HEAPU8.set(pair.publicKey, publicKey);
    HEAPU8.set(pair.privateKey, secretKey);
    pair.privateKey.fill(0);
    return 1;
  },

  // The session keys of the side that connected (`guest`) or of the one
  // connected to.
  worm_page_sodium_kx_session__deps: ['$wormSodium'],
  worm_page_sodium_kx_session: function(guest, publicKey, secretKey, other, receive, send) {
    var lib = wormSodium.lib;
    var mine = HEAPU8.slice(publicKey, publicKey + 32);
    var secret = HEAPU8.slice(secretKey, secretKey + 32);
    var theirs = HEAPU8.slice(other, other + 32);
    try {
      var keys = guest ? lib.crypto_kx_client_session_keys(mine, secret, theirs)
                       : lib.crypto_kx_server_session_keys(mine, secret, theirs);
      HEAPU8.set(keys.sharedRx, receive);
      HEAPU8.set(keys.sharedTx, send);
      keys.sharedRx.fill(0);
      keys.sharedTx.fill(0);
      return 1;
    } catch (error) {
      return 0;
    } finally {
      secret.fill(0);
    }
  },

  worm_page_sodium_hash__deps: ['$wormSodium'],
  worm_page_sodium_hash: function(data, size, key, keySize, hash) {
    var keyBytes = keySize > 0 ? HEAPU8.slice(key, key + keySize) : null;
    HEAPU8.set(wormSodium.lib.crypto_generichash(32, HEAPU8.slice(data, data + size), keyBytes),
               hash);
    if (keyBytes) keyBytes.fill(0);
    return 1;
  },

  worm_page_sodium_seal__deps: ['$wormSodium'],
  worm_page_sodium_seal: function(key, nonce, extra, extraSize, plain, size, out) {
    var keyBytes = HEAPU8.slice(key, key + 32);
    var sealed = wormSodium.lib.crypto_aead_chacha20poly1305_ietf_encrypt(
        HEAPU8.subarray(plain, plain + size), HEAPU8.slice(extra, extra + extraSize), null,
        HEAPU8.slice(nonce, nonce + 12), keyBytes);
    keyBytes.fill(0);
    HEAPU8.set(sealed, out);
    return 1;
  },

  worm_page_sodium_open__deps: ['$wormSodium'],
  worm_page_sodium_open: function(key, nonce, extra, extraSize, sealed, size, out) {
    var keyBytes = HEAPU8.slice(key, key + 32);
    try {
      var plain = wormSodium.lib.crypto_aead_chacha20poly1305_ietf_decrypt(
          null, HEAPU8.slice(sealed, sealed + size), HEAPU8.slice(extra, extra + extraSize),
          HEAPU8.slice(nonce, nonce + 12), keyBytes);
      HEAPU8.set(plain, out);
      return 1;
    } catch (error) {
      return 0;
    } finally {
      keyBytes.fill(0);
    }
  },

  // The password the player gives, into `password` (up to `size` bytes with
  // its end), and its length; -1 when the page asks nobody.
  worm_page_ask_password: function(wrong, password, size) {
    return Asyncify.handleAsync(async function() {
      if (!Module.askPassword) return -1;
      var text = await Module.askPassword(wrong !== 0);
      if (typeof text !== 'string') return -1;
      stringToUTF8(text, password, size);
      return Math.min(lengthBytesUTF8(text), size - 1);
    });
  },

  worm_page_guest: function(news, text) {
    if (Module.onGuest) Module.onGuest(UTF8ToString(news), UTF8ToString(text));
  },
});
