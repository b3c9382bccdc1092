// SPDX-License-Identifier: GPL-2.0-or-later
//
// The page where it is put: behind a TLS front, and with no network. Real
// headless chromium, all on 127.0.0.1:
//
//   node app_test.mjs SITE EXAMPLES WORM CASE
//
// CASE is one of:
//   https    a dedicated host behind a TLS front (node's tls, with a
//            self-signed certificate made by openssl here and trusted by
//            this chromium alone): pages loaded over https join it over
//            wss:// on their own origin, one plays and one watches to the
//            end of the match, and both end on the host's screen with the
//            host's recording
//   offline  once loaded, the page loads again with its server gone, and a
//            recording picked then plays to its screen (one beside the page
//            that was never loaded is said to be unreadable); with the
//            server back, a new version of the site is what the next load
//            gives
import {execFileSync} from 'node:child_process';
import {cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {connect} from 'node:net';
import {createServer} from 'node:tls';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

import {canvasRgb, check, compare, failures, launch, readPng, runCase, serve,
        waitUntilStill} from './page.mjs';
import {hostPort, Program} from './programs.mjs';

const [site, examples, worm, which] = process.argv.slice(2);

async function openPage(context, url) {
  const page = await context.newPage();
  page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  await page.goto(url);
  return page;
}

// A self-signed certificate for 127.0.0.1 in `dir`, and its public key's
// SHA-256 for chromium to trust it by.
function certificate(dir) {
  const key = join(dir, 'key.pem');
  const cert = join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256',
                           '-nodes', '-keyout', key, '-out', cert, '-days', '1', '-subj',
                           '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'],
               {stdio: 'ignore'});
  const spki = execFileSync('sh', ['-c', `openssl x509 -in '${cert}' -pubkey -noout |
      openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64`]).toString().trim();
  return {key: readFileSync(key), cert: readFileSync(cert), spki};
}

// A TLS front on a free port of 127.0.0.1 that passes every connection on
// to 127.0.0.1:`port` as it is, its requests and WebSocket upgrades alike.
async function tlsFront({key, cert}, port) {
  const sockets = new Set();
  const server = createServer({key, cert}, (secure) => {
    const plain = connect(port, '127.0.0.1');
    for (const socket of [secure, plain]) {
      sockets.add(socket);
      socket.on('close', () => sockets.delete(socket));
      socket.on('error', () => {
        secure.destroy();
        plain.destroy();
      });
    }
    secure.pipe(plain).pipe(secure);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    close: () => new Promise((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(resolve);
    }),
  };
}

async function downloaded(page, file) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  await download.saveAs(file);
  return readFileSync(file);
}

async function httpsCase(dir) {
  const secret = certificate(dir);
  const host = new Program([worm, '--host', '--headless', '--port', '0', '--no-settings',
                            '--page', site, '--record', join(dir, 'host.keys'),
                            '--screenshot', join(dir, 'host.png'), '--skip-opening',
                            '--seed', '1']);
  let front = null;
  const browser = await launch({args: [`--ignore-certificate-errors-spki-list=${secret.spki}`],
                                offline: true});
  try {
    front = await tlsFront(secret, await hostPort(host));
    const origin = `https://127.0.0.1:${front.port}`;
    const sockets = [];
    browser.context.on('page', (page) => page.on('websocket', (ws) => sockets.push(ws.url())));
    // The join's address is what the front's players are given; the
    // socket goes to the page's own origin whatever it says.
    const player = await openPage(browser.context, `${origin}/?join=127.0.0.1:${front.port}`);
    const watcher = await openPage(browser.context, `${origin}/?watch=127.0.0.1:${front.port}`);
    for (const page of [player, watcher]) {
      await page.waitForSelector('body[data-guest="joined"]', {timeout: 15000});
    }
    check(sockets.length === 2 && sockets.every((url) => url === `wss://127.0.0.1:${front.port}/play`),
          `the pages join over wss:// on their own origin: ${sockets.join(', ')}`);
    await player.focus('#screen');
    await player.keyboard.type(' 1');
    await player.keyboard.press('Enter');
    await player.keyboard.type('x1');
    await player.keyboard.press('Enter');
    await player.keyboard.type('Al');
    await player.keyboard.press('Enter');
    await player.keyboard.type('kjn ');
    const end = Date.now() + 90000;
    while (host.status === undefined && Date.now() < end) {
      await player.waitForTimeout(700);
      if (host.status === undefined) await player.keyboard.press('Space');
    }
    check((await host.exited) === 0, `the host ends its match with status 0: ${host.output}`);
    const screen = readPng(join(dir, 'host.png')).rgb;
    const recording = readFileSync(join(dir, 'host.keys'));
    for (const [page, who] of [[player, 'the player'], [watcher, 'the watcher']]) {
      await page.waitForSelector('body[data-state="ended"]', {timeout: 15000});
      check((await page.evaluate(() => document.body.dataset.guest)) === 'over',
            `${who} over https hears the match is over`);
      await waitUntilStill(page, 500, 5000);
      const diff = compare(await canvasRgb(page), screen);
      check(diff.count === 0, `${who} over https ends on the host's screen` +
                              (diff.count ? ` (${diff.count} pixels differ)` : ''));
      check((await downloaded(page, join(dir, 'page.keys'))).equals(recording),
            `${who}'s recording over https is the host's, byte for byte`);
    }
  } finally {
    await browser.close();
    if (front) await front.close();
    await host.stop();
  }
}

async function offlineCase(dir) {
  // The site served from a copy of its own, for a new version of it later.
  const copy = join(dir, 'site');
  cpSync(site, copy, {recursive: true});
  let server = await serve([copy, examples]);
  const port = server.port;
  const browser = await launch({offline: true});
  try {
    const name = 'bullets_cross';
    let page = await openPage(browser.context, server.url);
    await page.waitForSelector('body[data-state="running"]', {timeout: 30000});
    // The service worker has kept every file of the site.
    const kept = await page.evaluate(async () => {
      const registration = await navigator.serviceWorker.ready;
      const keys = await Promise.all((await caches.keys()).map(async (name) =>
          (await (await caches.open(name)).keys()).map((request) => request.url)));
      return {active: registration.active !== null, urls: keys.flat()};
    });
    const files = readFileSync(join(site, 'sw.js'), 'utf8').match(/var kFiles = \[([^\]]*)\]/)[1]
        .split(',').map((f) => f.trim().replace(/'/g, ''));
    check(kept.active && files.length >= 8 &&
          files.every((file) => kept.urls.includes(`${server.url}${file}`)),
          `the site is kept for a load with no network: ${files.join(' ')}`);

    // The network gone: the page loads again, and a recording picked from
    // this computer plays in real time to its screen.
    await server.close();
    server = null;
    await page.reload();
    await page.waitForSelector('body[data-state="running"]', {timeout: 30000});
    check(/Playing/.test(await page.textContent('#status')), 'with no network the page loads again');
    await page.setInputFiles('#picker', join(examples, `${name}.keys`));
    await page.waitForURL(/[?&]picked/);
    await page.waitForSelector('body[data-state="running"]', {timeout: 30000});
    check(/Playing the recording/.test(await page.textContent('#status')),
          'with no network a picked recording plays');
    await page.waitForTimeout(17000);
    await waitUntilStill(page, 1500, 20000);
    const diff = compare(await canvasRgb(page), readPng(join(examples, `${name}.png`)).rgb);
    check(diff.count === 0, `with no network the picked ${name} plays to its screen` +
                            (diff.count ? ` (${diff.count} pixels differ)` : ''));
    // A recording beside the page, once loaded, replays with no network.
    await page.goto(`${page.url().replace(/\?.*/, '')}?replay=missing.keys&headless`);
    await page.waitForSelector('body[data-state="failed"]', {timeout: 30000});
    check(/could not be read/.test(await page.textContent('#status')),
          'with no network a recording never loaded is said to be unreadable');

    // A new version of the site: with the server back, the next load runs
    // it, not the one kept.
    writeFileSync(join(copy, 'index.html'),
                  readFileSync(join(copy, 'index.html'), 'utf8').replace('<title>', '<title>v2 '));
    server = await serve([copy, examples], port);
    await page.close();
    page = await openPage(browser.context, `${server.url}`);
    check((await page.title()).startsWith('v2 '), `the next load takes the new version: ${await page.title()}`);
    await page.close();
  } finally {
    await browser.close();
    if (server) await server.close();
  }
}

const cases = {https: httpsCase, offline: offlineCase};
await runCase('app_test.mjs', cases, which, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'worm-app-'));
  return {args: [dir], close: () => rmSync(dir, {recursive: true, force: true})};
});
