// SPDX-License-Identifier: GPL-2.0-or-later
//
// How far behind its host the page runs as a guest, beside the program's
// guests, all on 127.0.0.1: a host plays a recording in real time
// (--host --headless --replay) and serves the page; a page in headless
// chromium watches it (?join=...&watch), and so do a headless native
// watcher and, when DISPLAY is set, a native one in a window. Each guest says
// at its end how far behind the host it ran (median, and p99 as "seldom
// more than"), which this prints. Nothing is asserted.
//
//   node bench/page_guest_lag.mjs SITE WORM [RECORDING] [--runs N]
//
// RECORDING is docs/round-in-play.keys unless told. A headless guest does
// not wait to show the worms evenly, so its figure is the network's alone; a
// window's and the page's hold their two ticks of jitter buffer too.
import {spawn} from 'node:child_process';
import {join} from 'node:path';
import {cpus} from 'node:os';

import {launch} from '../tests/web/page.mjs';

const args = process.argv.slice(2);
const runsAt = args.indexOf('--runs');
const runs = runsAt >= 0 ? Number(args.splice(runsAt, 2)[1]) : 3;
const [site, worm, recording = new URL('../docs/round-in-play.keys', import.meta.url).pathname] =
    args;
if (!site || !worm) {
  console.error('usage: node bench/page_guest_lag.mjs SITE WORM [RECORDING] [--runs N]');
  process.exit(2);
}

function run(argv) {
  const child = spawn(worm, argv, {stdio: ['ignore', 'pipe', 'pipe']});
  const ran = {child, out: ''};
  child.stdout.on('data', (data) => { ran.out += data; });
  child.stderr.on('data', (data) => { ran.out += data; });
  ran.ended = new Promise((resolve) => child.on('exit', resolve));
  return ran;
}

const followed = (text) => (/ran (\d+) ms behind the host, seldom more than (\d+) ms/.exec(text) ??
                            []).slice(1).map(Number);

console.log(`${cpus().length} processors, ${cpus()[0].model}; ${recording}`);
const browser = await launch();
const started = [];
try {
  for (let i = 0; i < runs; ++i) {
    const host = run(['--host', '--headless', '--port', '0', '--no-settings', '--page', site,
                      '--replay', recording]);
    started.push(host);
    while (!/TCP port \d+/.test(host.out)) await new Promise((resolve) => setTimeout(resolve, 20));
    const where = `127.0.0.1:${/TCP port (\d+)/.exec(host.out)[1]}`;
    const page = await browser.context.newPage();
    let said = '';
    page.on('console', (message) => { said += message.text() + '\n'; });
    await page.goto(`http://${where}/?join=${where}&watch`);
    const guests = [['headless', run(['--headless', '--watch', where])]];
    if (process.env.DISPLAY) guests.push(['window', run(['--watch', where])]);
    for (const [, guest] of guests) started.push(guest);
    await host.ended;
    for (const [, guest] of guests) await guest.ended;
    await page.waitForSelector('body[data-state="ended"]', {timeout: 30000});
    const figures = [['page', followed(said)],
                     ...guests.map(([name, guest]) => [name, followed(guest.out)])];
    console.log(`run ${i + 1}: ` + figures.map(([name, [median, p99]]) =>
        `${name} ${median ?? '?'} ms, p99 ${p99 ?? '?'} ms`).join('; '));
    await page.close();
  }
} finally {
  await browser.close();
  for (const ran of started) if (ran.child.exitCode === null) ran.child.kill('SIGKILL');
}
