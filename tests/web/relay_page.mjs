// SPDX-License-Identifier: GPL-2.0-or-later
//
// The page, in real headless chromium, as a guest through a lobby's relay:
// it loads URL (the lobby's page, ?join=NAME@LOBBY:PORT, &watch to watch),
// follows the match to its end and saves the recording it offers to KEYS.
// tests/relay_firewall_test.sh runs it inside a network namespace of its
// own, beside the lobby.
//
//   node relay_page.mjs URL KEYS
import {readFileSync} from 'node:fs';

import {check, failures, launch} from './page.mjs';

const [url, keys] = process.argv.slice(2);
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
  await page.waitForSelector('body[data-guest="joined"]', {timeout: 30000});
  check(true, 'the page joined through the lobby');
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
