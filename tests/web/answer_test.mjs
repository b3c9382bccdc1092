// SPDX-License-Identifier: GPL-2.0-or-later
//
// The page's answer to a host's password challenge (web/answer.js) in real
// headless chromium, the page served by a real host on 127.0.0.1, held
// against libsodium's answers from the native side:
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
// Salts and challenges as hosts draw them: the same salt with another
// challenge (another connection), and another salt (another start).
const salt = counting(16, 0, 1);
const draws = [
  ['counting bytes', salt, counting(32, 255, -1)],
  ['another challenge', salt, new Uint8Array(randomBytes(32))],
  ['another salt', new Uint8Array(randomBytes(16)), counting(32, 255, -1)],
];
const cases = passwords.flatMap(
    ([what, password]) => draws.map(
        ([drawn, salt, challenge]) => ({what: `${what}, ${drawn}`, password, salt, challenge})));

// libsodium's answers, one line of hex each.
function nativeAnswers() {
  const input = cases.map(
      (c) => `${hex(Buffer.from(c.password, 'utf8'))} ${hex(c.salt)} ${hex(c.challenge)}\n`);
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
  const want = nativeAnswers();
  check(
      want.length === cases.length && want.every((a) => /^[0-9a-f]{64}$/.test(a)),
      `libsodium answered every case: ${want.filter((a) => !/^[0-9a-f]{64}$/.test(a)).join(', ')}`);

  host = await startHost(home);
  browser = await launch();
  const page = await browser.context.newPage();
  page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  const fetched = new Map();  // file -> Content-Type
  const times = new Map();    // file -> how many times it was fetched
  page.on('response', (response) => {
    const file = new URL(response.url()).pathname.slice(1);
    fetched.set(file, `${response.status()} ${response.headers()['content-type']}`);
    times.set(file, (times.get(file) ?? 0) + 1);
  });
  // The host's page with answer.js in it, as a page that joins has it.
  await page.goto(host.url);
  await page.addScriptTag({url: 'answer.js'});
  await page.waitForTimeout(500);
  check(
      (await page.evaluate(() => typeof globalThis.wormAnswer)) === 'function',
      'answer.js defines wormAnswer');
  check(
      !fetched.has('answer.wasm') && !fetched.has('wasm_exec.js'),
      `nothing more is loaded before an answer is asked for: ${[...fetched.keys()].join(', ')}`);

  // Made ready, it has loaded them.
  await page.evaluate(() => Promise.all([wormAnswer.warm(), wormAnswer.warm()]));
  check(fetched.has('answer.wasm') && fetched.has('wasm_exec.js'),
        `made ready, it has loaded answer.wasm and wasm_exec.js: ${[...fetched.keys()].join(', ')}`);

  // Every case at once: each answer comes back to its own question.
  const got = await page.evaluate(async (cases) => {
    const answers = await Promise.all(cases.map(
        (c) => wormAnswer(c.password, Uint8Array.from(c.salt), Uint8Array.from(c.challenge))));
    return answers.map((a) => ({kind: a.constructor.name, length: a.length, bytes: Array.from(a)}));
  }, cases.map((c) => ({
                 password: c.password,
                 salt: Array.from(c.salt),
                 challenge: Array.from(c.challenge)
               })));
  cases.forEach((c, i) => {
    const answer = got[i];
    check(
        answer.kind === 'Uint8Array' && answer.length === 32 && hex(answer.bytes) === want[i],
        `${c.what}: the page's answer is libsodium's (${hex(answer.bytes)} against ${want[i]})`);
  });
  // A different password, challenge or salt gives a different answer.
  check(
      new Set(got.map((a) => hex(a.bytes))).size === cases.length,
      'no two of the different cases have the same answer');

  for (const [file, type] of [
           ['answer.js', 'text/javascript; charset=utf-8'],
           ['wasm_exec.js', 'text/javascript; charset=utf-8'],
           ['answer.wasm', 'application/wasm']]) {
    check(fetched.get(file) === `200 ${type}`, `the host serves ${file}: ${fetched.get(file)}`);
  }

  // What is not a password, salt or challenge is refused, and the page
  // answers again afterwards.
  const refusals = await page.evaluate(async () => {
    const tries = [
      [
        'a password that is bytes',
        () => wormAnswer(new Uint8Array(3), new Uint8Array(16), new Uint8Array(32))
      ],
      ['a salt of 15 bytes', () => wormAnswer('sesame', new Uint8Array(15), new Uint8Array(32))],
      [
        'a challenge of 33 bytes',
        () => wormAnswer('sesame', new Uint8Array(16), new Uint8Array(33))
      ],
      [
        'a challenge that is an array',
        () => wormAnswer('sesame', new Uint8Array(16), new Array(32).fill(0))
      ],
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
    check(/^TypeError: wormAnswer: /.test(said), `${what} is refused: ${said}`);
  }

  // One after another, as a page joins and joins again: the same password
  // and salt with a new challenge (answered from the key the page keeps),
  // another salt, another password, and the first again.
  const order = [0, 1, 2, 4, 0];
  const asks = order.map((i) => ({
    password: cases[i].password,
    salt: Array.from(cases[i].salt),
    challenge: Array.from(cases[i].challenge),
  }));
  const again = await page.evaluate(async (asks) => {
    const answers = [];
    for (const c of asks) {
      const answer =
          await wormAnswer(c.password, Uint8Array.from(c.salt), Uint8Array.from(c.challenge));
      answers.push(Array.from(answer));
    }
    return answers;
  }, asks);
  order.forEach((i, n) => {
    check(hex(again[n]) === want[i], `asked again, one at a time: ${cases[i].what}`);
  });
  // Every worker was given the one compiled answer.wasm.
  check(times.get('answer.wasm') === 1, `answer.wasm was fetched once: ${times.get('answer.wasm')}`);

  // A page that cannot have answer.wasm (its host serves an older page, say)
  // is told so, and has it once it is there again.
  const later = await browser.context.newPage();
  later.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  await later.route('**/answer.wasm', (route) => route.fulfill({status: 404, body: ''}));
  await later.goto(host.url);
  await later.addScriptTag({url: 'answer.js'});
  const ask = {
    password: cases[0].password,
    salt: Array.from(cases[0].salt),
    challenge: Array.from(cases[0].challenge),
  };
  const answerIn = (page) => page.evaluate(async (c) => {
    try {
      const answer =
          await wormAnswer(c.password, Uint8Array.from(c.salt), Uint8Array.from(c.challenge));
      return Array.from(answer);
    } catch (error) {
      return `${error.name}: ${error.message}`;
    }
  }, ask);
  const missing = await answerIn(later);
  check(/^Error: answer\.wasm: 404/.test(missing), `without answer.wasm: ${missing}`);
  await later.unroute('**/answer.wasm');
  const found = await answerIn(later);
  check(Array.isArray(found) && hex(found) === want[0], `answer.wasm there again: ${Array.isArray(found) ? hex(found) : found}`);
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
