// SPDX-License-Identifier: GPL-2.0-or-later
//
// The page as a guest of a native host, in real headless chromium, all on
// 127.0.0.1:
//
//   node guest_test.mjs SITE EXAMPLES WORM CASE
//
// SITE is the built page (build-web/site), EXAMPLES the example recordings
// with their PNGs, WORM the native program. CASE is one of:
//   joins     a dedicated host serves the page; one page joins it
//             (?join=HOST:PORT), answers the setup and plays a solo match
//             to the closing screen while another watches (&watch): both
//             pages end on the host's screen, and both recordings they
//             offer are the host's, byte for byte
//   refused   hosts that refuse (versions, full, too many tries, a wrong
//             password), one that stays silent, an address where nobody
//             answers and addresses that are none: the page says why, a
//             refusal in the host's own words; refused for its password it
//             shows the password field, and joins again with what is typed
//   left      the host is killed in the middle of the match: the page says
//             the host has left
//   stopped   the host's process is stopped, its connection open: the page
//             says the host stopped answering
//   password  a host with a password: the page asks for it, says a wrong
//             one was refused, and joins with the right one (needs answer.js
//             beside the page, which makes the password's key)
import {createHash} from 'node:crypto';
import {createServer} from 'node:http';
import {existsSync, mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

import {canvasRgb, check, compare, failures, launch, readPng, runCase, serve,
        waitUntilStill} from './page.mjs';
import {hostPort, Program, stopAll} from './programs.mjs';

const [site, examples, worm, which] = process.argv.slice(2);

// A dedicated host serving the page, stopped by its PID however the test
// ends; its port, from its first line.
async function dedicatedHost(dir, extra = []) {
  const host = new Program([worm, '--host', '--headless', '--port', '0', '--no-settings',
                            '--page', site, '--record', join(dir, 'host.keys'),
                            '--screenshot', join(dir, 'host.png'), ...extra]);
  host.port = await hostPort(host);
  return host;
}

async function openPage(context, url) {
  const page = await context.newPage();
  page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  await page.goto(url);
  return page;
}

const guestOf = (page) => page.evaluate(() => document.body.dataset.guest);
const statusOf = (page) => page.textContent('#status');

async function waitForGuest(page, news, timeoutMs = 15000) {
  await page.waitForSelector(`body[data-guest="${news}"]`, {timeout: timeoutMs});
}

// The recording the page offers for download, as bytes.
async function downloaded(page, dir, name) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  const file = join(dir, name);
  await download.saveAs(file);
  return readFileSync(file);
}

async function joinsCase(context, dir) {
  const host = await dedicatedHost(dir, ['--skip-opening', '--seed', '1']);
  const where = `127.0.0.1:${host.port}`;
  const url = `http://${where}/`;
  const player = await openPage(context, `${url}?join=${where}`);
  const watcher = await openPage(context, `${url}?join=${where}&watch`);
  await waitForGuest(player, 'joined');
  await waitForGuest(watcher, 'joined');
  check(/Joined the match of 127\.0\.0\.1/.test(await statusOf(player)),
        'the player is told it joined');
  check(/Watching the match/.test(await statusOf(watcher)), 'the watcher is told it watches');
  check(!(await player.isVisible('#joining')), 'no password is asked of a host without one');

  // The title card, one worm, standard mode, winning score 1, a name, its
  // keys, the prompt before the round; then a key now and then, which the
  // round ignores and the prompts after it take, until the match ends.
  await player.focus('#screen');
  await player.keyboard.type(' 1');
  await player.keyboard.press('Enter');
  await player.keyboard.type('x1');
  await player.keyboard.press('Enter');
  await player.keyboard.type('Al');
  await player.keyboard.press('Enter');
  await player.keyboard.type('kjn ');
  // Typed on the watching page, nothing reaches the match.
  await watcher.focus('#screen');
  await watcher.keyboard.type('q');
  // Paused for a while of the match, the watching page holds its own screen
  // only: the host's news is taken meanwhile rather than left to pile up
  // unread (past a bound it would count as no host), and the page catches
  // up when it goes on.
  await watcher.keyboard.press('Pause');
  await watcher.waitForSelector('#paused:not([hidden])');
  const end = Date.now() + 90000;
  for (let presses = 0; host.status === undefined && Date.now() < end; ++presses) {
    await player.waitForTimeout(700);
    if (presses === 5) {
      const unread = await watcher.evaluate(() => Module.wormNet.heard.length);
      check(unread < 16, `the paused page takes the host's news meanwhile: ${unread} frames unread`);
      await watcher.keyboard.press('x');
    }
    if (host.status === undefined) await player.keyboard.press('Space');
  }
  check((await host.exited) === 0, `the host ends its match with status 0: ${host.output}`);
  for (const [page, who] of [[player, 'the player'], [watcher, 'the watcher']]) {
    await page.waitForSelector('body[data-state="ended"]', {timeout: 15000});
    check((await guestOf(page)) === 'over', `${who} hears the match is over`);
    check(/match is over/.test(await statusOf(page)), `${who} says the match is over`);
    await waitUntilStill(page, 500, 5000);
    const diff = compare(await canvasRgb(page), readPng(join(dir, 'host.png')).rgb);
    check(diff.count === 0, `${who} ends on the host's screen` +
                            (diff.count ? ` (${diff.count} pixels differ)` : ''));
    const recording = await downloaded(page, dir, 'page.keys');
    check(recording.equals(readFileSync(join(dir, 'host.keys'))),
          `${who}'s recording is the host's, byte for byte`);
  }
  const example = readPng(join(examples, 'solo_one_round.png')).rgb;
  check(compare(readPng(join(dir, 'host.png')).rgb, example).count === 0,
        'the match ends on the closing screen of a solo round');
}

// A host that refuses everyone who says hello with `refusals`, one for each
// connection in turn (the last for all after it): a WebSocket server on
// 127.0.0.1 that answers the first frame it hears with the next refusal.
async function refusingHost(refusals) {
  let connections = 0;
  const sockets = new Set();
  const server = createServer((request, response) => {
    response.writeHead(404);
    response.end();
  });
  server.on('upgrade', (request, socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    const accept = createHash('sha1')
        .update(request.headers['sec-websocket-key'] + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11')
        .digest('base64');
    socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n' +
                 `Connection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
    const refusal = refusals[Math.min(connections++, refusals.length - 1)];
    // With none, it hears the hello and stays silent.
    if (refusal) {
      socket.once('data', () => {
        // One unmasked binary frame, shorter than 126 bytes.
        socket.write(Buffer.concat([Buffer.from([0x82, refusal.length]), refusal]));
      });
    }
    socket.on('error', () => {});
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    connections: () => connections,
    close: () => {
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// A refusal's bytes: why (1 password, 2 versions, 3 full, 4 too many
// tries, any other a reason the page does not know), the host's protocol
// version, seconds to wait, its program, and its sentence.
function refusal(why, {version = 3, wait = 0, program = '1.0.0', text = ''} = {}) {
  const name = Buffer.from(program);
  const sentence = Buffer.from(text);
  return Buffer.concat([Buffer.from([3, why, version & 255, version >> 8, wait & 255, wait >> 8,
                                     name.length]), name, Buffer.from([sentence.length]),
                        sentence]);
}

async function refusedCase(context, dir, url) {
  const cases = [
    ['versions', [refusal(2, {version: 4, program: '9.9.9', text: 'this host speaks 4'})],
     new RegExp('refused this page: the host runs worm 9\\.9\\.9, protocol version 4, ' +
                'and this is worm .*, protocol version 3: versions that cannot play together')],
    ['full', [refusal(3, {text: 'no room here'})], /refused this page: no room here/],
    ['a reason the page does not know', [refusal(9, {text: 'busy: knock again'})],
     /refused this page: busy: knock again/],
    ['too many tries', [refusal(4, {wait: 30, text: 'too many tries; try again in 30 s'})],
     /refused this page: too many tries; try again in 30 s/],
  ];
  for (const [what, refusals, said] of cases) {
    const host = await refusingHost(refusals);
    const page = await openPage(context, `${url}?join=127.0.0.1:${host.port}`);
    await waitForGuest(page, 'refused');
    const status = await statusOf(page);
    check(said.test(status), `${what}: "${status}"`);
    check((await page.evaluate(() => document.body.dataset.state)) === 'failed' &&
          !(await page.isVisible('#joining')),
          `${what}: the game does not start, no password is asked`);
    await page.close();
    await host.close();
  }

  // Refused for its password, the page asks for one and knocks again with
  // it; this host then refuses it for its tries.
  const host = await refusingHost([refusal(1, {text: 'wrong password'}),
                                   refusal(4, {wait: 5, text: 'too many tries from this address; try again in 5 s'})]);
  const page = await openPage(context, `${url}?join=127.0.0.1:${host.port}`);
  await waitForGuest(page, 'password');
  check(await page.isVisible('#password') && await page.isVisible('#join'),
        'a wrong password shows the password field and its button');
  check(/refused the password/.test(await statusOf(page)), 'the page says it was refused');
  await page.fill('#password', 'guess');
  await page.click('#join');
  await waitForGuest(page, 'refused');
  check(host.connections() === 2, 'the page knocks again with the password given');
  check(/too many tries from this address; try again in 5 s/.test(await statusOf(page)),
        `then it says why it was refused: "${await statusOf(page)}"`);
  check(!(await page.evaluate(() => location.href + localStorage.length)).includes('guess'),
        'the password is neither in the address nor kept');
  await page.close();
  await host.close();

  // A host that lets the page in and says nothing: it gives up in a few
  // seconds, as the program does.
  const silent = await refusingHost([]);
  const waiting = await openPage(context, `${url}?join=127.0.0.1:${silent.port}`);
  await waitForGuest(waiting, 'unreachable', 20000);
  check(/did not welcome this guest/.test(await statusOf(waiting)),
        `a host that stays silent: "${await statusOf(waiting)}"`);
  await waiting.close();
  await silent.close();

  // Nobody at the address.
  const nobody = createServer();
  await new Promise((resolve) => nobody.listen(0, '127.0.0.1', resolve));
  const closedPort = nobody.address().port;
  await new Promise((resolve) => nobody.close(resolve));
  const alone = await openPage(context, `${url}?join=127.0.0.1:${closedPort}`);
  await waitForGuest(alone, 'unreachable');
  check(/could not join the host at .*: no host answers at 127\.0\.0\.1/
            .test(await statusOf(alone)),
        `nobody at the address: "${await statusOf(alone)}"`);
  await alone.close();
  // An address that is no host's name is not made into another address.
  const odd = await openPage(context, `${url}?join=${encodeURIComponent('127.0.0.1/x?y')}`);
  await waitForGuest(odd, 'unreachable');
  check(/cannot find the host 127\.0\.0\.1\/x\?y/.test(await statusOf(odd)),
        `a name that is no host's: "${await statusOf(odd)}"`);
  await odd.close();
  // A port that is none is the command line's mistake, said as the program
  // says it.
  const noPort = await openPage(context, `${url}?join=127.0.0.1:0`);
  await noPort.waitForSelector('body[data-state="failed"]', {timeout: 15000});
  check(/could not start: .*port 1 to 65535/.test(await statusOf(noPort)),
        `a port that is none: "${await statusOf(noPort)}"`);
  await noPort.close();
}

async function leftCase(context, dir) {
  const host = await dedicatedHost(dir, ['--skip-opening', '--seed', '1']);
  const where = `127.0.0.1:${host.port}`;
  const page = await openPage(context, `http://${where}/?join=${where}`);
  await waitForGuest(page, 'joined');
  await page.focus('#screen');
  await page.keyboard.type(' 1');
  await page.keyboard.press('Enter');
  await page.waitForTimeout(500);
  process.kill(host.pid, 'SIGKILL');
  await host.exited;
  await waitForGuest(page, 'left', 20000);
  const status = await statusOf(page);
  check(/^The host has left/.test(status), `the page says the host has left: "${status}"`);
  check((await page.evaluate(() => document.body.dataset.state)) === 'ended',
        'the game has ended');
}

// The host's process stopped (SIGSTOP), its connection left open: the page
// watching it hears nothing, not even its beat, and says so in a few
// seconds rather than watching for ever.
async function stoppedCase(context, dir) {
  const host = await dedicatedHost(dir, ['--skip-opening']);
  const where = `127.0.0.1:${host.port}`;
  const page = await openPage(context, `http://${where}/?join=${where}&watch`);
  await waitForGuest(page, 'joined');
  await page.waitForTimeout(1500);
  process.kill(host.pid, 'SIGSTOP');
  const stopped = Date.now();
  try {
    await page.waitForFunction(() => document.body.dataset.guest !== 'joined', null,
                               {timeout: 30000});
    const took = (Date.now() - stopped) / 1000;
    const status = await statusOf(page);
    check(/^The host stopped answering/.test(status),
          `the page says the host stopped answering, ${took.toFixed(1)} s after it stopped: ` +
              `"${status}"`);
    check((await guestOf(page)) === 'left', `data-guest says it left: ${await guestOf(page)}`);
  } finally {
    process.kill(host.pid, 'SIGCONT');
  }
}

async function passwordCase(context, dir) {
  if (!existsSync(join(site, 'answer.js'))) {
    console.log('skip the page has no answer.js to make the key of a password with');
    return;
  }
  const host = await dedicatedHost(dir, ['--skip-opening', '--password', 'sesame']);
  const where = `127.0.0.1:${host.port}`;
  // The page the host serves, answer.js and all.
  const page = await openPage(context, `http://${where}/?join=${where}`);
  await waitForGuest(page, 'password');
  check(/asks for a password/.test(await statusOf(page)), 'the page says the host asks a password');
  await page.fill('#password', 'open up');
  await page.click('#join');
  await page.waitForFunction(
      () => document.body.dataset.guest === 'password' &&
            /refused the password/.test(document.getElementById('status').textContent),
      null, {timeout: 20000});
  check(true, 'a wrong password is refused, and asked again');
  await page.fill('#password', 'sesame');
  await page.click('#join');
  await waitForGuest(page, 'joined', 20000);
  check(!(await page.isVisible('#joining')), 'joined with the right one, the field is gone');
  process.kill(host.pid, 'SIGTERM');
  check((await host.exited) === 0, 'the host ends on SIGTERM');
  await waitForGuest(page, 'over', 20000);
}

const cases = {joins: joinsCase, refused: refusedCase, left: leftCase, stopped: stoppedCase,
               password: passwordCase};
await runCase('guest_test.mjs', cases, which, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'worm-web-guest-'));
  const server = await serve([site]);
  const browser = await launch();
  return {
    args: [browser.context, dir, server.url],
    close: async () => {
      await browser.close();
      await server.close();
      await stopAll();
      rmSync(dir, {recursive: true, force: true});
    },
  };
});
