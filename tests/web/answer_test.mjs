// SPDX-License-Identifier: GPL-2.0-or-later
//
// The page's key of a host's password (web/answer.js, libsodium's own
// JavaScript build in a worker) in real headless chromium, the page served
// by a real host on 127.0.0.1, held against native libsodium's keys:
//
//   node answer_test.mjs SITE WORM AUTH_ANSWER
//
// SITE is the built page (build-web/site), WORM the native program (a
// dedicated host serves SITE), AUTH_ANSWER tests/auth_answer.cpp's program.
import {execFileSync} from 'node:child_process';
import {randomBytes} from 'node:crypto';
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

import {launch} from './page.mjs';
import {hostPort, Program} from './programs.mjs';

const [site, worm, authAnswer] = process.argv.slice(2);
const failures = [];

function check(ok, message) {
  if (!ok) failures.push(message);
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${message}`);
}

const hex = (bytes) => Buffer.from(bytes).toString('hex');
const counting = (size, from, step) =>
    Uint8Array.from({length: size}, (_, i) => (from + i * step) & 0xff);

// The passwords a player may type: each is its UTF-8 bytes, as the native
// side takes a word from the command line or the settings.
const passwords = [
  ['ASCII', 'sesame'],
  ['UTF-8 beyond ASCII', 'pässwörd ñ 密码 🐛'],
  ['with \'#\'', 'open#sesame'],
  ['with spaces at the edges', '  sesame '],
  ['of 1 byte', 'x'],
  ['of 64 bytes, the longest the settings take', 'ü'.repeat(31) + 'ab'],
  ['of 1000 bytes', 'long password '.repeat(72).slice(0, 1000)],
];
// Salts as hosts draw them: one of counting bytes, and a random one
// (another start).
const draws = [
  ['counting bytes', counting(16, 0, 1)],
  ['another salt', new Uint8Array(randomBytes(16))],
];
const cases = passwords.flatMap(
    ([what, password]) => draws.map(([drawn, salt]) => ({what: `${what}, ${drawn}`, password, salt})));

// libsodium's keys, one line of hex each.
function nativeKeys() {
  const input = cases.map((c) => `${hex(Buffer.from(c.password, 'utf8'))} ${hex(c.salt)}\n`);
  return execFileSync(authAnswer, {input: input.join(''), encoding: 'utf8'}).trim().split('\n');
}

// A dedicated host serving SITE on a free port, stopped by its PID however
// the test ends; the page's address, from its first line.
async function startHost(home) {
  const host = new Program([worm, '--no-settings', '--host', '--headless', '--port', '0',
                            '--page', site],
                           {...process.env, HOME: home, XDG_CONFIG_HOME: home});
  const port = await hostPort(host);
  return {url: `http://127.0.0.1:${port}/`, stop: () => host.stop()};
}

const home = mkdtempSync(join(tmpdir(), 'worm-answer-'));
let host = null;
let browser = null;
try {
  const want = nativeKeys();
  check(
      want.length === cases.length && want.every((a) => /^[0-9a-f]{64}$/.test(a)),
      `libsodium made every key: ${want.filter((a) => !/^[0-9a-f]{64}$/.test(a)).join(', ')}`);

  host = await startHost(home);
  browser = await launch();
  const page = await browser.context.newPage();
  page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  const fetched = new Map();  // file -> Content-Type
  page.on('response', (response) => {
    const file = new URL(response.url()).pathname.slice(1);
    fetched.set(file, `${response.status()} ${response.headers()['content-type']}`);
  });
  const library = ['libsodium-sumo.js', 'libsodium-wrappers.js'];
  // The host's page with answer.js in it, as a page that joins has it.
  await page.goto(host.url);
  await page.addScriptTag({url: 'answer.js'});
  await page.waitForTimeout(500);
  check(
      (await page.evaluate(() => typeof globalThis.wormPasswordKey)) === 'function',
      'answer.js defines wormPasswordKey');
  check(library.every((file) => !fetched.has(file)),
        `nothing more is loaded before a key is asked for: ${[...fetched.keys()].join(', ')}`);

  // Made ready, it has loaded libsodium.
  await page.evaluate(() => Promise.all([wormPasswordKey.warm(), wormPasswordKey.warm()]));
  check(library.every((file) => fetched.has(file)),
        `made ready, it has loaded libsodium: ${[...fetched.keys()].join(', ')}`);

  // Every case at once: each key comes back to its own question.
  const got = await page.evaluate(async (cases) => {
    const keys = await Promise.all(
        cases.map((c) => wormPasswordKey(c.password, Uint8Array.from(c.salt))));
    return keys.map((k) => ({kind: k.constructor.name, length: k.length, bytes: Array.from(k)}));
  }, cases.map((c) => ({password: c.password, salt: Array.from(c.salt)})));
  cases.forEach((c, i) => {
    const key = got[i];
    check(key.kind === 'Uint8Array' && key.length === 32 && hex(key.bytes) === want[i],
          `${c.what}: the page's key is libsodium's (${hex(key.bytes)} against ${want[i]})`);
  });
  // A different password or salt gives a different key.
  check(new Set(got.map((k) => hex(k.bytes))).size === cases.length,
        'no two of the different cases have the same key');

  for (const file of ['answer.js', ...library]) {
    check(fetched.get(file) === '200 text/javascript; charset=utf-8',
          `the host serves ${file}: ${fetched.get(file)}`);
  }

  // What is not a password or salt is refused, and the page makes keys
  // again afterwards.
  const refusals = await page.evaluate(async () => {
    const tries = [
      ['a password that is bytes', () => wormPasswordKey(new Uint8Array(3), new Uint8Array(16))],
      ['a salt of 15 bytes', () => wormPasswordKey('sesame', new Uint8Array(15))],
      ['a salt that is an array', () => wormPasswordKey('sesame', new Array(16).fill(0))],
    ];
    const said = [];
    for (const [what, tryIt] of tries) {
      try {
        await tryIt();
        said.push([what, 'answered']);
      } catch (error) {
        said.push([what, `${error.name}: ${error.message}`]);
      }
    }
    return said;
  });
  for (const [what, said] of refusals) {
    check(/^TypeError: wormPasswordKey: /.test(said), `${what} is refused: ${said}`);
  }

  // One after another, as a page joins and joins again: the same password
  // and salt (from the key the page keeps), another salt, another password,
  // and the first again.
  const order = [0, 0, 1, 4, 0];
  const asks = order.map((i) => ({password: cases[i].password, salt: Array.from(cases[i].salt)}));
  const again = await page.evaluate(async (asks) => {
    const keys = [];
    for (const c of asks) keys.push(Array.from(await wormPasswordKey(c.password, Uint8Array.from(c.salt))));
    return keys;
  }, asks);
  order.forEach((i, n) => {
    check(hex(again[n]) === want[i], `asked again, one at a time: ${cases[i].what}`);
  });

  // A page that cannot have libsodium (its host serves an older page, say)
  // is told so, and makes its key once it is there again.
  const later = await browser.context.newPage();
  later.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  await later.route('**/libsodium-sumo.js', (route) => route.fulfill({status: 404, body: ''}));
  await later.goto(host.url);
  await later.addScriptTag({url: 'answer.js'});
  const ask = {password: cases[0].password, salt: Array.from(cases[0].salt)};
  const keyIn = (page) => page.evaluate(async (c) => {
    try {
      return Array.from(await wormPasswordKey(c.password, Uint8Array.from(c.salt)));
    } catch (error) {
      return `${error.name}: ${error.message}`;
    }
  }, ask);
  const missing = await keyIn(later);
  check(/^Error: the password's key: /.test(missing), `without libsodium: ${missing}`);
  await later.unroute('**/libsodium-sumo.js');
  const found = await keyIn(later);
  check(Array.isArray(found) && hex(found) === want[0],
        `libsodium there again: ${Array.isArray(found) ? hex(found) : found}`);
} catch (error) {
  failures.push(`${error.stack ?? error}`);
} finally {
  await browser?.close();
  await host?.stop();
  rmSync(home, {recursive: true, force: true});
}

if (failures.length) {
  console.log(`\n${failures.length} failed:\n  ${failures.join('\n  ')}`);
  process.exit(1);
}
console.log('\nall passed');
