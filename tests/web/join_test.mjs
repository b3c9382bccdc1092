// SPDX-License-Identifier: GPL-2.0-or-later
//
// Browsers join a match across machines: the page, in real headless
// chromium, beside the native program, every one on 127.0.0.1, the page
// served by the host itself. With WORM_JOIN_NATIVE set the program stands in
// for each page, to tell the page's faults from the match's.
//
//   node join_test.mjs SITE EXAMPLES WORM CASE
//
// SITE is the built page (build-web/site), EXAMPLES the example recordings
// with their PNGs, WORM the native program. CASE is one of:
//   window     a host in its window (typed into with real X key events) and
//              a page that plays answer the setup, each its own player's
//              questions, and steer a round each; a headless watcher
//              follows. The three recordings are byte for byte the same and
//              the three final screens pixel for pixel
//   late       a page that watches joins after 30 s of play, catches up and
//              ends on the host's screen with the host's recording
//   dedicated  a dedicated host with a password, two pages that play and
//              the program in its window joined over ENet, each giving the
//              password when asked, play a whole match to the closing
//              screen; every guest ends on it with the host's recording,
//              which replays headless to it
// `window` and `dedicated` type into windows: they run on the X server of
// scripts/with-xvfb.sh, and are skipped (status 77) anywhere else.
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

import {canvasRgb, check, codesOf, compare, failures, launch, readPng, runCase,
        waitUntilStill} from './page.mjs';
import {codesOfText, findWindow, hostPort, onTestDisplay, Program, recordingHolds, sleep,
        stopAll, typeInto} from './programs.mjs';

const [site, examples, worm, which] = process.argv.slice(2);
const kSkipped = 77;
// Well inside ctest's 240 s: what was started is stopped, and what differs
// said, before ctest would kill the script.
const kCaseMs = 200000;
let dir = null;

// Whether two recordings are the same, byte for byte; if not, where they
// part.
function checkRecording(actual, expected, what) {
  if (actual === expected) {
    check(true, `${what}: the same recording, byte for byte`);
    return;
  }
  const a = actual.split('\n'), e = expected.split('\n');
  let line = 0;
  while (line < a.length && line < e.length && a[line] === e[line]) ++line;
  check(false, `${what}: the recordings part at line ${line + 1}: ${
                 JSON.stringify(a[line] ?? '(its end)')} where the host's has ${
                 JSON.stringify(e[line] ?? '(its end)')}`);
}

// Whether two screens (640 x 480 RGB) are the same, pixel for pixel; if
// not, how many pixels differ and the first.
function checkScreen(actual, expected, what) {
  const diff = compare(actual, expected);
  check(diff.count === 0, `${what}: ${diff.count === 0 ? 'the same screen, pixel for pixel' :
                                      `${diff.count} pixels differ, the first at (${diff.first.x}, ${
                                        diff.first.y})`}`);
}

// Whether `screen` is the closing screen: its last two lines ("The Game is
// over." and what a key does then) are the example match's, whoever won.
function checkClosing(screen) {
  const closing = readPng(join(examples, 'solo_one_round.png')).rgb;
  const lines = (rgb) => rgb.subarray(360 * 640 * 3, 420 * 640 * 3);
  check(lines(screen).equals(lines(closing)), 'the match ends on the closing screen');
}

const file = (name) => join(dir, name);
const readText = (path) => readFileSync(path, 'utf8');

// The screenshot of `recording` replayed headless.
async function replayed(recording, name) {
  const shot = file(`${name}.png`);
  const replay = new Program([worm, '--headless', '--no-settings', '--replay', recording,
                              '--screenshot', shot]);
  const status = await replay.finish(30000);
  if (status !== 0) throw new Error(`the replay of ${recording} ended ${status}: ${replay.output}`);
  return readPng(shot).rgb;
}

// A host with the page; `options` say which kind.
async function startHost(options) {
  const host = new Program([worm, '--no-settings', '--host', '--port', '0', '--page', site,
                            '--record', file('host.keys'), '--screenshot', file('host.png'),
                            ...options]);
  const port = await hostPort(host);
  return {host, port, address: `127.0.0.1:${port}`, record: file('host.keys')};
}

// The page as a guest of the host at `address`, loaded from the host.
class PageGuest {
  static async join(context, address, {watch = false, name = 'page', password = null} = {}) {
    const guest = new PageGuest();
    guest.name = name;
    guest.page = await context.newPage();
    guest.page.on('pageerror', (error) => failures.push(`${name}: page error: ${error.message}`));
    // The host serves every file the page asks for.
    guest.page.on('response', (response) => {
      if (response.status() >= 400) failures.push(`${name}: ${response.url()}: ${response.status()}`);
    });
    // What the program says, as the native one says it on its terminal.
    guest.output = '';
    guest.page.on('console', (message) => {
      if (guest.output.length < 65536) guest.output += `${message.text()}\n`;
    });
    await guest.page.goto(`http://${address}/?join=${address}${watch ? '&watch' : ''}`);
    if (password !== null) {
      // Asked for, and typed as a player types it.
      await guest.page.waitForSelector('body[data-guest="password"]', {timeout: 20000});
      await guest.page.fill('#password', password);
      await guest.page.click('#join');
    }
    await guest.page.waitForSelector('body[data-guest="joined"]', {timeout: 20000});
    return guest;
  }

  async type(text) {
    await this.page.focus('#screen');
    for (const c of text) {
      if (c === ' ') await this.page.keyboard.press('Space');
      else if (c === '\r') await this.page.keyboard.press('Enter');
      else await this.page.keyboard.type(c);
    }
  }

  // Until the page says the match is over; what it says.
  async ended(ms) {
    await this.page.waitForSelector('body[data-state="ended"]', {timeout: ms});
    const said = await this.page.textContent('#status');
    check((await this.page.evaluate(() => document.body.dataset.guest)) === 'over',
          `${this.name} hears the match is over`, said);
    return said;
  }

  async screen() {
    return canvasRgb(this.page);
  }

  // The recording the page offers for download.
  async recording() {
    const [download] =
        await Promise.all([this.page.waitForEvent('download'), this.page.click('#download')]);
    const path = file(`${this.name}.keys`);
    await download.saveAs(path);
    return readText(path);
  }
}

// The program as a guest over ENet: in its window to play, headless to
// watch.
class NativeGuest {
  static async join(address, name, {watch = false, password = null} = {}) {
    const guest = new NativeGuest();
    guest.name = name;
    guest.record = file(`${name}.keys`);
    guest.shot = file(`${name}.png`);
    guest.program = new Program([
      worm, ...(watch ? ['--headless', '--watch'] : ['--scale', '1', '--join']), address,
      '--no-settings', '--record', guest.record, '--screenshot', guest.shot,
      ...(password !== null ? ['--password', password] : [])]);
    if (!watch) guest.window = await findWindow(guest.program);
    return guest;
  }

  // What it has said.
  get output() {
    return this.program.output;
  }

  async type(text) {
    await typeInto(this.window, text);
  }

  // Until it ends with the match; what it said.
  async ended(ms) {
    const status = await this.program.finish(ms);
    check(status === 0, `${this.name} ends with the match`, `status ${status}: ${this.output}`);
    return this.output;
  }

  async screen() {
    return readPng(this.shot).rgb;
  }

  async recording() {
    return readText(this.record);
  }
}

// The page as a guest, or the program in its place with WORM_JOIN_NATIVE.
async function joinGuest(context, address, options = {}) {
  if (process.env.WORM_JOIN_NATIVE) {
    return NativeGuest.join(address, options.name ?? 'page', options);
  }
  return PageGuest.join(context, address, options);
}

// Whether `recording` holds the keys of `setup` and then of `steer` (turns
// as answer() takes them), each once and in order, and after them only the
// spaces that went on to the end.
function checkTyped(recording, setup, steer) {
  const codes = codesOf(recording);
  const typed = (turns) => codesOfText(turns.map(([, text]) => text).join(''));
  const setupCodes = typed(setup), steerCodes = typed(steer);
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
  check(same(codes.slice(0, setupCodes.length), setupCodes),
        'the setup is answered from every machine in turn', codes.join(' '));
  const inPlay = codes.slice(setupCodes.length);
  check(same(inPlay.slice(0, steerCodes.length), steerCodes) &&
            inPlay.slice(steerCodes.length).every((code) => code === 32),
        'the round is steered from every machine', inPlay.join(' '));
}

// Each of `turns` typed, [who, text], and taken by the host before the next
// one is typed: the keys of two machines reach the host in the order typed.
async function answer(recording, turns) {
  let count = codesOf(safeRead(recording)).length;
  for (const [who, text] of turns) {
    await who.type(text);
    count += text.length;
    await recordingHolds(recording, count, 15000);
  }
}

function safeRead(path) {
  try {
    return readText(path);
  } catch {
    return '';
  }
}

// A key now and then from `who`, which a round ignores and the prompts after
// it take, until the host's program ends.
async function goOnUntilTheEnd(host, who, ms) {
  const end = Date.now() + ms;
  while (host.status === undefined && Date.now() < end) {
    await who.type(' ');
    await host.finish(700);
  }
  const status = await host.finish(5000);
  if (status !== 0) throw new Error(`the host ended ${status}: ${host.output}`);
}

// Every guest ends with the match, within `ms`, on the host's last screen
// and with the host's recording.
async function guestsEndAsTheHost(guests, recording, screen, ms = 15000) {
  for (const guest of guests) {
    const said = await guest.ended(ms);
    if (guest.page) console.log(`     ${guest.name} says: ${said}`);
    checkRecording(await guest.recording(), recording, guest.name);
    checkScreen(await guest.screen(), screen, `${guest.name}'s last screen`);
  }
}

// The host's own recording and last screen, once it has ended: the screen
// is the one the recording replays to.
async function hostsEnd(record) {
  const screen = readPng(file('host.png')).rgb;
  checkScreen(await replayed(record, 'replayed'), screen, 'the host\'s recording replayed');
  return {recording: readText(record), screen};
}

async function windowCase(context) {
  const {host, address, record} = await startHost(['--scale', '1', '--skip-opening']);
  const window = await findWindow(host);
  const atHost = {type: (text) => typeInto(window, text)};
  const watcher = await NativeGuest.join(address, 'watcher', {watch: true});
  const page = await joinGuest(context, address);

  // Two worms, standard mode, winning score 1. The host's player answers
  // the match's questions (a host with a keyboard has them) and its own
  // name and keys (Bo, k and j); the page's player its own (Ann, d and a).
  // The prompts after the setup go on at the host's keys alone.
  const setup = [[atHost, ' 2\rx1\r'], [atHost, 'Bo\rkjn'], [page, 'Ann\rdan'],
                 [atHost, ' '], [atHost, ' ']];
  await answer(record, setup);
  // The banner holds still for a second; then each turns its worm once.
  await sleep(1500);
  const steer = [[atHost, 'k'], [page, 'd']];
  await answer(record, steer);
  // Both worms run into something and the round ends at a prompt: the page
  // shows what the host's recording so far replays to.
  if (page.page) {
    await waitUntilStill(page.page, 1500, 60000);
    checkScreen(await page.screen(), await replayed(record, 'round'),
                'the page at the end of the round, beside the host\'s recording replayed');
  }
  await goOnUntilTheEnd(host, atHost, 60000);

  const {recording, screen} = await hostsEnd(record);
  checkClosing(screen);
  checkTyped(recording, setup, steer);
  await guestsEndAsTheHost([page, watcher], recording, screen);
  const joined = host.output.match(/ joined \((plays|watches)\)\n/g) ?? [];
  check(joined.length === 2, 'the host tells of its two guests', host.output);
}

// A solo match of winning score 6 that the host replays in real time: a key
// a second, which the rounds ignore and the prompts between them take.
function lateMatch() {
  const lines = ['0 32', '0 49', '0 13', '0 120', '0 54', '0 13', '0 65', '0 108', '0 13', '0 107',
                 '0 106', '0 110'];
  for (let t = 16000; t < 120000; t += 1000) lines.push(`${t} 32`);
  return lines.join('\n') + '\n';
}

async function lateCase(context) {
  const match = file('match.keys');
  writeFileSync(match, lateMatch());
  const {host, address, record} =
      await startHost(['--headless', '--skip-opening', '--replay', match]);
  // 30 s in play, and the host goes on past them.
  await sleep(30000);
  check(host.status === undefined, 'the match is still on after 30 s', host.output);
  const playedBefore = codesOf(safeRead(record)).length;
  const page = await joinGuest(context, address, {watch: true});
  check((await host.finish(120000)) === 0, 'the host ends with the match', host.output);
  const {recording, screen} = await hostsEnd(record);
  check(codesOf(recording).length > playedBefore,
        `the match went on after the page joined (${playedBefore} keys before, ${
          codesOf(recording).length} in all)`);
  await guestsEndAsTheHost([page], recording, screen);
  // It played the match so far at full speed, then followed.
  const caughtUp = page.output.match(/caught up with the host: [^\n]*/);
  check(caughtUp !== null, `the page caught up${caughtUp ? `: ${caughtUp[0]}` : ''}`, page.output);
  const behind = page.output.match(/ran [^\n]* behind the host[^\n]*/);
  if (behind) console.log(`     then it ${behind[0]}`);
}

async function dedicatedCase(context) {
  // On a server, with a password that every guest gives.
  const password = 'sesame';
  const {host, address, record} =
      await startHost(['--headless', '--skip-opening', '--password', password]);
  const ann = await joinGuest(context, address, {name: 'ann', password});
  const bo = await joinGuest(context, address, {name: 'bo', password});
  const cy = await NativeGuest.join(address, 'cy', {password});
  // Three worms, standard mode, winning score 3: the first guest to answer
  // the count answers the match's questions, then each its own player's
  // (its name and two keys).
  const setup = [[ann, ' 3\rx3\r'], [ann, 'Ann\rkjn'], [bo, 'Bo\rdan'], [cy, 'Cy\rlon'],
                 [ann, ' '], [bo, ' ']];
  await answer(record, setup);
  await sleep(1500);
  const steer = [[ann, 'k'], [bo, 'd'], [cy, 'l']];
  await answer(record, steer);
  await goOnUntilTheEnd(host, cy, 120000);

  const {recording, screen} = await hostsEnd(record);
  checkClosing(screen);
  checkTyped(recording, setup, steer);
  await guestsEndAsTheHost([ann, bo, cy], recording, screen);
}

// The case, failed if it has not ended within `ms`.
async function inTime(run, ms) {
  let timer;
  try {
    return await Promise.race([run(), new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(`the case took over ${ms / 1000} s`)), ms);
    })]);
  } finally {
    clearTimeout(timer);
  }
}

const cases = Object.fromEntries(
    Object.entries({window: windowCase, late: lateCase, dedicated: dedicatedCase})
        .map(([name, run]) => [name, (context) => inTime(() => run(context), kCaseMs)]));
if ((which === 'window' || which === 'dedicated') && !onTestDisplay()) {
  console.log('skipped: needs the X server of scripts/with-xvfb.sh');
  process.exit(kSkipped);
}
await runCase('join_test.mjs', cases, which, async () => {
  dir = mkdtempSync(join(tmpdir(), 'worm-join-'));
  const browser = await launch();
  return {
    args: [browser.context],
    close: async () => {
      await stopAll();
      await browser.close();
      if (failures.length) console.log(`the files are kept in ${dir}`);
      else rmSync(dir, {recursive: true, force: true});
    },
  };
});
// Nothing of the case may keep the script waiting.
process.exit(0);
