// The web page's cost in headless Chromium at 1920x1080: CPU of all of Chromium's processes over
// SECONDS with the saver running (split by kind of process), against the same page left on its
// start screen, in turn for ROUNDS rounds (each measurement in a fresh browser); the time spent
// in the WebAssembly per wake-up (one 25 ms tick: the drawer's and the eraser's), live and in a
// warm loop on the virtual clock; and the page's transfer size.
//
// usage: node bench/web/bench.js [SECONDS=60] [ROUNDS=3]   (after the web build and npm ci in
// tests/web). The page is served cross-origin isolated, so performance.now() resolves 5 us
// instead of 100 us; nothing else changes.
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { execFileSync } = require('child_process');
const t = require('../../tests/web/webtest');

const kRoot = path.resolve(__dirname, '../..');
const kPage = process.env.ZIBEL_PAGE || path.join(kRoot, 'build/web/page');
const kTick = Number(execFileSync('getconf', ['CLK_TCK']).toString());

// utime + stime of `root` and all its descendants, by pid, with each one's kind of Chromium
// process (its --type: renderer, gpu-process, utility...; the browser has none).
function treeCpu(root) {
  const stats = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const text = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
      const type = /--type=([a-z-]+)/.exec(fs.readFileSync(`/proc/${name}/cmdline`, 'utf8'));
      stats.set(Number(name), { ppid: Number(fields[1]), cpu: Number(fields[11]) + Number(fields[12]),
                                type: type ? type[1] : 'browser' });
    } catch (e) { /* gone */ }
  }
  const result = new Map();
  for (const [pid, s] of stats) {
    for (let p = pid, hops = 0; p > 1 && hops < 64; p = (stats.get(p) || { ppid: 0 }).ppid, ++hops) {
      if (p === root) {
        result.set(pid, s);
        break;
      }
    }
  }
  return result;
}

// Per wake-up timing, hooked in before page.js creates the module.
function hookWakeTiming() {
  let factory;
  window.zibelBench = { calls: 0, ms: 0, each: [] };
  Object.defineProperty(window, 'createZibel', {
    configurable: true,
    get() { return factory; },
    set(f) {
      factory = (options) => f(options).then((m) => {
        // The runtime binds an export on its first call by assigning it anew: the setter keeps
        // the binding, the getter keeps the timing.
        let inner = m._zibel_wake;
        const timed = () => {
          const t0 = performance.now();
          try {
            return inner();
          } finally {
            const ms = performance.now() - t0;
            window.zibelBench.ms += ms;
            window.zibelBench.calls += 1;
            window.zibelBench.each.push(ms);
          }
        };
        Object.defineProperty(m, '_zibel_wake', {
          configurable: true, get: () => timed, set: (f2) => { inner = f2; },
        });
        return m;
      });
    },
  });
}

async function measure(url, saver, seconds) {
  const { browser, close } = await t.launch(['--window-size=1920,1080']);
  try {
    const page = await t.openPage(browser, 1920, 1080);
    await page.evaluateOnNewDocument(hookWakeTiming);
    await page.goto(url);
    await t.waitState(page, 'start');
    if (saver) {
      await page.click('#run');
      await t.waitState(page, 'running');
    }
    await t.sleep(5000);
    await page.evaluate(() => { window.zibelBench.calls = 0; window.zibelBench.ms = 0; window.zibelBench.each = []; });
    const pid = browser.process().pid;
    const before = treeCpu(pid);
    const began = process.hrtime.bigint();
    await t.sleep(seconds * 1000);
    const after = treeCpu(pid);
    const elapsed = Number(process.hrtime.bigint() - began) / 1e9;
    const wakes = await page.evaluate(() => {
      const b = window.zibelBench;
      const sorted = b.each.sort((x, y) => x - y);
      // What one clock read costs here (the host reads performance.now() on every wake-up).
      const t0 = performance.now();
      for (let i = 0; i < 100000; ++i) performance.now();
      return { calls: b.calls, ms: b.ms, median: sorted[sorted.length >> 1], isolated: crossOriginIsolated,
               clockUs: (performance.now() - t0) / 100 };
    });
    const state = await page.evaluate(() => document.body.dataset.state);
    const percent = (ticks) => (100 * ticks) / kTick / elapsed;
    const byType = {};
    let ticks = 0;
    for (const [p, s] of after) {
      const spent = s.cpu - (before.has(p) ? before.get(p).cpu : 0);
      ticks += spent;
      byType[s.type] = (byType[s.type] || 0) + spent;
    }
    const split = Object.entries(byType).filter(([, spent]) => spent > 0)
      .map(([type, spent]) => `${type} ${percent(spent).toFixed(1)}`).join(', ');
    return { core: percent(ticks), split, processes: after.size, wakes, state, elapsed };
  } finally {
    await close();
  }
}

// The same host on its virtual clock, ten virtual minutes at 1920x1080 in one call: the
// WebAssembly's time per tick with everything warm, no clock read and no page around it.
async function warmLoop(url) {
  const { browser, close } = await t.launch();
  try {
    const page = await t.openPage(browser, 1920, 1080);
    await page.goto(url);
    await t.waitState(page, 'start');
    const kMs = 600000;
    const r = await page.evaluate(async (ms) => {
      // Every run is a new instance (the program runs once per instance), with new memory.
      const timed = async (at) => {
        const m = await createZibel({ zibelShow() {}, zibelEnd() {} });
        const t0 = performance.now();
        m._zibel_render_at(1920, 1080, 1, at);
        return performance.now() - t0;
      };
      // V8 runs WebAssembly from its baseline compiler first and optimises a function once it
      // has run enough, keeping that code for later instances of the same module: a run of a
      // fifth of the time left some of it unoptimised. Two whole runs warm it.
      const cold = await timed(ms);
      await timed(ms);
      // Load and the first frame, which the ticks do not pay again: a new instance's 8 MB of
      // pixels, memory the system maps on first touch.
      const setup = Math.min(await timed(0), await timed(0));
      const run = Math.min(await timed(ms), await timed(ms));
      return { cold, setup, run };
    }, kMs);
    const ticks = kMs / 25;
    const us = (ms) => ((1000 * ms) / ticks).toFixed(1);
    return `warm loop: ${ticks} drawer and ${ticks} eraser ticks in ${(r.run - r.setup).toFixed(0)} ms ` +
           `after ${r.setup.toFixed(0)} ms of setup, ${us(r.run - r.setup)} us per 25 ms tick ` +
           `(both walkers; the first run, code not yet optimised and setup included: ${us(r.cold)} us)`;
  } finally {
    await close();
  }
}

function loadavg() { return fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' '); }

(async () => {
  const seconds = Number(process.argv[2] || 60);
  const rounds = Number(process.argv[3] || 3);
  const files = ['index.html', 'page.js', 'zibel.js'].map((f) => fs.readFileSync(path.join(kPage, f)));
  const gzip = (level) => files.reduce((n, b) => n + zlib.gzipSync(b, { level }).length, 0);
  const brotli = files.reduce((n, b) => n + zlib.brotliCompressSync(b).length, 0);
  console.log(`transfer size: ${files.reduce((n, b) => n + b.length, 0)} B raw, ` +
              `${gzip(6)} B gzip -6, ${gzip(9)} B gzip -9, ${brotli} B brotli`);
  const server = await t.serve(kPage, 0, {
    'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp',
  });
  console.log(`load average at start: ${loadavg()}`);
  console.log(await warmLoop(server.url));
  const extra = [];
  try {
    for (let round = 1; round <= rounds; ++round) {
      const idle = await measure(server.url, false, seconds);
      const saver = await measure(server.url, true, seconds);
      const us = saver.wakes.calls ? (1000 * saver.wakes.ms) / saver.wakes.calls : NaN;
      const median = 1000 * saver.wakes.median;
      extra.push(saver.core - idle.core);
      console.log(`round ${round}: start screen ${idle.core.toFixed(2)} % of a core, saver ` +
                  `${saver.core.toFixed(2)} % (${saver.state}; ${saver.split}), added ${(saver.core - idle.core).toFixed(2)} %; ` +
                  `${saver.wakes.calls} wake-ups in ${saver.elapsed.toFixed(1)} s, ${us.toFixed(1)} us of ` +
                  `WebAssembly each (median ${median.toFixed(0)} us; isolated timer: ${saver.wakes.isolated}; ` +
                  `one performance.now() ${saver.wakes.clockUs.toFixed(2)} us); load average ${loadavg()}`);
    }
  } finally {
    await server.close();
  }
  const mean = extra.reduce((a, b) => a + b, 0) / extra.length;
  console.log(`saver adds ${mean.toFixed(2)} % of a core on average ` +
              `(${Math.min(...extra).toFixed(2)}..${Math.max(...extra).toFixed(2)}); load average at end: ${loadavg()}`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
