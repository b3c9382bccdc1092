// SPDX-License-Identifier: GPL-2.0-or-later
//
// Key-to-screen latency of the game in the web page, in headless chromium
// on 127.0.0.1, split as bench/window_latency.py splits the window's. For
// rounds of 1 to 4 worms a recording sets the worms up (window_bench.py's,
// the opening skipped) and the keyboard takes over as the round begins;
// this script then steers every worm in an outward square spiral with key
// presses through CDP (Input.dispatchKeyEvent), each at a random moment
// within a tick. A probe in the page (put there before the page's own
// scripts) notes when each keydown came (its event's timeStamp), every
// pixel each putImageData changes on the 640 x 480 canvas (read back before
// the put), and the time of each of the page's frames
// (requestAnimationFrame); the page's own log (?timing) gives each wait of
// the backend.
//
// For every key it finds the first pixel of that worm's colour off its
// straight line (the turn) and splits the time from the key:
//
//   game      from the key to the wait after the step that drew the turn
//             (the key waits for the tick that reads it: the game's rhythm)
//   canvas    from that wait to the putImageData that put the turn's pixel
//   frame     from that put to the frame that paints it: at once for a put
//             made in a frame's callback (requestAnimationFrame), painted
//             in that frame; for one made between frames, the next frame
//
// and prints the median, 95th and 99th percentile and worst of each, and of
// the total to the frame. The picture is at scale 1 (scaling=whole), so the
// canvas read back is the one shown. Reading back each put costs the page
// a little: the figures are for comparing the page with itself.
//
//   node bench/web_latency.mjs SITE [--worms 1,2,3,4] [--turns 24] [--runs 2]
//                                   [--json OUT.json]
import {execFileSync} from 'node:child_process';
import {mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

import {launch, serve} from '../tests/web/page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const kWaitBegin = 1;
const kStepMs = {1: 20, 2: 15, 3: 10, 4: 5};
const kFirstArm = 8, kArmGrowth = 4;

const args = process.argv.slice(2);
const site = args[0];
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const wormCounts = option('--worms', '1,2,3,4').split(',').map(Number);
const turns = Number(option('--turns', '24'));
const runs = Number(option('--runs', '2'));
const jsonOut = option('--json', null);

// window_latency.py's setup: window_bench.py's recording without its round.
function setup(worms) {
  return execFileSync('python3', ['-c',
    'import sys; sys.path.insert(0, sys.argv[1]); import window_latency; ' +
    'sys.stdout.write(window_latency.setup_recording(int(sys.argv[2])))',
    here, String(worms)], {encoding: 'utf8'});
}
function steeringKeys() {
  return JSON.parse(execFileSync('python3', ['-c',
    'import sys, json; sys.path.insert(0, sys.argv[1]); import window_bench; ' +
    'print(json.dumps([k[0] for k in window_bench.PLAYER_KEYS]))', here], {encoding: 'utf8'}));
}

// The probe, in the page before its scripts.
function probe() {
  const keys = [], pixels = [], frames = [];
  window.wormProbe = {keys, pixels, frames};
  // Whether a frame's callbacks are running: what they put is painted in
  // that frame; anything put between frames, in the next.
  let inFrame = false;
  const ask = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => ask((time) => {
    inFrame = true;
    try {
      callback(time);
    } finally {
      inFrame = false;
    }
  });
  window.addEventListener('keydown', (event) => keys.push([event.key, event.timeStamp]), true);
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function(image, x, y) {
    if (this.canvas.id === 'screen' && image.width * image.height <= 64 * 64) {
      const before = this.getImageData(x, y, image.width, image.height).data;
      const after = image.data;
      const now = performance.now();
      for (let i = 0; i < after.length; i += 4) {
        if (after[i] !== before[i] || after[i + 1] !== before[i + 1] ||
            after[i + 2] !== before[i + 2]) {
          const at = i / 4;
          pixels.push([now, x + (at % image.width), y + Math.floor(at / image.width),
                       (after[i] << 16) | (after[i + 1] << 8) | after[i + 2], inFrame]);
        }
      }
    }
    return put.apply(this, arguments);
  };
  const frame = (time) => {
    frames.push(time);
    ask(frame);
  };
  ask(frame);
}

function percentile(sorted, p) {
  if (!sorted.length) return NaN;
  const at = (sorted.length - 1) * p / 100;
  const low = Math.floor(at), high = Math.ceil(at);
  return sorted[low] + (sorted[high] - sorted[low]) * (at - low);
}
function stats(values) {
  if (!values.length) return null;
  const s = [...values].sort((a, b) => a - b);
  return {median: percentile(s, 50), p95: percentile(s, 95), p99: percentile(s, 99),
          max: s[s.length - 1], count: s.length};
}
const fmt = (s) => s === null ? '—' :
    [s.median, s.p95, s.p99, s.max].map((v) => v.toFixed(2).padStart(6)).join(' / ');

// The first value in ascending `list` at or after `t` (by `of`), or -1.
function firstAfter(list, t, of = (v) => v) {
  let low = 0, high = list.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (of(list[mid]) < t) low = mid + 1;
    else high = mid;
  }
  return low < list.length ? low : -1;
}

async function runOnce(context, url, worms, keyNames) {
  const page = await context.newPage();
  await page.addInitScript(probe);
  await page.goto(`${url}?replay=setup${worms}.keys&timing&opening=skip&scaling=whole`);
  await page.waitForSelector('body[data-state="running"]');
  const tickMs = kStepMs[worms] * worms;
  // Until the round has begun: a head of every worm drawn.
  const heads = new Map();  // colour -> [[time, x, y]]
  let seen = 0;
  const read = async () => {
    const pixels = await page.evaluate((from) => window.wormProbe.pixels.slice(from), seen);
    seen += pixels.length;
    return pixels;
  };
  const colours = [];
  const taken = new Map();  // colour -> steps since its last turn
  const made = new Map();
  const due = new Map();
  const end = Date.now() + 120000;
  let lastPixel = Date.now();
  for (;;) {
    // Nothing drawn for a second in the round: it is over, and the game
    // waits for a key.
    if (Date.now() > end || (colours.length === worms && Date.now() - lastPixel > 1000)) break;
    // A present that changes more than a few pixels a worm is a screen
    // being drawn (a text, the arena): the round begins after the last one.
    const groups = [];
    for (const pixel of await read()) {
      const group = groups[groups.length - 1];
      if (group && pixel[0] - group[0][0] < 1) group.push(pixel);
      else groups.push([pixel]);
    }
    const inRound = [];
    for (const group of groups) {
      if (group.length > 3 * worms) {
        // Once every worm has moved, a burst (a worm's death) is no new
        // screen.
        if (colours.length < worms) {
          inRound.length = 0;
          colours.length = 0;
          heads.clear();
        }
        continue;
      }
      inRound.push(...group);
    }
    if (inRound.length) lastPixel = Date.now();
    for (const [time, x, y, colour, painted] of inRound) {
      if (colour === 0) continue;
      if (!heads.has(colour)) {
        if (colours.length === worms) continue;
        colours.push(colour);
        heads.set(colour, []);
        taken.set(colour, 0);
        made.set(colour, 0);
      }
      heads.get(colour).push([time, x, y, painted]);
      taken.set(colour, taken.get(colour) + 1);
      const arm = kFirstArm + kArmGrowth * Math.floor(made.get(colour) / 2);
      if (!due.has(colour) && taken.get(colour) >= arm && made.get(colour) < turns &&
          colours.length === worms) {
        due.set(colour, Date.now() + Math.random() * tickMs);
      }
    }
    for (const [colour, when] of [...due]) {
      if (Date.now() < when) continue;
      await page.keyboard.press(keyNames[colours.indexOf(colour)]);
      due.delete(colour);
      taken.set(colour, 0);
      made.set(colour, made.get(colour) + 1);
    }
    if (colours.length === worms && colours.every((c) => made.get(c) >= turns) && !due.size) break;
    if ((await page.evaluate(() => document.body.dataset.state)) !== 'running') break;
    await new Promise((resolve) => setTimeout(resolve, 1));
  }
  await page.waitForTimeout(500);
  for (const [time, x, y, colour, painted] of await read()) {
    if (heads.has(colour)) heads.get(colour).push([time, x, y, painted]);
  }
  const {keys, frames, log} = await page.evaluate(() => ({
    keys: window.wormProbe.keys, frames: window.wormProbe.frames,
    log: Module.wormPage.log.filter((entry) => entry[0] === 1).map((entry) => entry[2]),
  }));
  await page.close();
  // The colour each steering key turns, in the order the worms first moved.
  const colourOf = new Map(keyNames.slice(0, worms).map((k, i) => [k, colours[i]]));
  const found = [];
  let missed = 0;
  for (const [key, sent] of keys) {
    const colour = colourOf.get(key);
    if (colour === undefined) continue;
    const steps = heads.get(colour) ?? [];
    let turn = null;
    for (let i = Math.max(2, firstAfter(steps, sent, (s) => s[0])); i >= 2 && i < steps.length; ++i) {
      if (steps[i][0] - sent > 400) break;
      const [, x, y] = steps[i], [, x1, y1] = steps[i - 1], [, x0, y0] = steps[i - 2];
      if (x - x1 !== x1 - x0 || y - y1 !== y1 - y0) {
        turn = {steps, i};
        break;
      }
    }
    if (turn === null) {
      ++missed;
      continue;
    }
    const put = turn.steps[turn.i][0];
    // The turn's step: of the steps of its worm put together with it, the
    // one that drew it, a tick apart from each other, the last one at the
    // wait the put came at.
    let later = 0;
    for (let j = turn.i + 1; j < turn.steps.length && turn.steps[j][0] - put < 1; ++j) ++later;
    const last = firstAfter(log, put + 1e-6) - 1;
    const at = last - later * worms;
    if (last < 0 || at < 0) {
      ++missed;
      continue;
    }
    const drawn = Math.min(log[at], put);
    const frame = firstAfter(frames, put);
    const shown = turn.steps[turn.i][3] ? put : frame >= 0 ? frames[frame] : NaN;
    found.push({game: drawn - sent, canvas: put - drawn, frame: shown - put, total: shown - sent});
  }
  return {found, missed};
}

const dir = mkdtempSync(join(tmpdir(), 'worm-latency-'));
const keyNames = steeringKeys();
for (const worms of wormCounts) writeFileSync(join(dir, `setup${worms}.keys`), setup(worms));
const server = await serve([site, dir]);
const browser = await launch();
const results = {};
try {
  for (const worms of wormCounts) {
    const all = [];
    let missed = 0;
    for (let run = 0; run < runs; ++run) {
      const once = await runOnce(browser.context, server.url, worms, keyNames);
      all.push(...once.found.filter((f) => Number.isFinite(f.total)));
      missed += once.missed;
    }
    results[worms] = {keys: all.length, missed};
    for (const part of ['game', 'canvas', 'frame', 'total']) {
      results[worms][part] = stats(all.map((f) => f[part]));
    }
  }
} finally {
  await browser.close();
  await server.close();
  rmSync(dir, {recursive: true, force: true});
}
console.log('key to screen in the page, ms (median / p95 / p99 / max), scale 1, headless chromium');
console.log('worms  keys  game                            canvas                          ' +
            'frame                           total');
for (const [worms, r] of Object.entries(results)) {
  console.log(`${String(worms).padStart(5)}  ${String(r.keys).padStart(4)}  ${fmt(r.game)}  ` +
              `${fmt(r.canvas)}  ${fmt(r.frame)}  ${fmt(r.total)}` +
              (r.missed ? `  (${r.missed} keys without a turn found)` : ''));
}
console.log('target: the game\'s floor (the window\'s game part) plus one display frame at most');
if (jsonOut) writeFileSync(jsonOut, JSON.stringify(results, null, 2));
