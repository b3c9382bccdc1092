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
//   settings  the address's settings play as the same settings do natively,
//             a computer player among them answers its worm's questions,
//             the form's are kept and lose to the address's, bad ones are
//             shown on the page
//   pads      a gamepad (the browser's Gamepad API, given by a script)
//             chooses a worm's keys and steers it, and the recording replays
//             natively to the same screen
//   pause     the Pause key holds the game, shows PAUSED over a screen
//             that stays as it was, the next key (or a pad's press) goes
//             on and is not the game's, and the game goes on from where it
//             was without catching up; pause-key chooses the key,
//             pause-on-focus-loss pauses as the page loses the focus or is
//             hidden
//   layout    at common window sizes the whole picture and every control
//             are in view without scrolling, at the largest size the
//             window's scaling rules give, and so is every field of the
//             settings form and its buttons when it opens
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

import {canvasRgb, check, codesOf, compare, drawScreen, failures, launch, readPng, runCase, serve,
        waitUntilStill} from './page.mjs';

const [site, examples, worm, which] = process.argv.slice(2);
// The recording of the README's pictures, for a screen in play.
const docs = new URL('../../docs/', import.meta.url).pathname;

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

// `before`, if given, runs in the page before any of its own scripts. Any
// request of the page that fails is a failure, but for a recording it was
// told to fetch that is not there.
async function openPage(context, url, before) {
  const page = await context.newPage();
  page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  page.on('response', (response) => {
    if (response.status() >= 400 && !/missing\.keys$/.test(response.url())) {
      failures.push(`${response.url()}: ${response.status()}`);
    }
  });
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
    // The totals beside the picture are those the program says natively.
    const native = execFileSync(worm, ['--headless', '--no-settings', '--replay', join(examples, name)])
                       .toString().split('\n').filter((line) => line.startsWith('Totals: '));
    const shown = await page.evaluate(() => {
      const totals = document.getElementById('totals');
      return totals.hidden ? null : totals.textContent;
    });
    check(shown === (native.length > 0 ? native[0] : null),
          `${name}: the totals shown are "${shown}", natively "${native}"`);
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
  const dir = mkdtempSync(join(tmpdir(), 'worm-web-picked-'));
  try {
    // Refused where it was picked, the game going on: a file that is not
    // text. Refused by the program, naming the file as it was picked: one
    // that is malformed.
    const page = await openPage(context, url);
    await page.waitForSelector('body[data-state="running"]');
    const binary = join(dir, 'picture.png');
    writeFileSync(binary, readFileSync(join(examples, `${name}.png`)));
    await page.setInputFiles('#picker', binary);
    await page.waitForFunction(() => /not a recording/.test(document.getElementById('status').textContent));
    check(/^picture\.png is not a recording \(it is not text\); the game goes on\.$/.test(
              await page.textContent('#status')) && (await stateOf(page)) === 'running',
          `a binary file is refused: "${await page.textContent('#status')}"`);
    const bad = join(dir, 'bad one.keys');
    writeFileSync(bad, '0 32\nsoon 13\n');
    await Promise.all([page.waitForURL(/[?&]picked=?$/), page.setInputFiles('#picker', bad)]);
    await page.waitForSelector('body[data-state="failed"]');
    const said = await page.textContent('#status');
    check(/could not start: worm: bad one\.keys:2: the stamp is not a whole number/.test(said),
          `a malformed picked file is named as picked: "${said}"`);

    // Picking reloads the page with the recording, however large (here 20 MB
    // of it comments, over what sessionStorage can hold); it then plays in
    // real time and the keyboard takes over where it runs out (here at the
    // quit question).
    const large = join(dir, `${name}.keys`);
    const comment = `# ${'x'.repeat(1021)}\n`;
    writeFileSync(large, comment.repeat(20 * 1024) + readFileSync(join(examples, `${name}.keys`), 'utf8'));
    await Promise.all([page.waitForURL(/[?&]picked=?$/), page.setInputFiles('#picker', large)]);
    await page.waitForSelector('body[data-state="running"]');
    await playsInRealTime(page, name, 'picked (20 MB) and played');
    check(await page.evaluate(() => Module.wormPage.sleepCell instanceof Int32Array),
          'the page sleeps on its shared cell');
    await page.close();
  } finally {
    rmSync(dir, {recursive: true, force: true});
  }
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

const type = async (page, keys) => {
  for (const key of keys) await page.keyboard.press(key);
};

// From the title card waiting for a key to the closing screen of a solo
// match: one worm, standard mode, winning score 1, a player named Al whose
// keys are chosen by `chooseKeys`, kept; `steer` runs while the worm is in
// play. The closing screen.
async function playSolo(page, {start, chooseKeys, goOn, steer}) {
  await start();
  await page.keyboard.type('1');
  await type(page, ['Enter']);
  await page.keyboard.type('x1');
  await type(page, ['Enter']);
  await page.keyboard.type('Al');
  await type(page, ['Enter']);
  await chooseKeys();
  await page.keyboard.type('n');
  // "press any key to continue", then the standings before the round.
  await waitUntilStill(page, 500, 5000);
  await goOn();
  await waitUntilStill(page, 500, 5000);
  await goOn();
  // The banner holds still for a second, then the worm runs (and turns) into
  // a wall and the closing screen waits for a key.
  await page.waitForTimeout(1500);
  if (steer) await steer();
  await waitUntilStill(page, 1500, 40000);
  return canvasRgb(page);
}

// The recording the page offers for download: its text, and whether it
// replays natively to `screen`.
async function downloaded(page, screen, what) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  const dir = mkdtempSync(join(tmpdir(), 'worm-web-'));
  try {
    const keys = join(dir, 'played.keys');
    const shot = join(dir, 'played.png');
    await download.saveAs(keys);
    if (screen) {
      execFileSync(worm, ['--headless', '--replay', keys, '--screenshot', shot]);
      const diff = compare(readPng(shot).rgb, screen);
      check(diff.count === 0, `${what}: the downloaded recording replays natively to the same screen` +
                              (diff.count ? ` (${diff.count} pixels differ)` : ''));
    }
    return readFileSync(keys, 'utf8');
  } finally {
    rmSync(dir, {recursive: true, force: true});
  }
}

async function typedCase(context, url) {
  const page = await openPage(context, url);
  await page.waitForSelector('body[data-state="running"]');
  const closing = await playSolo(page, {
    // The opening (15.4 s), then the title card waits for a key.
    start: async () => {
      await page.waitForTimeout(15000);
      await waitUntilStill(page, 1000, 10000);
      await type(page, ['Space']);
    },
    chooseKeys: () => page.keyboard.type('kj'),
    goOn: () => type(page, ['Space']),
  });
  checkScreen(closing, join(examples, 'solo_one_round.png'), 'the typed match ends on the closing screen');
  check((await stateOf(page)) === 'running', 'the game waits at the closing screen');

  // The last key ends the program, and the page says so.
  await type(page, ['Enter']);
  await page.waitForSelector('body[data-state="ended"]', {timeout: 5000});
  check(/has ended/.test(await page.textContent('#status')), 'the page says the game has ended');

  // Every key typed is there once, in order, as the console codes.
  const codes = codesOf(await downloaded(page, closing, 'typed'));
  const typed = [32, 49, 13, 120, 49, 13, 65, 108, 13, 107, 106, 110, 32, 32, 13];
  check(JSON.stringify(codes) === JSON.stringify(typed),
        `the recording holds each typed key once: ${codes.join(' ')}`);
  await page.close();
}

async function settingsCase(context, url) {
  // The opening skipped at a key that the game never sees, a held key
  // that does not repeat, and seed 7.
  const page = await openPage(context, `${url}?opening=skip-on-key&key-repeat=off&seed=7`);
  await page.waitForSelector('body[data-state="running"]');
  const closing = await playSolo(page, {
    start: async () => {
      await page.waitForTimeout(500);
      await type(page, ['x']);
      await waitUntilStill(page, 1000, 5000);
      await type(page, ['Space']);
    },
    chooseKeys: async () => {
      // Held long enough to repeat: one key press all the same.
      await page.keyboard.down('k');
      await page.keyboard.down('k');
      await page.keyboard.down('k');
      await page.keyboard.up('k');
      await page.keyboard.type('j');
    },
    goOn: () => type(page, ['Space']),
  });
  const recording = await downloaded(page, closing, '?opening=skip-on-key&key-repeat=off&seed=7');
  check(recording.startsWith('seed 7\n'), `the recording begins with the seed line: ${
                                            JSON.stringify(recording.slice(0, 12))}`);
  const codes = codesOf(recording);
  const typed = [32, 49, 13, 120, 49, 13, 65, 108, 13, 107, 106, 110, 32, 32];
  check(JSON.stringify(codes) === JSON.stringify(typed),
        `neither the skipping key nor a repeat reaches the game: ${codes.join(' ')}`);
  await page.close();

  // A computer player from the address answers its worm's questions itself.
  const robot = await openPage(context, `${url}?opening=skip&computer-players=1&seed=5`);
  await robot.waitForSelector('body[data-state="running"]');
  await waitUntilStill(robot, 1000, 5000);
  await type(robot, ['Space']);
  await robot.keyboard.type('1');
  await type(robot, ['Enter']);
  await robot.keyboard.type('x1');
  await type(robot, ['Enter']);
  await robot.waitForTimeout(3000);
  const robotCodes = codesOf(await downloaded(robot, null));
  check(JSON.stringify(robotCodes.slice(0, 6)) === '[32,49,13,120,49,13]' && robotCodes.length > 6,
        `?computer-players=1: the computer names its worm and chooses its keys: ${
          robotCodes.join(' ')}`);
  await robot.close();

  // A bad value in the address is shown with what the setting takes, and
  // the game does not start.
  const refused = [
    ['?seed=banana', /\?seed=banana: it takes a whole number from 0 to 4294967295, or random/],
    ['?opening=skip&key-repeat=of', /\?key-repeat=of: it takes on or off/],
    ['?colour=red', /\?colour=red: there is no such setting/],
    ['?port=9', /\?port=9: it is not a setting of the page/],
  ];
  for (const [query, message] of refused) {
    const bad = await openPage(context, url + query);
    await bad.waitForSelector('body[data-state="failed"]');
    const said = await bad.textContent('#status');
    check(message.test(said), `${query} is shown: "${said}"`);
    await bad.close();
  }

  // The form: a bad value is told at once and cannot be kept; good ones are
  // kept and apply from the page's start, and the address wins over them.
  const form = await openPage(context, url);
  await form.waitForSelector('body[data-state="running"]');
  await form.click('#settings-button');
  await form.fill('#settings input[name="seed"]', 'banana');
  const told = await form.textContent('#settings label:has(input[name="seed"]) .wrong');
  check(/it takes a whole number/.test(told), `the form tells a bad value: "${told}"`);
  await form.click('#settings button[type="submit"]');
  await form.waitForTimeout(300);
  check((await form.evaluate(() => localStorage.getItem('worm-settings'))) === null,
        'a bad value is not kept');
  await form.fill('#settings input[name="seed"]', '7');
  await form.fill('#settings input[name="opening"]', 'skip');
  await Promise.all([form.waitForNavigation(), form.click('#settings button[type="submit"]')]);
  await form.waitForSelector('body[data-state="running"]');
  check((await form.inputValue('#settings input[name="seed"]')) === '7', 'the form shows what is kept');
  // The opening skipped: the title card at once. (The recording begins at
  // the first key.)
  await form.waitForTimeout(1500);
  await waitUntilStill(form, 500, 3000);
  await type(form, ['Space']);
  await form.waitForTimeout(300);
  const kept = await downloaded(form, null);
  check(kept.startsWith('seed 7\n'), `the kept seed is in force: ${JSON.stringify(kept.slice(0, 8))}`);
  await form.goto(`${url}?seed=9`);
  await form.waitForSelector('body[data-state="running"]');
  await form.waitForTimeout(1500);
  await type(form, ['Space']);
  await form.waitForTimeout(300);
  const address = await downloaded(form, null);
  check(address.startsWith('seed 9\n'), `the address wins: ${JSON.stringify(address.slice(0, 8))}`);
  await form.evaluate(() => localStorage.removeItem('worm-settings'));
  await form.close();
}

// A gamepad in the browser's standard layout, as a script gives it: the
// test presses its buttons and pushes its stick through window.testPad.
function fakePad() {
  const pad = {
    id: 'Test pad (STANDARD GAMEPAD)', index: 0, connected: true, mapping: 'standard',
    timestamp: 0, axes: [0, 0, 0, 0],
    buttons: Array.from({length: 17}, () => ({pressed: false, touched: false, value: 0})),
  };
  window.testPad = pad;
  navigator.getGamepads = () => [pad, null, null, null];
}

async function padsCase(context, url) {
  const page = await openPage(context, `${url}?opening=skip`, fakePad);
  await page.waitForSelector('body[data-state="running"]');
  const press = async (button) => {
    await page.evaluate((b) => { window.testPad.buttons[b].pressed = true; }, button);
    await page.waitForTimeout(80);
    await page.evaluate((b) => { window.testPad.buttons[b].pressed = false; }, button);
    await page.waitForTimeout(80);
  };
  const kA = 0, kLeft = 14, kRight = 15;
  const closing = await playSolo(page, {
    start: async () => {
      await waitUntilStill(page, 1000, 5000);
      // The browser tells of a pad at its first press.
      await page.evaluate(() => {
        window.testPad.buttons[0].pressed = true;
        window.dispatchEvent(new Event('gamepadconnected'));
      });
      await page.waitForTimeout(80);
      await page.evaluate(() => { window.testPad.buttons[0].pressed = false; });
      await page.waitForTimeout(80);
    },
    chooseKeys: async () => {
      await press(kRight);
      await press(kLeft);
    },
    goOn: () => press(kA),
    // The stick pushed right, held, let go: one clockwise turn; then the
    // d-pad's left: one counterclockwise.
    steer: async () => {
      await page.evaluate(() => { window.testPad.axes[0] = 0.9; });
      await page.waitForTimeout(300);
      await page.evaluate(() => { window.testPad.axes[0] = 0.1; });
      await page.waitForTimeout(300);
      await press(kLeft);
    },
  });
  const codes = codesOf(await downloaded(page, closing, 'the pad'));
  // Pad 1's A, right and left are 0xB4, 0xB1 and 0xB0.
  const expected = [0xB4, 49, 13, 120, 49, 13, 65, 108, 13, 0xB1, 0xB0, 110, 0xB4, 0xB4, 0xB1, 0xB0];
  check(JSON.stringify(codes) === JSON.stringify(expected),
        `the pad's presses are its codes, once each: ${codes.join(' ')}`);
  await page.close();
}

async function pauseCase(context, url) {
  const page = await openPage(context, `${url}?timing`);
  await page.waitForSelector('body[data-state="running"]');
  await page.waitForTimeout(2000);
  // Without pause-on-focus-loss the page plays on when it loses the focus.
  check(!(await pausedAfter(page, () => window.dispatchEvent(new Event('blur')))),
        'losing the focus does not pause by default');
  await type(page, ['Pause']);
  await page.waitForSelector('#paused:not([hidden])');
  const held = await canvasRgb(page);
  await page.waitForTimeout(2000);
  const diff = compare(await canvasRgb(page), held);
  check(diff.count === 0, `the screen stands still while paused (${diff.count} pixels changed)`);
  check(await page.isVisible('#paused'), 'PAUSED is shown');
  const goneOn = await page.evaluate(() => performance.now());
  // Any key goes on, and is not the game's: the title card's key below is
  // the first the game takes.
  await type(page, ['x']);
  await page.waitForSelector('#paused[hidden]', {state: 'attached'});
  // The opening goes on from where it stood, and the title card waits.
  await page.waitForTimeout(13000);
  await waitUntilStill(page, 1000, 10000);
  await type(page, ['Space']);
  await page.waitForTimeout(300);
  const recording = await downloaded(page, null);
  check(/^15400 32\n/.test(recording.replace(/^#.*\n/gm, '')),
        `the game clock stood still: the title card's key at 15400 ms, alone: ${
          JSON.stringify(recording.slice(0, 40))}`);
  // The ticks did not catch up after the pause: had they, the waits after
  // it would have come to nothing until the pause's seconds were made up.
  // One wait may end short when the one before woke late (the pacing keeps
  // the beat), so it is their sum that tells.
  const waits = await page.evaluate((since) => {
    const log = Module.wormPage.log;
    const out = [];
    for (let i = 0; i + 1 < log.length && out.length < 20; ++i) {
      if (log[i][0] === 1 && log[i + 1][0] === 2 && log[i][2] > since && log[i][1] > 0) {
        out.push({ms: log[i][1], took: log[i + 1][2] - log[i][2]});
      }
    }
    return out;
  }, goneOn);
  const asked = waits.reduce((sum, w) => sum + w.ms, 0);
  const took = waits.reduce((sum, w) => sum + w.took, 0);
  check(waits.length === 20 && took >= asked / 2,
        `the waits after the pause take their time: ${took.toFixed(1)} ms of ${asked} ms asked, ` +
            `in ${waits.length} waits`);
  await page.close();

  // What pauses under each setting, in the opening; the next key goes on.
  const blur = () => window.dispatchEvent(new Event('blur'));
  const hide = () => {
    Object.defineProperty(document, 'hidden', {value: true, configurable: true});
    document.dispatchEvent(new Event('visibilitychange'));
  };
  const settingCases = [
    {query: 'pause-key=scroll-lock', what: 'Pause', act: 'Pause', pauses: false},
    {query: 'pause-key=scroll-lock', what: 'Scroll Lock', act: 'ScrollLock', pauses: true},
    {query: 'pause-key=none', what: 'Pause', act: 'Pause', pauses: false},
    {query: 'pause-key=none', what: 'Scroll Lock', act: 'ScrollLock', pauses: false},
    {query: 'pause-on-focus-loss=on', what: 'the focus lost', act: blur, pauses: true},
    {query: 'pause-on-focus-loss=on', what: 'the page hidden', act: hide, pauses: true},
  ];
  for (const {query, what, act, pauses} of settingCases) {
    const settingPage = await openPage(context, `${url}?${query}`);
    await settingPage.waitForSelector('body[data-state="running"]');
    await settingPage.waitForTimeout(1000);
    const paused = await pausedAfter(settingPage, act);
    check(paused === pauses, `${query}, ${what}: ${pauses ? 'pauses' : 'does not pause'}`);
    if (paused) {
      await type(settingPage, ['x']);
      await settingPage.waitForSelector('#paused[hidden]', {state: 'attached'});
    }
    await settingPage.close();
  }

  // A pad's press goes on as a key does.
  const padPage = await openPage(context, url, fakePad);
  await padPage.waitForSelector('body[data-state="running"]');
  await padPage.evaluate(() => window.dispatchEvent(new Event('gamepadconnected')));
  await padPage.waitForTimeout(1000);
  check(await pausedAfter(padPage, 'Pause'), 'the Pause key pauses with a pad connected');
  await padPage.evaluate(() => { window.testPad.buttons[0].pressed = true; });
  await padPage.waitForTimeout(100);
  await padPage.evaluate(() => { window.testPad.buttons[0].pressed = false; });
  await padPage.waitForTimeout(500);
  check(!(await padPage.isVisible('#paused')), "a pad's press goes on");
  await padPage.close();
}

// Whether the page is paused after `act`: a key's name to press, or a
// function to run in the page.
async function pausedAfter(page, act) {
  if (typeof act === 'string') await type(page, [act]);
  else await page.evaluate(act);
  await page.waitForTimeout(500);
  return page.isVisible('#paused');
}

// Whether `box` lies wholly in a viewport of `width` x `height`.
function inView(box, width, height) {
  return box !== null && box.x >= 0 && box.y >= 0 && box.x + box.width <= width + 0.5 &&
         box.y + box.height <= height + 0.5 && box.width > 0 && box.height > 0;
}

async function layoutCase(context, url) {
  // At each size: the picture wholly in view at the largest size that
  // fits its stage by the window's rules, and the controls (and, where
  // there is room beside it, how to play) too, with nothing to scroll.
  const sizes = [
    {width: 1366, height: 768, notes: true, fit: 'fit'},
    {width: 1280, height: 720, notes: true, fit: 'fit'},
    {width: 800, height: 600, notes: false, fit: 'fit'},
    {width: 1920, height: 1080, notes: true, fit: 'whole'},
    // The setting, in a game played (the opening), not replayed.
    {width: 1366, height: 768, notes: true, fit: 'whole', query: '?scaling=whole'},
  ];
  for (const size of sizes) {
    const what = `${size.width} x ${size.height}${size.query ?? ''}`;
    const page = await openPage(context, url + (size.query ?? '?replay=round-in-play.keys&headless'));
    await page.setViewportSize({width: size.width, height: size.height});
    await page.waitForSelector(`body[data-state="${size.query ? 'running' : 'replayed'}"]`,
                               {timeout: 30000});
    await page.waitForTimeout(500);
    if (process.env.WORM_WEB_KEEP) {
      await page.screenshot({path: join(process.env.WORM_WEB_KEEP, `layout-${what.replace(/\W+/g, '_')}.png`)});
    }
    const shown = size.fit === 'fit' ? '#fit' : '#screen';
    const fit = await page.evaluate(() => document.getElementById('screen').dataset.fit);
    check(fit === size.fit, `${what}: the picture is laid out ${fit}`);
    const picture = await page.locator(shown).boundingBox();
    const stage = await page.locator('#stage').boundingBox();
    check(inView(picture, size.width, size.height), `${what}: the picture is in view`);
    if (size.fit === 'fit') {
      // As large as the stage lets a 4:3 picture be.
      const largest = Math.min(stage.width, stage.height * 4 / 3);
      check(Math.abs(picture.width - largest) <= 2 && Math.abs(picture.height * 4 / 3 - largest) <= 2,
            `${what}: the picture is ${picture.width} x ${picture.height}, the largest in ${
              stage.width} x ${stage.height}`);
    } else {
      const scale = Math.max(1, Math.floor(Math.min(stage.width / 640, stage.height / 480)));
      check(picture.width === 640 * scale && picture.height === 480 * scale,
            `${what}: the picture is ${picture.width} x ${picture.height}, scale ${scale}`);
    }
    for (const control of ['#status', '#download', '#pick', '#settings-button']) {
      check(inView(await page.locator(control).boundingBox(), size.width, size.height),
            `${what}: ${control} is in view`);
    }
    if (size.notes) {
      check(inView(await page.locator('#notes').boundingBox(), size.width, size.height),
            `${what}: how to play is in view`);
    }
    const scrolls = await page.evaluate(() => [document.documentElement.scrollWidth,
                                               document.documentElement.scrollHeight]);
    check(scrolls[0] <= size.width && scrolls[1] <= size.height,
          `${what}: nothing to scroll (${scrolls[0]} x ${scrolls[1]})`);
    // The settings form, opened: every field and its buttons in view as it
    // opens, with nothing to hunt for.
    await page.click('#settings-button');
    const parts = await page.locator('#settings input, #settings button').all();
    const outside = [];
    for (const part of parts) {
      if (!inView(await part.boundingBox(), size.width, size.height)) {
        outside.push((await part.getAttribute('name')) ?? (await part.textContent()));
      }
    }
    check(parts.length > 2 && outside.length === 0,
          `${what}: the settings form's ${parts.length} fields and buttons are in view` +
          (outside.length ? ` but for ${outside.join(', ')}` : ''));
    await page.close();
  }
  // Crisp at fit sizes: every pixel of the fit picture not on a seam
  // between two screen pixels is a colour of the screen, exactly.
  const page = await openPage(context, `${url}?replay=round-in-play.keys&headless`);
  await page.setViewportSize({width: 1366, height: 768});
  await page.waitForSelector('body[data-state="replayed"]', {timeout: 30000});
  await drawScreen(page);
  const stray = await page.evaluate(() => {
    const fit = document.getElementById('fit');
    const screen = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 480).data;
    const shown = fit.getContext('2d').getImageData(0, 0, fit.width, fit.height).data;
    let count = 0;
    for (let y = 0; y < fit.height; ++y) {
      const sy = (y + 0.5) * 480 / fit.height;
      if (Math.abs(sy - Math.round(sy)) * fit.height / 480 < 1) continue;  // a seam
      for (let x = 0; x < fit.width; ++x) {
        const sx = (x + 0.5) * 640 / fit.width;
        if (Math.abs(sx - Math.round(sx)) * fit.width / 640 < 1) continue;
        const i = 4 * (y * fit.width + x), j = 4 * (Math.floor(sy) * 640 + Math.floor(sx));
        if (shown[i] !== screen[j] || shown[i + 1] !== screen[j + 1] || shown[i + 2] !== screen[j + 2]) ++count;
      }
    }
    return count;
  });
  check(stray === 0, `the fit picture is crisp: ${stray} pixels off a seam are not their screen pixel's`);
  await page.close();
}

const cases = {examples: examplesCase, picked: pickedCase, timers: timersCase, typed: typedCase,
               settings: settingsCase, pads: padsCase, pause: pauseCase, layout: layoutCase};
// Beside the page: the examples, and a recording that is malformed.
await runCase('page_test.mjs', cases, which, async () => {
  const extra = mkdtempSync(join(tmpdir(), 'worm-web-data-'));
  writeFileSync(join(extra, 'malformed.keys'), 'soon 32\n');
  const server = await serve([site, examples, extra, docs]);
  const browser = await launch();
  return {
    args: [browser.context, server.url],
    close: async () => {
      await browser.close();
      await server.close();
      rmSync(extra, {recursive: true, force: true});
    },
  };
});
