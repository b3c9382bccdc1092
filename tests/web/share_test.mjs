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
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readdirSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {inflateRawSync} from 'node:zlib';

import {canvasRgb, check, compare, failures, launch, readPng, runCase, serve,
        waitUntilStill} from './page.mjs';

const [site, examples, worm, which] = process.argv.slice(2);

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

const cases = {link: linkCase};
await runCase('share_test.mjs', cases, which, async () => {
  const server = await serve([site]);
  const browser = await launch();
  return {
    args: [browser.context, server.url],
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
});
