// SPDX-License-Identifier: GPL-2.0-or-later
//
// The page, in real headless chromium, as a guest through a lobby's relay:
// it loads URL (the lobby's page, ?join=NAME@LOBBY:PORT, &watch to watch),
// follows the match to its end and saves the recording it offers to KEYS.
// tests/relay_firewall_test.sh runs it inside a network namespace of its
// own, beside the lobby.
//
// With TYPED and GO it plays as well: once the file GO is there it types
// TYPED (a space for Space, \r for Enter), then follows the match as above.
// With WORM_CLICK=NAME, URL is the lobby's front page, and the page goes to
// NAME's match by the front page's link to watch it through the lobby.
//
//   node relay_page.mjs URL KEYS [TYPED GO]
import {existsSync, readFileSync} from 'node:fs';

import {check, failures, launch} from './page.mjs';

const [url, keys, typed, go] = process.argv.slice(2);
const browser = await launch();
try {
  const page = await browser.context.newPage();
  page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  page.on('response', (response) => {
    if (response.status() >= 400) failures.push(`${response.url()}: ${response.status()}`);
  });
  let output = '';
  page.on('console', (message) => {
    if (output.length < 65536) output += `${message.text()}\n`;
  });
  await page.goto(url);
  // With WORM_CLICK=NAME the URL is the lobby's front page, and the page
  // watches NAME's match by its link "Watch through the lobby".
  if (process.env.WORM_CLICK) {
    await page.click(`a.relay.watch[data-name="${process.env.WORM_CLICK}"]`);
  }
  await page.waitForSelector('body[data-guest="joined"]', {timeout: 30000});
  check(true, 'the page joined through the lobby');
  if (typed) {
    const until = Date.now() + 60000;
    while (!existsSync(go) && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
    await page.focus('#screen');
    for (const c of typed.replace(/\\r/g, '\r')) {
      if (c === ' ') await page.keyboard.press('Space');
      else if (c === '\r') await page.keyboard.press('Enter');
      else await page.keyboard.type(c);
    }
    check(true, 'the page typed its answers');
  }
  await page.waitForSelector('body[data-state="ended"]', {timeout: 200000});
  check((await page.evaluate(() => document.body.dataset.guest)) === 'over',
        'the page hears the match is over', output);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  await download.saveAs(keys);
  check(readFileSync(keys, 'utf8').length > 0, 'the page offers its recording');
} catch (error) {
  failures.push(error.stack ?? String(error));
} finally {
  await browser.close();
}
if (failures.length) {
  console.error(`${failures.length} failed:\n  ${failures.join('\n  ')}`);
  process.exit(1);
}
