// SPDX-License-Identifier: GPL-2.0-or-later
//
// What the page's answer to a host's password costs (web/answer.js): the
// size of answer.wasm (as it is, and as a server would send it compressed),
// and the time from wormAnswer's call to its answer in headless chromium on
// 127.0.0.1, the first (answer.wasm fetched and compiled, the worker and Go
// started), each after it (a fresh worker, the module kept), and one asked
// again of the same host (the key kept, only the keyed hash made), and one
// of a new host after wormAnswer.warm() (the worker and Go started). With
// AUTH_ANSWER (tests/auth_answer.cpp's program), libsodium's own time for
// the same derivation beside it. Nothing is asserted (docs/performance.md).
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

const wasm = readFileSync(join(site, 'answer.wasm'));
console.log(`answer.wasm: ${wasm.length} bytes, ${gzipSync(wasm, {level: 9}).length} gzipped`);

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
    const challenge = new Uint8Array(32).fill(9);
    const taken = [];
    for (let i = 0; i <= times; i++) {
      const salt = new Uint8Array(16).fill(Math.min(i, times - 1));
      const began = performance.now();
      await wormAnswer('open sesame', salt, challenge);
      taken.push(performance.now() - began);
    }
    // Made ready first, as a page that has a password to give is.
    await wormAnswer.warm();
    const began = performance.now();
    await wormAnswer('open sesame', new Uint8Array(16).fill(255), challenge);
    taken.push(performance.now() - began);
    return taken;
  }, times);
  const after = taken.slice(1, times);
  console.log(`chromium, the first answer: ${ms(taken[0])}`);
  console.log(
      `chromium, ${after.length} after it: median ${ms(median(after))}, ` +
      `least ${ms(Math.min(...after))}, most ${ms(Math.max(...after))}`);
  console.log(`chromium, the same host again: ${ms(taken[times])}`);
  console.log(`chromium, made ready first (wormAnswer.warm), a new host: ${ms(taken[times + 1])}`);
} finally {
  await browser.close();
  await server.close();
  rmSync(blank, {recursive: true, force: true});
}

if (authAnswer) {
  const line =
      `${Buffer.from('open sesame').toString('hex')} ${'07'.repeat(16)} ${'00'.repeat(32)}\n`;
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
