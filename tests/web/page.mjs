// SPDX-License-Identifier: GPL-2.0-or-later
//
// What the browser tests and the timing script share: a static file server on
// 127.0.0.1, headless chromium (Debian's, driven by playwright-core) with a
// fresh profile, the page's canvas read back, and PNG files read in.
import {createServer} from 'node:http';
import {mkdtempSync, readFileSync, rmSync, statSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {extname, join, normalize, sep} from 'node:path';
import {inflateSync} from 'node:zlib';
import {createRequire} from 'node:module';

const require = createRequire(import.meta.url);
const webDir = new URL('../../web/', import.meta.url).pathname;
const {chromium} = require(join(webDir, 'node_modules', 'playwright-core'));

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.keys': 'text/plain',
  '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml',
};

// Serves each of `dirs` at the root, the first that has a file winning: the
// page, and the recordings beside it.
export async function serve(dirs, port = 0) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    for (const dir of dirs) {
      const file = join(dir, path === sep ? 'index.html' : path);
      if (!file.startsWith(dir)) break;
      try {
        if (!statSync(file).isFile()) continue;
      } catch {
        continue;
      }
      response.writeHead(200, {'Content-Type': kTypes[extname(file)] ?? 'application/octet-stream'});
      response.end(readFileSync(file));
      return;
    }
    response.writeHead(404);
    response.end();
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    port: server.address().port,
    // At once, the browser's open connections too: the network gone.
    close: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}

// Headless chromium with a profile of its own, removed on close; `device`
// gives a phone's viewport, scale and touch screen (playwright's context
// options), `args` more of chromium's switches. The page's service worker
// runs only where `offline` asks for it: a test that stands in for the
// network (playwright's routes) does so for the page itself, which a
// service worker would go round.
export async function launch({device = {}, args = [], offline = false} = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'worm-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.WORM_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    acceptDownloads: true,
    viewport: {width: 1280, height: 720},
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', ...args],
    serviceWorkers: offline ? 'allow' : 'block',
    ...device,
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, {recursive: true, force: true});
    },
  };
}

// Has the 640 x 480 canvas drawn, which is hidden and drawn only when asked
// while the picture is shown at a fit size.
export async function drawScreen(page) {
  await page.evaluate(() => {
    try {
      Module._worm_page_draw_screen();
    } catch {
      // Not yet loaded, or the program has gone: the canvas is as it ended.
    }
  });
}

// The screen as RGB, three bytes a pixel, row after row, at its own 640 x 480.
export async function canvasRgb(page) {
  await drawScreen(page);
  const rgba = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    return Array.from(canvas.getContext('2d').getImageData(0, 0, 640, 480).data);
  });
  const rgb = Buffer.alloc(640 * 480 * 3);
  for (let i = 0, o = 0; i < rgba.length; i += 4) {
    rgb[o++] = rgba[i];
    rgb[o++] = rgba[i + 1];
    rgb[o++] = rgba[i + 2];
  }
  return rgb;
}

// An 8-bit RGB or RGBA PNG without interlacing (what the program writes) as
// RGB, or an error.
export function readPng(path) {
  const data = readFileSync(path);
  if (data.readUInt32BE(0) !== 0x89504e47) throw new Error(`${path}: not a PNG`);
  let offset = 8;
  let width = 0, height = 0, channels = 0;
  const idat = [];
  while (offset < data.length) {
    const length = data.readUInt32BE(offset);
    const type = data.toString('latin1', offset + 4, offset + 8);
    const body = data.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const depth = body[8], colour = body[9], interlace = body[12];
      channels = {2: 3, 6: 4}[colour];
      if (depth !== 8 || !channels || interlace !== 0) throw new Error(`${path}: unsupported PNG`);
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * channels);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? out[y * stride + x - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = v & 255;
    }
  }
  if (channels === 3) return {width, height, rgb: out};
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0, o = 0; i < out.length; i += 4) {
    rgb[o++] = out[i];
    rgb[o++] = out[i + 1];
    rgb[o++] = out[i + 2];
  }
  return {width, height, rgb};
}

// Where two pictures of 640 x 480 differ: how many pixels and the first one.
export function compare(actual, expected) {
  let count = 0, first = null;
  for (let i = 0; i < 640 * 480; ++i) {
    if (actual[3 * i] !== expected[3 * i] || actual[3 * i + 1] !== expected[3 * i + 1] ||
        actual[3 * i + 2] !== expected[3 * i + 2]) {
      if (first === null) first = {x: i % 640, y: Math.floor(i / 640)};
      ++count;
    }
  }
  return {count, first};
}

// The key codes of a recording, in order.
export function codesOf(recording) {
  return recording.split('\n').map((line) => line.replace(/#.*/, '').trim())
      .filter((line) => line && !line.startsWith('seed')).map((line) => Number(line.split(/\s+/)[1]));
}

// Resolves once the canvas has shown the same picture for `quietMs`.
export async function waitUntilStill(page, quietMs, timeoutMs) {
  const end = Date.now() + timeoutMs;
  let last = null, since = Date.now();
  while (Date.now() < end) {
    await drawScreen(page);
    const now = await page.evaluate(() => {
      const data = document.getElementById('screen').getContext('2d')
                       .getImageData(0, 0, 640, 480).data;
      let hash = 0;
      for (let i = 0; i < data.length; i += 4) hash = (hash * 31 + data[i] + data[i + 1] * 7) | 0;
      return hash;
    });
    if (now !== last) {
      last = now;
      since = Date.now();
    } else if (Date.now() - since >= quietMs) {
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`the canvas did not stay still for ${quietMs} ms within ${timeoutMs} ms`);
}

// What a test's checks found wrong, each said as it is checked.
export const failures = [];

// `detail`, if given, is said only when the check fails.
export function check(ok, message, detail = '') {
  const said = !ok && detail ? `${message}:\n${detail}` : message;
  if (!ok) failures.push(said);
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${said}`);
}

// Runs the case `which` of `cases` (`script` names the test for its usage
// line) with what `open` gives, {args, close}: the case is called with
// args, and close runs however the case ends. Exits 2 for a case there is
// not, 1 when a check failed.
export async function runCase(script, cases, which, open) {
  if (!cases[which]) {
    console.error(`usage: node ${script} SITE EXAMPLES WORM (${Object.keys(cases).join('|')})`);
    process.exit(2);
  }
  const opened = await open();
  try {
    await cases[which](...opened.args);
  } catch (error) {
    failures.push(error.stack ?? String(error));
    console.log(`FAIL ${error.message}`);
  } finally {
    await opened.close();
  }
  if (failures.length) {
    console.error(`${failures.length} failed:\n  ${failures.join('\n  ')}`);
    process.exit(1);
  }
}
