// SPDX-License-Identifier: GPL-2.0-or-later
//
// A recording in a link: the page's address, then #keys= and the
// recording's text deflated raw (RFC 1951) in base64url without padding
// (docs/web.md). The fragment never reaches the server; the browser's own
// DecompressionStream inflates it, and CompressionStream makes the page's
// own links.
'use strict';

var wormShare = (function() {
  // Chromium opens no longer address than 2 MiB; a payload that could not
  // have come in one is refused before it is looked at.
  var kMaxLink = 2 * 1024 * 1024;
  // What a payload may inflate to: far more than the keys of the longest
  // match ever played (a few bytes a key), far less than a page can hold.
  // A link that claims more is refused as soon as its text passes this.
  var kMaxText = 16 * 1024 * 1024;
  var kAlphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';

  function fromBase64Url(text) {
    if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) {
      throw new Error('the link\'s recording is not base64url');
    }
    var bytes = new Uint8Array(Math.floor(text.length * 3 / 4));
    var bits = 0, count = 0, at = 0;
    for (var i = 0; i < text.length; ++i) {
      bits = (bits << 6 | kAlphabet.indexOf(text[i])) & 0xffffff;
      count += 6;
      if (count >= 8) {
        count -= 8;
        bytes[at++] = bits >> count & 0xff;
      }
    }
    return bytes.subarray(0, at);
  }

  function toBase64Url(bytes) {
    var out = '';
    var i = 0;
    for (; i + 3 <= bytes.length; i += 3) {
      var v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
      out += kAlphabet[v >> 18 & 63] + kAlphabet[v >> 12 & 63] + kAlphabet[v >> 6 & 63] +
             kAlphabet[v & 63];
    }
    var left = bytes.length - i;
    if (left > 0) {
      var w = bytes[i] << 16 | (left > 1 ? bytes[i + 1] << 8 : 0);
      out += kAlphabet[w >> 18 & 63] + kAlphabet[w >> 12 & 63];
      if (left > 1) out += kAlphabet[w >> 6 & 63];
    }
    return out;
  }

  // Everything `stream` gives, read a piece at a time; past `most` bytes it
  // is cancelled and refused.
  async function readAll(stream, most) {
    var reader = stream.getReader();
    var pieces = [];
    var total = 0;
    for (;;) {
      var got = await reader.read();
      if (got.done) break;
      total += got.value.length;
      if (total > most) {
        reader.cancel().catch(function() {});
        throw new Error('the link\'s recording is larger than any match');
      }
      pieces.push(got.value);
    }
    var all = new Uint8Array(total);
    var at = 0;
    pieces.forEach(function(piece) {
      all.set(piece, at);
      at += piece.length;
    });
    return all;
  }

  async function through(bytes, transform, most) {
    var writer = transform.writable.getWriter();
    // Written meanwhile: the reading side takes what comes out as it comes.
    var written = writer.write(bytes).then(function() { return writer.close(); });
    written.catch(function() {});
    var out = await readAll(transform.readable, most);
    await written;
    return out;
  }

  // The recording a #keys= fragment holds, as the page plays any recording
  // ({name, blob}); null when `hash` holds none.
  async function recordingInLink(hash) {
    if (!hash.startsWith('#keys=')) return null;
    var payload = hash.slice('#keys='.length);
    if (payload.length > kMaxLink) throw new Error('the link is longer than any browser opens');
    var text;
    try {
      text = await through(fromBase64Url(payload), new DecompressionStream('deflate-raw'),
                           kMaxText);
    } catch (error) {
      if (/larger than any match|base64url/.test(error.message)) throw error;
      throw new Error('the link\'s recording is not raw deflate');
    }
    return {name: 'link.keys', blob: new Blob([text], {type: 'text/plain'})};
  }

  // A link to this page (`base`: its address without a fragment) that
  // replays the recording `bytes` (its text).
  async function linkTo(base, bytes) {
    var packed = await through(bytes, new CompressionStream('deflate-raw'), Infinity);
    return base + '#keys=' + toBase64Url(packed);
  }

  return {recordingInLink: recordingInLink, linkTo: linkTo, kMaxLink: kMaxLink};
})();

// The timeline of a replay playing in real time: the program tells where it
// stands (Module.onTimeline, a few times a second, null once the keyboard
// has taken over) and takes what the controls ask (worm_page_timeline_ask,
// in the order of platform/session/timeline.h's TimelineAsk). The keys do
// the same on the canvas: Space, the arrows, Page Up, Page Down, Home.
var wormTimeline = (function() {
  var kSeek = 8;

  function clock(ms) {
    var seconds = Math.floor(ms / 1000);
    return Math.floor(seconds / 60) + ':' + String(seconds % 60).padStart(2, '0');
  }

  function attach(module, root) {
    var slider = root.querySelector('#timeline-slider');
    var said = root.querySelector('#timeline-said');
    var hold = root.querySelector('#timeline-hold');
    var dragging = false;
    function ask(what, ms) {
      if (module._worm_page_timeline_ask) module._worm_page_timeline_ask(what, ms);
    }
    root.querySelectorAll('button[data-ask]').forEach(function(button) {
      button.addEventListener('click', function() {
        ask(Number(button.dataset.ask), 0);
        // The keyboard goes on being the game's (and the timeline's).
        button.blur();
      });
    });
    slider.addEventListener('input', function() { dragging = true; });
    slider.addEventListener('change', function() {
      dragging = false;
      ask(kSeek, Number(slider.value));
      slider.blur();
    });
    module.onTimeline = function(bar) {
      if (bar === null) {
        root.hidden = true;
        root.dataset.state = 'over';
        return;
      }
      root.hidden = false;
      root.dataset.state = 'playing';
      root.dataset.at = String(bar.at);
      root.dataset.held = bar.held ? 'yes' : 'no';
      slider.max = String(bar.length);
      if (!dragging) slider.value = String(bar.at);
      hold.textContent = bar.held ? 'Go on' : 'Hold';
      said.textContent = (bar.speed === 0.5 ? '\u00bd' : String(bar.speed)) + '\u00d7 ' +
                         clock(bar.at) + ' / ' + clock(bar.length);
    };
  }

  return {attach: attach};
})();
