// SPDX-License-Identifier: GPL-2.0-or-later
//
// The web page in real headless chromium, served on 127.0.0.1:
//
//   node page_test.mjs SITE EXAMPLES WORM CASE
//
// SITE is the built page (build-web/site), EXAMPLES the example recordings
// with their PNGs, WORM the native program. CASE is one of:
//   examples  each recording, given as ?replay=NAME&headless, ends on its PNG
//   picked    a recording picked in the page's file picker plays in real
//             time to its PNG, the page sleeping on its shared cell
//   timers    a recording given as ?replay=NAME plays in real time to its
//             PNG in a browser without Atomics.waitAsync, the page sleeping
//             on its timers
//   typed     a solo match typed as a player types it ends on the closing
//             screen, and the recording the page offers replays natively
//             to the same screen
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

import {canvasRgb, compare, launch, readPng, serve, waitUntilStill} from './page.mjs';

const [site, examples, worm, which] = process.argv.slice(2);
const failures = [];

function check(ok, message) {
  if (!ok) failures.push(message);
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${message}`);
}

// Where a picture that differs is kept, as raw RGB, when WORM_WEB_KEEP names
// a directory.
function keep(rgb, what) {
  if (!process.env.WORM_WEB_KEEP) return;
  const file = join(process.env.WORM_WEB_KEEP, `${what.replace(/[^a-z0-9]+/gi, '_')}.rgb`);
  writeFileSync(file, rgb);
  console.log(`     kept in ${file} (640 x 480 RGB)`);
}

function checkScreen(actual, pngPath, what) {
  const expected = readPng(pngPath);
  const diff = compare(actual, expected.rgb);
  if (diff.count !== 0) keep(actual, what);
  check(expected.width === 640 && expected.height === 480 && diff.count === 0,
        `${what}: ${diff.count === 0 ? 'pixel for pixel' :
                    `${diff.count} pixels differ, the first at (${diff.first.x}, ${diff.first.y})`}`);
}

// `before`, if given, runs in the page before any of its own scripts.
async function openPage(context, url, before) {
  const page = await context.newPage();
  page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  if (before) await page.addInitScript(before);
  await page.goto(url);
  return page;
}

async function stateOf(page) {
  return page.evaluate(() => document.body.dataset.state);
}

async function examplesCase(context, url) {
  const names = readdirSync(examples).filter((f) => f.endsWith('.keys')).sort();
  check(names.length > 0, `recordings found in ${examples}`);
  for (const name of names) {
    const page = await openPage(context, `${url}?replay=${encodeURIComponent(name)}&headless`);
    await page.waitForSelector('body[data-state="replayed"]', {timeout: 30000});
    checkScreen(await canvasRgb(page), join(examples, name.replace(/\.keys$/, '.png')), name);
    await page.close();
  }
  // A recording that cannot be played is said so on the page, and the game
  // does not start: one that is not there, one beside the page that is
  // malformed, and a name that points elsewhere.
  const refused = [
    ['missing.keys', /missing\.keys: 404/],
    ['malformed.keys', /could not start: worm: malformed\.keys:1: the stamp is not a whole number/],
    ['http://127.0.0.2/x.keys', /not the name of a file beside the page/],
    ['../x.keys', /not the name of a file beside the page/],
  ];
  for (const [name, message] of refused) {
    const page = await openPage(context, `${url}?replay=${encodeURIComponent(name)}&headless`);
    await page.waitForSelector('body[data-state="failed"]', {timeout: 30000});
    const said = await page.textContent('#status');
    check(message.test(said), `${name} is refused: "${said}"`);
    await page.close();
  }
}

async function pickedCase(context, url) {
  const name = 'bullets_cross';
  const page = await openPage(context, url);
  await page.waitForSelector('body[data-state="running"]');
  // Picking reloads the page with the recording; it then plays in real time
  // and the keyboard takes over where it runs out (here at the quit question).
  await Promise.all([page.waitForURL(/[?&]picked=?$/),
                     page.setInputFiles('#picker', join(examples, `${name}.keys`))]);
  await page.waitForSelector('body[data-state="running"]');
  await playsInRealTime(page, name, 'picked and played');
  check(await page.evaluate(() => Module.wormPage.sleepCell instanceof Int32Array),
        'the page sleeps on its shared cell');
  await page.close();
}

// Until the recording has run out and the screen holds still, then its PNG.
async function playsInRealTime(page, name, what) {
  const began = Date.now();
  await page.waitForTimeout(17000);
  await waitUntilStill(page, 1500, 20000);
  console.log(`     played in ${Date.now() - began} ms of real time`);
  checkScreen(await canvasRgb(page), join(examples, `${name}.png`), `${name} ${what}`);
}

async function timersCase(context, url) {
  const name = 'bullets_cross';
  // A browser that cannot wait on memory with a timeout.
  const page = await openPage(context, `${url}?replay=${name}.keys`, () => {
    delete Atomics.waitAsync;
  });
  await page.waitForSelector('body[data-state="running"]');
  await playsInRealTime(page, name, 'played on timers');
  check(await page.evaluate(() => Module.wormPage.sleepCell === null), 'the page sleeps on its timers');
  await page.close();
}

async function typedCase(context, url) {
  const page = await openPage(context, url);
  await page.waitForSelector('body[data-state="running"]');
  const type = async (keys) => {
    for (const key of keys) await page.keyboard.press(key);
  };
  // The opening (15.4 s), then the title card waits for a key.
  await page.waitForTimeout(15000);
  await waitUntilStill(page, 1000, 10000);
  await type(['Space']);
  // One worm, standard mode, winning score 1, a player named Al who turns
  // with k and j; the keys are kept, and any key starts the round.
  await page.keyboard.type('1');
  await type(['Enter']);
  await page.keyboard.type('x1');
  await type(['Enter']);
  await page.keyboard.type('Al');
  await type(['Enter']);
  await page.keyboard.type('kjn');
  // "press any key to continue", then the standings before the round.
  await waitUntilStill(page, 500, 5000);
  await type(['Space']);
  await waitUntilStill(page, 500, 5000);
  await type(['Space']);
  // The banner holds still for a second, then the worm runs into a wall
  // and the closing screen waits for a key.
  await page.waitForTimeout(2000);
  await waitUntilStill(page, 1500, 40000);
  const closing = await canvasRgb(page);
  checkScreen(closing, join(examples, 'solo_one_round.png'), 'the typed match ends on the closing screen');
  check((await stateOf(page)) === 'running', 'the game waits at the closing screen');

  // The last key ends the program, and the page says so.
  await type(['Enter']);
  await page.waitForSelector('body[data-state="ended"]', {timeout: 5000});
  check(/has ended/.test(await page.textContent('#status')), 'the page says the game has ended');

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  const dir = mkdtempSync(join(tmpdir(), 'worm-web-'));
  try {
    const keys = join(dir, 'played.keys');
    const shot = join(dir, 'played.png');
    await download.saveAs(keys);
    // Every key typed is there once, in order, as the console codes.
    const codes = readFileSync(keys, 'utf8').split('\n')
                      .map((line) => line.replace(/#.*/, '').trim()).filter(Boolean)
                      .map((line) => Number(line.split(/\s+/)[1]));
    const typed = [32, 49, 13, 120, 49, 13, 65, 108, 13, 107, 106, 110, 32, 32, 13];
    check(JSON.stringify(codes) === JSON.stringify(typed),
          `the recording holds each typed key once: ${codes.join(' ')}`);
    execFileSync(worm, ['--headless', '--replay', keys, '--screenshot', shot]);
    const replayed = readPng(shot).rgb;
    const diff = compare(replayed, closing);
    check(diff.count === 0, `the downloaded recording replays natively to the same screen` +
                            (diff.count ? ` (${diff.count} pixels differ)` : ''));
  } finally {
    rmSync(dir, {recursive: true, force: true});
  }
  await page.close();
}

const cases = {examples: examplesCase, picked: pickedCase, timers: timersCase, typed: typedCase};
if (!cases[which]) {
  console.error(`usage: node page_test.mjs SITE EXAMPLES WORM (${Object.keys(cases).join('|')})`);
  process.exit(2);
}
// Beside the page: the examples, and a recording that is malformed.
const extra = mkdtempSync(join(tmpdir(), 'worm-web-data-'));
writeFileSync(join(extra, 'malformed.keys'), 'soon 32\n');
const server = await serve([site, examples, extra]);
const browser = await launch();
try {
  await cases[which](browser.context, server.url);
} catch (error) {
  failures.push(error.stack ?? String(error));
  console.log(`FAIL ${error.message}`);
} finally {
  await browser.close();
  await server.close();
  rmSync(extra, {recursive: true, force: true});
}
if (failures.length) {
  console.error(`${failures.length} failed:\n  ${failures.join('\n  ')}`);
  process.exit(1);
}
