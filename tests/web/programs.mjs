// SPDX-License-Identifier: GPL-2.0-or-later
//
// The native programs of a match across machines as the browser tests start
// them on 127.0.0.1, each stopped by its PID however the test ends; the
// game's window on the X server of scripts/with-xvfb.sh, typed into with real
// X key events (xdotool, through XTest); and a recording waited on.
import {execFile, spawn} from 'node:child_process';
import {existsSync, readFileSync} from 'node:fs';
import {basename} from 'node:path';
import {promisify} from 'node:util';

import {codesOf} from './page.mjs';

const run = promisify(execFile);
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// `promise`, or undefined after `ms`; its timer is stopped either way, so
// that it keeps nothing waiting.
export async function within(promise, ms) {
  let timer;
  try {
    return await Promise.race([promise, new Promise((resolve) => {
      timer = setTimeout(resolve, ms);
    })]);
  } finally {
    clearTimeout(timer);
  }
}

// Every program started and not yet ended.
const running = new Set();

export class Program {
  // `argv[0]` runs with `argv`'s rest. setpriv has the kernel kill it
  // should this script die without its say (killed itself at a timeout):
  // nothing it started outlives it.
  constructor(argv, env = process.env) {
    this.argv = argv;
    this.output = '';
    this.status = undefined;  // its exit status, or the signal that ended it
    this.child = spawn('setpriv', ['--pdeathsig', 'KILL', '--', ...argv],
                       {stdio: ['ignore', 'pipe', 'pipe'], env});
    this.pid = this.child.pid;
    const note = (data) => {
      // What a program says is a few lines; a runaway one is cut short.
      if (this.output.length < 65536) this.output += data;
    };
    this.child.stdout.on('data', note);
    this.child.stderr.on('data', note);
    running.add(this);
    this.exited = new Promise((resolve) => {
      const ended = (status) => {
        if (this.status !== undefined) return;
        this.status = status;
        running.delete(this);
        resolve(status);
      };
      this.child.on('exit', (code, signal) => ended(code ?? signal));
      this.child.on('error', (error) => {
        this.output += `${error.message}\n`;
        ended('not started');
      });
    });
  }

  get name() {
    return [basename(this.argv[0]), ...this.argv.slice(1)].join(' ');
  }

  // Its exit status once it has ended, within `ms`; undefined if it has not.
  async finish(ms) {
    await within(this.exited, ms);
    return this.status;
  }

  // Resolves with the match of `pattern` in what it has said, within `ms`.
  async said(pattern, ms) {
    const end = Date.now() + ms;
    for (;;) {
      const found = this.output.match(pattern);
      if (found) return found;
      if (Date.now() >= end || this.status !== undefined) {
        throw new Error(`${this.name} did not say ${pattern}; it said:\n${this.output}`);
      }
      await sleep(50);
    }
  }

  // SIGTERM, and SIGKILL if that has not ended it within 5 s.
  async stop() {
    if (this.status !== undefined) return;
    try {
      process.kill(this.pid, 'SIGTERM');
    } catch {
      return;  // gone meanwhile
    }
    if ((await this.finish(5000)) !== undefined) return;
    try {
      process.kill(this.pid, 'SIGKILL');
    } catch {
      return;
    }
    await this.finish(5000);
  }
}

// Stops every program still running, each by its PID.
export async function stopAll() {
  await Promise.all([...running].map((program) => program.stop()));
}

// A signal to this script stops what it started before it goes.
for (const [signal, status] of [['SIGINT', 130], ['SIGTERM', 143], ['SIGHUP', 129]]) {
  process.on(signal, () => {
    stopAll().finally(() => process.exit(status));
  });
}

// The host's port, from its first line.
export async function hostPort(host) {
  const found = await host.said(/^worm: hosting on UDP port (\d+)[^\n]*\n/, 10000);
  return Number(found[1]);
}

// Whether this runs on the X server that scripts/with-xvfb.sh started, the
// only one the tests type into.
export function onTestDisplay() {
  return Boolean(process.env.DISPLAY) && process.env.DISPLAY === process.env.WORM_XVFB_DISPLAY;
}

async function xdotool(...args) {
  try {
    return (await run('xdotool', args, {encoding: 'utf8'})).stdout.trim();
  } catch (error) {
    return null;
  }
}

const kTitle = 'KROVA WORM VELDRIX';

// The game window of `program` once it is shown and has the keyboard.
export async function findWindow(program, ms = 20000) {
  const end = Date.now() + ms;
  while (Date.now() < end && program.status === undefined) {
    const ids = ((await xdotool('search', '--onlyvisible', '--name', `^${kTitle}$`)) ?? '')
                    .split(/\s+/).filter(Boolean);
    for (const id of ids) {
      if (Number(await xdotool('getwindowpid', id)) === program.pid) return id;
    }
    await sleep(100);
  }
  throw new Error(`no window of ${program.name}; it said:\n${program.output}`);
}

// The X names of the keys that type `text` (a space, '\r' for Return,
// letters and digits).
export function xKeys(text) {
  return [...text].map((c) => ({' ': 'space', '\r': 'Return'})[c] ?? c);
}

// Types `text` into `window` with real key events, once it has the
// keyboard.
export async function typeInto(window, text) {
  const end = Date.now() + 10000;
  for (;;) {
    await xdotool('windowfocus', '--sync', window);
    if ((await xdotool('getwindowfocus')) === window) break;
    if (Date.now() >= end) throw new Error(`window ${window} never got the keyboard`);
    await sleep(50);
  }
  if ((await xdotool('key', '--delay', '15', ...xKeys(text))) === null) {
    throw new Error(`xdotool could not type ${JSON.stringify(text)}`);
  }
}

// The codes of `text` as the game takes them.
export function codesOfText(text) {
  return [...text].map((c) => c.charCodeAt(0));
}

// Resolves once the recording at `path` holds `count` keys, within `ms`.
export async function recordingHolds(path, count, ms) {
  const end = Date.now() + ms;
  let held = 0;
  while (Date.now() < end) {
    held = existsSync(path) ? codesOf(readFileSync(path, 'utf8')).length : 0;
    if (held >= count) return;
    await sleep(50);
  }
  throw new Error(`${path} holds ${held} keys, not ${count}, after ${ms} ms`);
}
