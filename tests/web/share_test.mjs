// SPDX-License-Identifier: GPL-2.0-or-later
//
// Recordings in links, in real headless chromium served on 127.0.0.1:
//
//   node share_test.mjs SITE EXAMPLES WORM CASE
//
//   link      a #keys= link made by Python's zlib (raw deflate, base64url)
//             replays with ?headless to the screen of the native headless
//             replay, and in real time too; the page's Share gives a link
//             whose recording is the match it replayed; links that are not
//             recordings, or inflate past any match, are refused in words
//   timeline  a replay in real time shows its timeline (a slider); held,
//             each seek of the slider, its buttons and its keys lands on the
//             screen of the headless replay at that time (SCREEN_AT, the
//             test program worm_screen_at); let go, it plays to its end and
//             the timeline goes
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readdirSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {inflateRawSync} from 'node:zlib';

import {canvasRgb, check, compare, failures, launch, readPng, runCase, serve,
        waitUntilStill} from './page.mjs';

const [site, examples, worm, which, screenAtProgram] = process.argv.slice(2);
const data = new URL('../data/timeline/', import.meta.url).pathname;

// The link's payload as anyone's script makes it: Python's zlib, raw.
function payloadOf(text) {
  const script = 'import base64,sys,zlib\n' +
                 'c = zlib.compressobj(9, zlib.DEFLATED, -15)\n' +
                 'd = c.compress(sys.stdin.buffer.read()) + c.flush()\n' +
                 'print(base64.urlsafe_b64encode(d).decode().rstrip("="))\n';
  return execFileSync('python3', ['-c', script], {input: text}).toString().trim();
}

// The screen the native program ends a headless replay of `text` on, with
// `args` more.
function nativeScreen(text, args = []) {
  const dir = mkdtempSync(join(tmpdir(), 'worm-web-share-'));
  try {
    const keys = join(dir, 'r.keys');
    const shot = join(dir, 'r.png');
    execFileSync('sh', ['-c', 'cat > "$1"', 'sh', keys], {input: text});
    execFileSync(worm, ['--no-settings', '--headless', '--replay', keys, '--screenshot', shot,
                        ...args]);
    return readPng(shot).rgb;
  } finally {
    rmSync(dir, {recursive: true, force: true});
  }
}

function checkSame(actual, expected, what) {
  const diff = compare(actual, expected);
  check(diff.count === 0, `${what}: ${diff.count === 0 ? 'pixel for pixel' :
                            `${diff.count} pixels differ, the first at (${diff.first.x}, ${diff.first.y})`}`);
}

async function openPage(context, url) {
  const page = await context.newPage();
  page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  await page.goto(url);
  return page;
}

// The keys of a recording's text, its comments and blank lines left out.
function keysOf(text) {
  return text.split('\n').map((line) => line.replace(/#.*/, '').trim()).filter((l) => l).join('\n');
}

async function linkCase(context, url) {
  const names = readdirSync(examples).filter((f) => f.endsWith('.keys')).sort();
  for (const name of names) {
    const text = readFileSync(join(examples, name));
    const page = await openPage(context, `${url}?headless#keys=${payloadOf(text)}`);
    await page.waitForSelector('body[data-state="replayed"]', {timeout: 30000});
    checkSame(await canvasRgb(page), nativeScreen(text), `${name} from a link, headless`);
    await page.close();
  }

  // In real time, the keyboard taking over after it; then Share gives it.
  const name = 'headon_duel.keys';
  const text = readFileSync(join(examples, name), 'utf8');
  const page = await openPage(context, `${url}?opening=skip#keys=${payloadOf(text)}`);
  await page.waitForSelector('body[data-state="running"]');
  const began = Date.now();
  await page.waitForTimeout(2000);
  await waitUntilStill(page, 1500, 20000);
  const took = Date.now() - began;
  console.log(`     played in ${took} ms of real time`);
  checkSame(await canvasRgb(page), nativeScreen(text, ['--opening', 'skip']),
            `${name} from a link, in real time`);
  check(took > 2500, `it took the match's time (${took} ms)`);
  await page.click('#share');
  await page.waitForFunction(() => !document.getElementById('share-link').hidden);
  const link = await page.inputValue('#share-link');
  check(link.startsWith(`${url}?opening=skip#keys=`), `Share's link keeps the address's settings: ${link.slice(0, 60)}`);
  const shared = inflateRawSync(Buffer.from(link.split('#keys=')[1], 'base64url')).toString();
  // The keys the page took, stamped as it took them: the same codes, and
  // the same match natively.
  const codes = (t) => keysOf(t).split('\n').map((line) => line.split(' ')[1]).join(',');
  check(codes(shared) === codes(text), 'Share\'s link holds the keys of the match replayed');
  checkSame(nativeScreen(shared, ['--opening', 'skip']), nativeScreen(text, ['--opening', 'skip']),
            'Share\'s link replays natively to the same screen');
  await page.close();

  // What is no recording is refused in words, and nothing plays.
  const bomb = execFileSync('python3', ['-c',
    'import base64,zlib\n' +
    'c = zlib.compressobj(9, zlib.DEFLATED, -15)\n' +
    'd = c.compress(b"0 32\\n" * (4 << 20)) + c.flush()\n' +
    'print(base64.urlsafe_b64encode(d).decode().rstrip("="))\n']).toString().trim();
  for (const [hash, says] of [['#keys=not*base64', /not base64url/],
                              ['#keys=q83vEjRWeJCrze8S', /not raw deflate/],
                              [`#keys=${bomb}`, /larger than any match/],
                              [`#keys=${payloadOf('0 32\nsoon 13\n')}`, /link\.keys:2/]]) {
    const refused = await openPage(context, `${url}?headless${hash}`);
    await refused.waitForSelector('body[data-state="failed"]', {timeout: 30000});
    const said = await refused.textContent('#status');
    check(says.test(said), `${hash.slice(0, 24)}… is refused: "${said}"`);
    await refused.close();
  }
}

// The screen of the headless replay of `keys` at `ms`, from the test
// program.
function screenAt(keys, ms) {
  const dir = mkdtempSync(join(tmpdir(), 'worm-web-at-'));
  try {
    const shot = join(dir, 'at.png');
    execFileSync(screenAtProgram, [keys, String(ms), shot]);
    return readPng(shot).rgb;
  } finally {
    rmSync(dir, {recursive: true, force: true});
  }
}

async function timelineCase(context, url) {
  const keys = join(data, 'rounds.keys');
  const page = await openPage(context, `${url}?replay=rounds.keys`);
  await page.waitForSelector('#timeline:not([hidden])', {timeout: 30000});
  const length = Number(await page.getAttribute('#timeline-slider', 'max'));
  check(length === 67530, `the slider spans the recording (${length} ms)`);
  const at = () => page.evaluate(() => Number(document.getElementById('timeline').dataset.at));
  // Held first, then each seek holds where it lands.
  await page.click('#timeline-hold');
  await page.waitForSelector('#timeline[data-held="yes"]');
  const slide = (ms) => page.evaluate((value) => {
    const slider = document.getElementById('timeline-slider');
    slider.value = String(value);
    slider.dispatchEvent(new Event('input'));
    slider.dispatchEvent(new Event('change'));
  }, ms);
  const steps = [
    ['the slider to 25 s', () => slide(25000), () => 25000],
    ['the slider back to 12.345 s', () => slide(12345), () => 12345],
    ['+10 s', () => page.click('#timeline [data-ask="2"]'), (was) => was + 10000],
    ['the right arrow', () => page.keyboard.press('ArrowRight'), (was) => was + 10000],
    ['the left arrow', () => page.keyboard.press('ArrowLeft'), (was) => was - 10000],
    ['the slider to 50 s', () => slide(50000), () => 50000],
  ];
  let was = 0;
  for (const [what, act, where] of steps) {
    const want = where(was);
    await act();
    await page.waitForFunction((ms) => Number(document.getElementById('timeline').dataset.at) === ms,
                               want, {timeout: 30000});
    await waitUntilStill(page, 500, 20000);
    checkSame(await canvasRgb(page), screenAt(keys, want), `${what} lands at ${want} ms`);
    was = want;
  }
  // Page Up from 50 s: the round in play started at its banner, and the
  // one before it is the recording's first.
  await page.keyboard.press('PageUp');
  await page.waitForFunction((ms) => Number(document.getElementById('timeline').dataset.at) < ms,
                             50000, {timeout: 30000});
  await waitUntilStill(page, 500, 20000);
  const round = await at();
  checkSame(await canvasRgb(page), screenAt(keys, round), `Page Up lands on a round's start (${round} ms)`);
  // Faster, let go: it plays to its end, and the keyboard is the game's.
  await page.click('#timeline [data-ask="6"]');
  await page.click('#timeline [data-ask="6"]');
  await page.waitForFunction(() => /^4\u00d7/.test(document.getElementById('timeline-said').textContent));
  await page.click('#timeline-hold');
  await page.waitForSelector('#timeline[data-state="over"]', {state: 'attached', timeout: 60000});
  check(await page.evaluate(() => document.getElementById('timeline').hidden), 'the timeline goes when the recording has run out');
  await page.close();
}

const cases = {link: linkCase, timeline: timelineCase};
await runCase('share_test.mjs', cases, which, async () => {
  const server = await serve([site, data]);
  const browser = await launch();
  return {
    args: [browser.context, server.url],
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
});
