// SPDX-License-Identifier: GPL-2.0-or-later
//
// The page's side of the web backend (platform/backends/web.cpp), linked in
// with --js-library. Every Module field the page and the backend share is
// here:
//
//   Module.canvas       the game's <canvas>, 640 x 480 (set by index.html)
//   Module.wormTiming   true when the page asked for the timing log
//   Module.onGameEnded  called as the program ends (set by index.html)
//   Module.wormPage     the backend's own state, below (read by tests and
//                       bench/web_bench.mjs)
mergeInto(LibraryManager.library, {
  $wormPage: {
    // Keydowns not yet taken by the game, oldest first.
    keys: [],
    // Resolves the game's wait for a key, while it waits.
    wake: null,
    // The cell of shared memory sleeps wait on, null where there is none,
    // undefined until looked for.
    sleepCell: undefined,
    // The message port a timer sleep starts from, and what it wakes.
    channel: null,
    sleeper: null,
    // The canvas's 2D context.
    context: null,
    // Every call of the backend, [kind, ms, when], with Module.wormTiming.
    log: null,
  },
  $wormPage__postset: 'Module["wormPage"] = wormPage; ' +
                      'if (Module["wormTiming"]) wormPage.log = [];',

  // Keydowns wait in a queue until the game takes them.
  worm_page_listen__deps: ['$wormPage'],
  worm_page_listen: function() {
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
      wormPage.keys.push({code: event.code, key: event.key, ctrl: event.ctrlKey,
                          alt: event.altKey || event.getModifierState('AltGraph')});
      if (wormPage.wake) {
        var wake = wormPage.wake;
        wormPage.wake = null;
        wake();
      }
    });
  },

  // The oldest keydown not yet taken, its code and key put into the buffers;
  // its modifiers (1 Ctrl, 2 Alt), or -1 when none waits.
  worm_page_take_key__deps: ['$wormPage'],
  worm_page_take_key: function(code, codeSize, key, keySize) {
    var event = wormPage.keys.shift();
    if (!event) return -1;
    stringToUTF8(event.code, code, codeSize);
    stringToUTF8(event.key, key, keySize);
    return (event.ctrl ? 1 : 0) | (event.alt ? 2 : 0);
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

  // Puts `width` x `height` RGBA pixels at `rgba`, row after row, on the
  // canvas at (x, y).
  worm_page_put__deps: ['$wormPage'],
  worm_page_put: function(rgba, x, y, width, height) {
    // Desynchronized: the canvas goes to the screen without waiting for the
    // page's own frames, which in a browser drawing in software cost a
    // quarter of the processor during play (docs/performance.md).
    if (!wormPage.context) {
      wormPage.context = Module.canvas.getContext('2d', {alpha: false, desynchronized: true});
    }
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    wormPage.context.putImageData(new ImageData(pixels, width, height), x, y);
  },

  worm_page_set_state: function(state) {
    Module.canvas.dataset.state = UTF8ToString(state);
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
});
