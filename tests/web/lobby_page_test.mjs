// SPDX-License-Identifier: GPL-2.0-or-later
//
// The page's ?lobby=ADDRESS:PORT, in real headless chromium on 127.0.0.1: a
// lobby (serving the page) with two hosts listed, one serving the page and
// one not. The page lists both with their links to join and watch,
// straight and through the lobby, and its quick play joins the open match
// (the one that wants no password).
//
//   node lobby_page_test.mjs SITE WORM
import {check, failures, launch} from './page.mjs';
import {hostPort, Program, stopAll} from './programs.mjs';

const [site, worm] = process.argv.slice(2);
const browser = await launch();
try {
  const lobby = new Program([worm, '--no-settings', '--lobby-server', '--port', '0',
                             '--page', site]);
  const lobbyPort = Number((await lobby.said(/lobby on UDP and TCP port (\d+)/, 10000))[1]);
  const at = `127.0.0.1:${lobbyPort}`;
  const served = new Program([worm, '--no-settings', '--host', '--headless', '--port', '0',
                              '--page', site, '--lobby', at, '--host-name', 'served <den>']);
  // Wanting a password, it is nobody's to drop into by quick play.
  const bare = new Program([worm, '--no-settings', '--host', '--headless', '--port', '0',
                            '--lobby', at, '--host-name', 'bare', '--password', 'sesame']);
  const servedPort = await hostPort(served);
  await served.said(/listed in the lobby/, 10000);
  await bare.said(/listed in the lobby/, 10000);

  const page = await browser.context.newPage();
  page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  let output = '';
  page.on('console', (message) => {
    if (output.length < 65536) output += `${message.text()}\n`;
  });
  await page.goto(`http://${at}/index.html?lobby=${at}`);
  await page.waitForSelector('#lobby tr', {timeout: 30000});
  const rows = await page.$$eval('#lobby tr', (trs) => trs.map((tr) => ({
    name: tr.cells[0].textContent,
    links: [...tr.querySelectorAll('a')].map((a) => [a.className, a.getAttribute('href')]),
  })));
  const servedRow = rows.find((row) => row.name === 'served <den>');
  const bareRow = rows.find((row) => row.name === 'bare');
  check(servedRow !== undefined && bareRow !== undefined, 'both hosts are listed',
        JSON.stringify(rows));
  const links = Object.fromEntries(servedRow?.links ?? []);
  const own = `http://127.0.0.1:${servedPort}/?join=127.0.0.1:${servedPort}`;
  check(links.join === own && links.watch === `${own}&watch`,
        'a host that serves the page is joined and watched straight', JSON.stringify(links));
  check(links['relay watch'] === `/index.html?join=served%20%3Cden%3E@${at}&watch`,
        'and through the lobby, its name in the address as it is', JSON.stringify(links));
  check(!(bareRow?.links ?? []).some(([kind]) => kind === 'join'),
        'a host with no page only through the lobby', JSON.stringify(bareRow));
  // Quick play: the open match that wants no password.
  await page.click('#quick');
  await page.waitForURL(`http://127.0.0.1:${servedPort}/?join=127.0.0.1:${servedPort}`,
                        {timeout: 30000});
  try {
    await page.waitForSelector('body[data-guest="joined"]', {timeout: 30000});
  } catch (error) {
    throw new Error(`${error.message}\nthe page: ${page.url()} ${
      await page.evaluate(() => JSON.stringify(document.body.dataset))} ${
      await page.textContent('#status')}\n${output}\nthe host: ${served.output}`);
  }
  await served.said(/joined \(plays\)/, 10000);
  check(true, 'quick play joined the open match, on its host\'s own page');
} catch (error) {
  failures.push(error.stack ?? String(error));
} finally {
  await browser.close();
  await stopAll();
}
if (failures.length) {
  console.error(`${failures.length} failed:\n  ${failures.join('\n  ')}`);
  process.exit(1);
}
