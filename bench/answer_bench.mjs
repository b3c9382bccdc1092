// SPDX-License-Identifier: GPL-2.0-or-later
//
// What the page's key of a host's password costs (web/answer.js, with
// libsodium's own JavaScript build): the size of libsodium-sumo.js and
// libsodium-wrappers.js (as they are, and as a server would send them
// compressed), and the time from wormPasswordKey's call to its key in
// headless chromium on 127.0.0.1, the first (the library fetched, compiled
// and started in the worker), each after it (a fresh worker), one asked
// again of the same host (the key kept), and one of a new host after
// wormPasswordKey.warm() (the worker and the library started). Also how
// long the page's own copy of the library takes to be ready for sealing.
// With AUTH_ANSWER (tests/auth_answer.cpp's program), libsodium's own time
// for the same derivation beside it. Nothing is asserted
// (docs/performance.md).
//
//   node bench/answer_bench.mjs SITE [AUTH_ANSWER] [--times 10]
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {gzipSync} from 'node:zlib';

import {launch, serve} from '../tests/web/page.mjs';

const args = process.argv.slice(2);
const timesAt = args.indexOf('--times');
const times = timesAt >= 0 ? Number(args.splice(timesAt, 2)[1]) : 10;
const [site, authAnswer] = args;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(0)} ms`;

let total = 0, zipped = 0;
for (const file of ['libsodium-sumo.js', 'libsodium-wrappers.js', 'answer.js']) {
  const bytes = readFileSync(join(site, file));
  const gz = gzipSync(bytes, {level: 9}).length;
  total += bytes.length;
  zipped += gz;
  console.log(`${file}: ${bytes.length} bytes, ${gz} gzipped`);
}
console.log(`in all: ${total} bytes, ${zipped} gzipped`);

// A page with nothing but answer.js, beside the site's files.
const blank = mkdtempSync(join(tmpdir(), 'worm-answer-bench-'));
writeFileSync(join(blank, 'blank.html'), '<!doctype html><script src="answer.js"></script>\n');
const server = await serve([site, blank]);
const browser = await launch();
try {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}blank.html`);
  // Each with a salt of its own, as for a host not met before; then one
  // with the last salt again, as a page asks again of the same host.
  const taken = await page.evaluate(async (times) => {
    const taken = [];
    for (let i = 0; i <= times; i++) {
      const salt = new Uint8Array(16).fill(Math.min(i, times - 1));
      const began = performance.now();
      await wormPasswordKey('open sesame', salt);
      taken.push(performance.now() - began);
    }
    // Made ready first, as a page that has a password to give is.
    await wormPasswordKey.warm();
    const began = performance.now();
    await wormPasswordKey('open sesame', new Uint8Array(16).fill(255));
    taken.push(performance.now() - began);
    return taken;
  }, times);
  const after = taken.slice(1, times);
  console.log(`chromium, the first key: ${ms(taken[0])}`);
  console.log(
      `chromium, ${after.length} after it: median ${ms(median(after))}, ` +
      `least ${ms(Math.min(...after))}, most ${ms(Math.max(...after))}`);
  console.log(`chromium, the same host again: ${ms(taken[times])}`);
  console.log(`chromium, made ready first (wormPasswordKey.warm), a new host: ${ms(taken[times + 1])}`);
  // The page's own copy, for sealing: loaded and ready, in a fresh page.
  const fresh = await browser.context.newPage();
  await fresh.goto(`${server.url}blank.html`);
  const ready = await fresh.evaluate(async () => {
    const began = performance.now();
    for (const name of ['libsodium-sumo.js', 'libsodium-wrappers.js']) {
      await new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = name;
        script.onload = resolve;
        script.onerror = reject;
        document.head.appendChild(script);
      });
    }
    await globalThis.sodium.ready;
    return performance.now() - began;
  });
  console.log(`chromium, the page's libsodium loaded and ready for sealing: ${ms(ready)}`);
} finally {
  await browser.close();
  await server.close();
  rmSync(blank, {recursive: true, force: true});
}

if (authAnswer) {
  const line =
      `${Buffer.from('open sesame').toString('hex')} ${'07'.repeat(16)}\n`;
  const taken = [];
  for (let i = 0; i < times; i++) {
    const began = performance.now();
    execFileSync(authAnswer, {input: line});
    taken.push(performance.now() - began);
  }
  console.log(
      `libsodium (a process each, its start included): median ${ms(median(taken))}, ` +
      `least ${ms(Math.min(...taken))}, most ${ms(Math.max(...taken))}`);
}
