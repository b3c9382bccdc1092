// SPDX-License-Identifier: GPL-2.0-or-later
//
// Times the game in the web page, in headless chromium on 127.0.0.1, as
// bench/window_bench.py times the window: for rounds of 1 to 4 worms (the
// same recordings, made by window_bench.py), the tick period against its
// nominal 20, 30, 30 and 20 ms, the opening against 15 400 ms, the time from
// navigation to the first frame, and the processor share of the whole
// browser (every process of it, from /proc) during play and while the game
// waits for a key. Nothing is asserted: the figures are printed against
// their targets (docs/performance.md).
//
//   node bench/web_bench.mjs SITE [--worms 1,2,3,4] [--key-wait 15] [--turns 14]
//                                 [--floor 5] [--timers] [--json OUT.json]
//                                 [--viewport 1280x720] [--query scaling=whole]
//
// The processor share is also given by kind of browser process (the
// renderer, which runs the page, the GPU process, which composites, and the
// browser itself). --timers plays in a page without Atomics.waitAsync, as in
// a browser where the page's sleeps are timers of whole milliseconds.
//
// --viewport sets the browser's window (1280 x 720 unless told: there the
// page draws its picture at the `fit` size), --query adds settings to the
// page's address.
//
// --floor S first measures, for S seconds each, the browser alone on an
// empty page and on a page with a still 640 x 480 canvas: what no change to
// the game can take away.
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

import {launch, serve} from '../tests/web/page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const kWaitBegin = 1, kWaitEnd = 2, kPoll = 3, kKeyWaitBegin = 4;
const kStepMs = {1: 20, 2: 15, 3: 10, 4: 5};
const kClockTick = 100;  // USER_HZ: /proc counts processor time in hundredths

const args = process.argv.slice(2);
const site = args[0];
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const wormCounts = option('--worms', '1,2,3,4').split(',').map(Number);
const keyWaitS = Number(option('--key-wait', '15'));
const timers = args.includes('--timers');
const turns = Number(option('--turns', '14'));
const jsonOut = option('--json', null);
const floorS = Number(option('--floor', '0'));
const [viewWidth, viewHeight] = option('--viewport', '1280x720').split('x').map(Number);
const query = option('--query', null);

// The recording of window_bench.py, so that both measure the same match.
function recording(worms) {
  return execFileSync('python3', ['-c',
    'import sys; sys.path.insert(0, sys.argv[1]); import window_bench; ' +
    'sys.stdout.write(window_bench.recording(int(sys.argv[2]), int(sys.argv[3])))',
    here, String(worms), String(turns)], {encoding: 'utf8'});
}

// What kind of browser process `pid` is: its --type (renderer, gpu-process,
// utility, zygote), or "browser" for the browser itself.
function processKind(pid) {
  try {
    const type = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/)
        .find((a) => a.startsWith('--type='));
    return type ? type.slice('--type='.length) : 'browser';
  } catch {
    return 'gone';
  }
}

// Processor time, in seconds, of every process descended from this one (the
// browser and all its helpers); `.kinds` has it by kind of process.
function browserCpuSeconds() {
  const parent = new Map(), ticks = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(name), Number(fields[1]));
      ticks.set(Number(name), Number(fields[11]) + Number(fields[12]));
    } catch {
      // gone meanwhile
    }
  }
  let total = 0;
  const kinds = {};
  for (const [pid, t] of ticks) {
    for (let p = parent.get(pid); p; p = parent.get(p)) {
      if (p === process.pid) {
        total += t;
        const kind = processKind(pid);
        kinds[kind] = (kinds[kind] ?? 0) + t / kClockTick;
        break;
      }
    }
  }
  return Object.assign(new Number(total / kClockTick), {kinds});
}

// The share of a processor each kind of process took between samples a and b.
function kindShares(a, b) {
  const seconds = (b.at - a.at) / 1000, out = {};
  for (const kind of new Set([...Object.keys(a.cpu.kinds), ...Object.keys(b.cpu.kinds)])) {
    out[kind] = ((b.cpu.kinds[kind] ?? 0) - (a.cpu.kinds[kind] ?? 0)) / seconds;
  }
  return out;
}

function percentile(values, p) {
  const v = [...values].sort((a, b) => a - b);
  if (!v.length) return null;
  const k = (v.length - 1) * p / 100, lo = Math.floor(k), hi = Math.min(lo + 1, v.length - 1);
  return v[lo] + (v[hi] - v[lo]) * (k - lo);
}

function stats(values) {
  if (!values.length) return null;
  return {n: values.length, median: percentile(values, 50), p99: percentile(values, 99),
          max: Math.max(...values), min: Math.min(...values)};
}

// The figures of one run from the page's log of backend calls.
function analyse(log, worms) {
  const waits = [];
  for (let i = 0; i < log.length; ++i) {
    if (log[i][0] === kWaitBegin) waits.push({index: i, ms: log[i][1], begin: log[i][2]});
    if (log[i][0] === kWaitEnd) waits[waits.length - 1].end = log[i][2];
  }
  const keyWait = log.findIndex((e) => e[0] === kKeyWaitBegin);
  const banner = waits.findIndex((w) => w.ms === 1000);
  const opening = waits.slice(0, banner);
  const steps = waits.filter((w, k) => k > banner && w.index < keyWait);
  const step = kStepMs[worms];
  if (steps.some((w) => w.ms !== step)) throw new Error('a wait in the round that is not a step');
  const ticks = [];
  for (let k = 0; k + worms <= steps.length; k += worms) {
    const first = steps[k].index;
    const before = k ? steps[k - 1].index : waits[banner].index;
    const polled = log.slice(before + 1, first).some((e) => e[0] === kPoll);
    ticks.push({end: steps[k + worms - 1].end, polled});
  }
  const periods = [], replay = [], keyboard = [];
  for (let k = 1; k < ticks.length; ++k) {
    const period = ticks[k].end - ticks[k - 1].end;
    periods.push(period);
    (ticks[k].polled ? keyboard : replay).push(period);
  }
  return {
    worms,
    nominal_tick_ms: step * worms,
    tick: stats(periods),
    tick_replay: stats(replay),
    tick_keyboard: stats(keyboard),
    opening_nominal_ms: opening.reduce((sum, w) => sum + w.ms, 0),
    opening_ms: opening[opening.length - 1].end - opening[0].begin,
    navigation_to_first_frame_ms: opening[0].begin,
    play: [steps[0].begin, steps[steps.length - 1].end],
    key_wait_begin: log[keyWait][2],
  };
}

// The browser's processor share on a page that does nothing.
async function floorShare(context, url) {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForTimeout(1000);
  const a = {at: Date.now(), cpu: browserCpuSeconds()};
  await page.waitForTimeout(floorS * 1000);
  const b = {at: Date.now(), cpu: browserCpuSeconds()};
  await page.close();
  const share = (b.cpu - a.cpu) / ((b.at - a.at) / 1000);
  console.log(`  by process: ${byProcess(kindShares(a, b))}`);
  return share;
}

const byProcess = (kinds) => Object.entries(kinds ?? {}).filter(([, v]) => v > 0)
    .map(([k, v]) => `${k} ${(100 * v).toFixed(2)}%`).join(', ');

async function runOnce(context, url, worms) {
  const page = await context.newPage();
  await page.setViewportSize({width: viewWidth, height: viewHeight});
  if (timers) {
    await page.addInitScript(() => {
      delete Atomics.waitAsync;
    });
  }
  await page.goto(`${url}?replay=worms${worms}.keys&timing${query ? `&${query}` : ''}`);
  const origin = await page.evaluate(() => performance.timeOrigin);
  // Processor time sampled all along, to be read between any two moments.
  const samples = [];
  const sample = () => samples.push({at: Date.now(), cpu: browserCpuSeconds()});
  sample();
  let keyWaitAt = null;
  for (;;) {
    await page.waitForTimeout(100);
    sample();
    if (keyWaitAt === null) {
      const began = await page.evaluate(() => {
        const e = Module.wormPage.log.find((x) => x[0] === 4);
        return e ? e[2] : null;
      });
      if (began !== null) keyWaitAt = Date.now();
    } else if (Date.now() - keyWaitAt >= keyWaitS * 1000) {
      break;
    }
  }
  const log = await page.evaluate(() => Module.wormPage.log);
  await page.close();
  const result = analyse(log, worms);
  const share = (from, to) => {
    const a = samples.find((s) => s.at >= from);
    const b = [...samples].reverse().find((s) => s.at <= to);
    return a && b && b.at > a.at ? {total: (b.cpu - a.cpu) / ((b.at - a.at) / 1000),
                                     kinds: kindShares(a, b)} : null;
  };
  const play = share(origin + result.play[0], origin + result.play[1]);
  const keyWait = share(origin + result.key_wait_begin + 200, Date.now());
  result.play_cpu = play?.total ?? null;
  result.play_cpu_by_process = play?.kinds;
  result.key_wait_cpu = keyWait?.total ?? null;
  result.key_wait_cpu_by_process = keyWait?.kinds;
  delete result.play;
  delete result.key_wait_begin;
  return result;
}

const fmt = (v, digits = 2) => (v === null || v === undefined ? '-' : v.toFixed(digits));

const work = mkdtempSync(join(tmpdir(), 'worm-web-bench-'));
const server = await serve([site, work]);
const browser = await launch();
const results = [];
const floors = {};
try {
  if (floorS > 0) {
    writeFileSync(join(work, 'still.html'), '<!doctype html><body style="background:#000">' +
                  '<canvas width="640" height="480"></canvas>');
    floors.empty_page_cpu = await floorShare(browser.context, 'about:blank');
    floors.still_canvas_cpu = await floorShare(browser.context, `${server.url}still.html`);
    console.log(`floor: empty page ${fmt(100 * floors.empty_page_cpu)}%, ` +
                `a still canvas ${fmt(100 * floors.still_canvas_cpu)}%`);
  }
  for (const worms of wormCounts) {
    writeFileSync(join(work, `worms${worms}.keys`), recording(worms));
    console.log(`== ${worms} worms`);
    results.push(await runOnce(browser.context, server.url, worms));
  }
} finally {
  await browser.close();
  await server.close();
  rmSync(work, {recursive: true, force: true});
}

console.log('\nworms  nominal  median   p99     max    (replay median/p99)  opening ms   ' +
            'first frame  play cpu  key-wait cpu');
for (const r of results) {
  console.log(`${String(r.worms).padEnd(7)}${String(r.nominal_tick_ms).padEnd(9)}` +
              `${fmt(r.tick.median).padEnd(9)}${fmt(r.tick.p99).padEnd(8)}${fmt(r.tick.max).padEnd(7)}` +
              `(${fmt(r.tick_replay?.median)} / ${fmt(r.tick_replay?.p99)})`.padEnd(22) +
              `${fmt(r.opening_ms, 1)} of ${r.opening_nominal_ms}`.padEnd(20) +
              `${fmt(r.navigation_to_first_frame_ms, 0)} ms`.padEnd(13) +
              `${fmt(100 * r.play_cpu)}%`.padEnd(10) + `${fmt(100 * r.key_wait_cpu)}%`);
}
console.log('\nby process (play; key wait):');
for (const r of results) {
  console.log(`${r.worms}: ${byProcess(r.play_cpu_by_process)}; ${byProcess(r.key_wait_cpu_by_process)}`);
}
console.log('\ntargets: median within 1% of nominal, p99 within 2 ms, the opening within 2% ' +
            'of 15 400 ms, below 1% of a processor while waiting for a key');
if (jsonOut) writeFileSync(jsonOut, JSON.stringify(floorS > 0 ? {floors, results} : results, null, 2) + '\n');
