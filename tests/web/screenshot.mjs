// SPDX-License-Identifier: GPL-2.0-or-later
//
// The picture of the page in the README: the page in headless chromium,
// playing docs/round-in-play.keys headless to the end of its round.
//
//   node screenshot.mjs SITE KEYS_DIR OUT.png
import {launch, serve} from './page.mjs';

const [site, keys, out] = process.argv.slice(2);
const server = await serve([site, keys]);
const browser = await launch();
try {
  const page = await browser.context.newPage();
  await page.setViewportSize({width: 1280, height: 720});
  await page.goto(`${server.url}?replay=round-in-play.keys&headless`);
  await page.waitForSelector('body[data-state="replayed"]');
  await page.screenshot({path: out});
} finally {
  await browser.close();
  await server.close();
}
