// SPDX-License-Identifier: GPL-2.0-or-later
//
// The page on a phone: real headless chromium with a phone's viewport
// (device scale 3) and touch screen, touched with real touch events
// (playwright's touchscreen, CDP's Input.dispatchTouchEvent), typed into by
// the keyboard only where a field has the focus, as a phone's keyboard
// types; all on 127.0.0.1:
//
//   node touch_test.mjs SITE EXAMPLES WORM CASE
//
// CASE is one of:
//   fits   upright and sideways: a tap on the picture goes on at the title
//          card, and at the first key question the whole picture, at least
//          360 pixels across the screen's short side, and every control are
//          in view, with nothing to scroll
//   match  a two-worm match set up and played with taps and the fields
//          alone, to the closing screen; the recording the page offers holds
//          the touch controls' pad codes and replays natively to the same
//          screen
//   joins  a phone joins a dedicated host, answers its setup in the fields,
//          binds its worm's controls, steers with them and goes on with taps
//          to the match's end: its screen and recording are the host's
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

import {canvasRgb, check, codesOf, compare, failures, launch, readPng, runCase, serve,
        waitUntilStill} from './page.mjs';
import {hostPort, Program} from './programs.mjs';

const [site, examples, worm, which] = process.argv.slice(2);

const kUpright = {width: 390, height: 844};
const kSideways = {width: 844, height: 390};
// The codes of the page's first touch pad (pad 1): the first worm's
// controls turn with d-pad right and left, the second's with B and X, and a
// tap on the picture is Start.
const kTap = 0xbb;
const kSets = [{clockwise: 0xb1, counterclockwise: 0xb0}, {clockwise: 0xb5, counterclockwise: 0xb6}];

async function openPage(context, url) {
  const page = await context.newPage();
  page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  page.on('response', (response) => {
    if (response.status() >= 400) failures.push(`${response.url()}: ${response.status()}`);
  });
  await page.goto(url);
  return page;
}

// A touch at the middle of what `selector` finds.
async function tap(page, selector) {
  const box = await page.locator(selector).boundingBox();
  if (box === null) throw new Error(`${selector} is not shown`);
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
}

async function asked(page, what, timeout = 10000) {
  await page.waitForSelector(`body[data-asking="${what}"]`, {timeout});
}

// The answer to the typed question `what` (1 the count, 2 the mode, 3 the
// score, 4 a name): the field touched, `text` typed on the phone's
// keyboard, OK touched.
async function answer(page, what, text) {
  await asked(page, what);
  await page.waitForSelector('#ask:not([hidden])');
  await tap(page, '#answer');
  if (text) await page.keyboard.type(text);
  await tap(page, '#answer-go');
}

// Player `player`'s worm's controls bound: the control the question wants
// touched, clockwise then counterclockwise, then "Go on".
async function bind(page, player) {
  const set = `.set[data-set="${player - 1}"]`;
  for (const control of [0, 1]) {
    const wanted = `${set} [data-control="${control}"].wanted`;
    await page.waitForSelector(wanted, {timeout: 10000});
    await tap(page, wanted);
  }
  await asked(page, 6);
  await tap(page, '#keys-go-on');
}

// From the title card waiting for a key: a tap on the picture goes on, and
// the page offers the count's field.
async function tapThroughTitle(page) {
  await page.waitForSelector('body[data-state="running"]');
  await waitUntilStill(page, 1000, 15000);
  await tap(page, '#stage');
  await asked(page, 1);
  check(await page.isVisible('#answer'), 'a tap on the picture goes on at the title card');
}

// Whether `box` lies wholly in a viewport of `size`.
function inView(box, size) {
  return box !== null && box.x >= 0 && box.y >= 0 && box.width > 0 && box.height > 0 &&
         box.x + box.width <= size.width + 0.5 && box.y + box.height <= size.height + 0.5;
}

async function fitsCase(url) {
  for (const [size, what] of [[kUpright, 'upright'], [kSideways, 'sideways']]) {
    const browser = await launch({device: {viewport: size, deviceScaleFactor: 3, hasTouch: true,
                                           isMobile: true}});
    try {
      const page = await openPage(browser.context, `${url}?opening=skip`);
      await tapThroughTitle(page);
      await answer(page, 1, '2');
      await answer(page, 2, '');
      await answer(page, 3, '1');
      await answer(page, 4, 'Ann');
      await page.waitForSelector('.set[data-set="0"] [data-control="0"].wanted');
      const shown = (await page.isVisible('#fit')) ? '#fit' : '#screen';
      const picture = await page.locator(shown).boundingBox();
      check(inView(picture, size), `${what}: the picture is in view (${JSON.stringify(picture)})`);
      const across = size.width < size.height ? picture.width : picture.height;
      check(across >= 360, `${what}: the picture is ${across} pixels across the short side`);
      check(Math.abs(picture.width * 3 - picture.height * 4) <= 4, `${what}: the picture is 4:3`);
      for (const control of ['#status', '#ask-keys', '.set[data-set="0"] [data-control="0"]',
                             '.set[data-set="0"] [data-control="1"]', '#download', '#pick',
                             '#settings-button']) {
        check(inView(await page.locator(control).boundingBox(), size), `${what}: ${control} is in view`);
      }
      const thumbs = await page.locator('.set button >> visible=true').evaluateAll(
          (buttons) => buttons.map((b) => Math.min(b.offsetWidth, b.offsetHeight)));
      check(thumbs.length === 2 && thumbs.every((side) => side >= 48),
            `${what}: the controls are large enough for thumbs (${thumbs.join(', ')} px)`);
      const scrolls = await page.evaluate(() => [document.documentElement.scrollWidth,
                                                 document.documentElement.scrollHeight]);
      check(scrolls[0] <= size.width && scrolls[1] <= size.height,
            `${what}: nothing to scroll (${scrolls[0]} x ${scrolls[1]})`);
    } finally {
      await browser.close();
    }
  }
}

async function matchCase(url) {
  const browser = await launch({device: {viewport: kUpright, deviceScaleFactor: 3, hasTouch: true,
                                         isMobile: true}});
  const dir = mkdtempSync(join(tmpdir(), 'worm-touch-'));
  try {
    const page = await openPage(browser.context, `${url}?opening=skip&seed=7`);
    await tapThroughTitle(page);
    await answer(page, 1, '2');
    await answer(page, 2, '');
    await answer(page, 3, '1');
    for (const [player, name] of [[1, 'Ann'], [2, 'Bob']]) {
      await answer(page, 4, name);
      await bind(page, player);
    }
    // "press any key to continue", the standings, then the round.
    await asked(page, 0);
    await waitUntilStill(page, 500, 5000);
    await tap(page, '#stage');
    await waitUntilStill(page, 500, 5000);
    await tap(page, '#stage');
    // The banner holds still for a second; then each worm turns once.
    await page.waitForTimeout(1400);
    await tap(page, '.set[data-set="0"] [data-control="0"]');
    await tap(page, '.set[data-set="1"] [data-control="1"]');
    await waitUntilStill(page, 1500, 40000);
    const closing = await canvasRgb(page);

    const [download] = await Promise.all([page.waitForEvent('download'), tap(page, '#download')]);
    const keys = join(dir, 'played.keys');
    const shot = join(dir, 'played.png');
    await download.saveAs(keys);
    const codes = codesOf(readFileSync(keys, 'utf8'));
    const pressed = [kTap, kSets[0].clockwise, kSets[0].counterclockwise, kSets[1].clockwise,
                     kSets[1].counterclockwise];
    check(pressed.every((code) => codes.includes(code)),
          `the recording holds the touch pad's codes: ${codes.join(' ')}`);
    check(codes.filter((code) => code === kSets[0].clockwise).length === 2 &&
          codes.filter((code) => code === kSets[1].counterclockwise).length === 2,
          'a control touched is one key: bound once, turned once');
    execFileSync(worm, ['--headless', '--replay', keys, '--screenshot', shot]);
    const diff = compare(readPng(shot).rgb, closing);
    check(diff.count === 0, 'the recording replays natively to the closing screen' +
                            (diff.count ? ` (${diff.count} pixels differ)` : ''));
    const title = await page.evaluate(() => document.title);
    check(title.length > 0, 'the page is still up');
  } finally {
    await browser.close();
    rmSync(dir, {recursive: true, force: true});
  }
}

async function joinsCase() {
  const dir = mkdtempSync(join(tmpdir(), 'worm-touch-join-'));
  const host = new Program([worm, '--host', '--headless', '--port', '0', '--no-settings',
                            '--page', site, '--record', join(dir, 'host.keys'),
                            '--screenshot', join(dir, 'host.png'), '--skip-opening',
                            '--seed', '1']);
  const browser = await launch({device: {viewport: kSideways, deviceScaleFactor: 3, hasTouch: true,
                                         isMobile: true}});
  try {
    host.port = await hostPort(host);
    const where = `127.0.0.1:${host.port}`;
    const page = await openPage(browser.context, `http://${where}/?join=${where}`);
    await page.waitForSelector('body[data-guest="joined"]', {timeout: 15000});
    check(/taps/.test(await page.textContent('#status')), 'the phone is told its taps go to the host');
    await tapThroughTitle(page);
    await answer(page, 1, '1');
    await answer(page, 2, '');
    await answer(page, 3, '1');
    await answer(page, 4, 'Al');
    await bind(page, 1);
    await asked(page, 0);
    // Turned once in the round; taps now and then go on at the prompts
    // until the match ends.
    const end = Date.now() + 90000;
    for (let taps = 0; host.status === undefined && Date.now() < end; ++taps) {
      await page.waitForTimeout(700);
      if (host.status !== undefined) break;
      await tap(page, taps === 4 ? '.set[data-set="0"] [data-control="1"]' : '#stage');
    }
    check((await host.exited) === 0, `the host ends its match with status 0: ${host.output}`);
    await page.waitForSelector('body[data-state="ended"]', {timeout: 15000});
    await waitUntilStill(page, 500, 5000);
    const diff = compare(await canvasRgb(page), readPng(join(dir, 'host.png')).rgb);
    check(diff.count === 0, 'the phone ends on the host\'s screen' +
                            (diff.count ? ` (${diff.count} pixels differ)` : ''));
    const [download] = await Promise.all([page.waitForEvent('download'), tap(page, '#download')]);
    const file = join(dir, 'page.keys');
    await download.saveAs(file);
    const hosts = readFileSync(join(dir, 'host.keys'));
    check(readFileSync(file).equals(hosts), 'the phone\'s recording is the host\'s, byte for byte');
    const codes = codesOf(hosts.toString('utf8'));
    check(codes.includes(kSets[0].clockwise) && codes.includes(kSets[0].counterclockwise) &&
          codes.includes(kTap), `the host took the phone's pad codes: ${codes.join(' ')}`);
  } finally {
    await browser.close();
    await host.stop();
    rmSync(dir, {recursive: true, force: true});
  }
}

const cases = {fits: fitsCase, match: matchCase, joins: joinsCase};
await runCase('touch_test.mjs', cases, which, async () => {
  const server = await serve([site, examples]);
  return {args: [server.url], close: () => server.close()};
});
