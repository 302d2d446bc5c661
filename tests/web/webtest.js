// What the web tests and the web bench share: Debian's Chromium, headless, started by
// puppeteer-core (which never downloads a browser) with a fresh profile; the page served on
// 127.0.0.1; screenshots as RGB pixels; and the tools of the native build.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { serve } = require('./serve');

const kChromium = process.env.ZIBEL_CHROMIUM || '/usr/bin/chromium';

// A browser of its own; close() also removes its profile.
async function launch(extraArgs = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zibel-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-default-apps',
    '--disable-extensions', '--force-color-profile=srgb', `--user-data-dir=${profile}`,
    ...extraArgs,
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: kChromium, headless: true, args, ignoreDefaultArgs: ['--enable-automation'],
    defaultViewport: null, protocolTimeout: 120000,
  });
  return {
    browser,
    async close() {
      await browser.close().catch(() => {});
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A page at a viewport of width x height CSS pixels; page errors are collected in page.errors.
async function openPage(browser, width, height, dpr = 1) {
  const page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') page.errors.push(m.text()); });
  await page.setViewport({ width, height, deviceScaleFactor: dpr });
  return page;
}

async function waitState(page, state, timeout = 15000) {
  await page.waitForFunction((s) => document.body.dataset.state === s, { timeout }, state);
}

// The viewport as the screen shows it, in device pixels: { width, height, rgb: Buffer }.
async function screenshotRgb(page, file) {
  await page.screenshot({ path: file });
  return readRgb(file);
}

function readRgb(file) {
  const size = execFileSync('identify', ['-format', '%w %h', file]).toString().split(' ').map(Number);
  const rgb = execFileSync('convert', [file, '-depth', '8', 'rgb:-'], { maxBuffer: 1 << 28 });
  return { width: size[0], height: size[1], rgb };
}

function writePpm(image, file) {
  fs.writeFileSync(file, Buffer.concat([
    Buffer.from(`P6\n${image.width} ${image.height}\n255\n`), image.rgb]));
}

// Pixel by pixel: how many differ, and the first that does.
function comparePictures(a, b) {
  if (a.width !== b.width || a.height !== b.height) {
    return { same: false, detail: `sizes differ: ${a.width}x${a.height} against ${b.width}x${b.height}` };
  }
  let differing = 0, first = null;
  for (let i = 0; i < a.rgb.length; i += 3) {
    if (a.rgb[i] !== b.rgb[i] || a.rgb[i + 1] !== b.rgb[i + 1] || a.rgb[i + 2] !== b.rgb[i + 2]) {
      if (!first) {
        const p = i / 3;
        first = `(${p % a.width}, ${Math.floor(p / a.width)}): ` +
                `${[...a.rgb.subarray(i, i + 3)]} against ${[...b.rgb.subarray(i, i + 3)]}`;
      }
      ++differing;
    }
  }
  return { same: differing === 0, detail: differing ? `${differing} pixels differ, first at ${first}` : 'identical' };
}

// Lit (non-black) pixels and their centre, for pictures the simulation cannot predict.
function litCentre(image, changedFrom = null) {
  let n = 0, sx = 0, sy = 0;
  for (let p = 0; p < image.width * image.height; ++p) {
    const i = p * 3;
    const on = changedFrom
      ? image.rgb[i] !== changedFrom.rgb[i] || image.rgb[i + 1] !== changedFrom.rgb[i + 1] ||
        image.rgb[i + 2] !== changedFrom.rgb[i + 2]
      : image.rgb[i] || image.rgb[i + 1] || image.rgb[i + 2];
    if (on) {
      ++n;
      sx += (p % image.width) + 0.5;
      sy += Math.floor(p / image.width) + 0.5;
    }
  }
  return { count: n, x: n ? sx / n : NaN, y: n ? sy / n : NaN };
}

// zibel-screen-check (tests/harness) on a screenshot: finds the tick count of the simulated window
// that equals it, pixel for pixel. Returns { ok (every check of the tool held), ticks,
// differing (pixels, at that tick count), output }.
function screenCheck(tool, image, file, args) {
  writePpm(image, file);
  let output, ok = true;
  try {
    output = execFileSync(tool, [file, ...args]).toString();
  } catch (e) {
    ok = false;
    output = `${e.stdout || ''}${e.stderr || ''}`;
  }
  const value = (key) => Number((new RegExp(`${key}=(\\d+)`).exec(output) || [])[1]);
  return { ok, ticks: value('matched_ticks'), differing: value('differing_pixels'), output };
}

// Named checks; the process's status says whether all held.
class Checks {
  constructor() { this.failed = 0; this.passed = 0; }
  check(holds, what, detail = '') {
    if (holds) ++this.passed; else ++this.failed;
    console.log(`${holds ? 'ok' : 'FAIL'}: ${what}${detail ? ` (${detail})` : ''}`);
    return holds;
  }
  finish() {
    console.log(`${this.passed} passed, ${this.failed} failed`);
    process.exitCode = this.failed ? 1 : 0;
  }
}

// A test script's body: run(async (checks) => { ... }); an exception fails the script.
function run(body) {
  const checks = new Checks();
  body(checks).then(() => checks.finish(), (e) => {
    console.error(e);
    process.exit(1);
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// argv: PAGE_DIR and the native build's tools, by name=value.
function options() {
  const o = {};
  for (const arg of process.argv.slice(2)) {
    const eq = arg.indexOf('=');
    if (eq > 0) o[arg.slice(0, eq)] = arg.slice(eq + 1);
  }
  return o;
}

// A folder for a script's pictures: removed when the script passes, kept to look at when not.
function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zibel-web-'));
  process.on('exit', (code) => {
    if (code === 0) fs.rmSync(dir, { recursive: true, force: true });
    else console.log(`pictures kept in ${dir}`);
  });
  return dir;
}

module.exports = {
  launch, openPage, waitState, screenshotRgb, readRgb, writePpm, comparePictures, litCentre,
  screenCheck, Checks, run, sleep, options, serve, tempDir,
};
