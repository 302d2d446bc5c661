// The page's frame at a virtual time (?at=MS), opened from file://, against the native
// simulated host: at scale 1 it must equal zibel-trace's PNG of the same window, pixel for
// pixel; at devicePixelRatio 2 it must equal the simulated window at 7.5 twips a pixel
// (zibel-screen-check --scale 2) at exactly that time's tick count.
//
// usage: node frame_test.js page=DIR trace=ZIBEL_TRACE check=ZIBEL_SCREEN_CHECK
'use strict';
const { execFileSync } = require('child_process');
const path = require('path');
const t = require('./webtest');

// Viewport in CSS pixels, time in ms. 333x251 has odd sides: the centre is a half pixel.
const kScaleOne = [
  { width: 640, height: 480, at: 1000 },
  { width: 640, height: 480, at: 30000 },
  { width: 333, height: 251, at: 5000 },
];
const kScaleTwo = [{ width: 320, height: 240, at: 1000 }, { width: 320, height: 240, at: 12000 }];

t.run(async (checks) => {
  const o = t.options();
  const work = t.tempDir();
  const pageUrl = `file://${path.resolve(o.page, 'index.html')}`;
  const { browser, close } = await t.launch();
  try {
    for (const c of kScaleOne) {
      const name = `${c.width}x${c.height} at ${c.at} ms`;
      const page = await t.openPage(browser, c.width, c.height);
      await page.goto(`${pageUrl}?at=${c.at}`);
      await t.waitState(page, 'frame');
      const shot = await t.screenshotRgb(page, path.join(work, 'page.png'));
      const reference = path.join(work, 'sim.png');
      execFileSync(o.trace, ['--ms', String(c.at), '--size', `${c.width * 15}x${c.height * 15}`,
                             '--summary', '--png', reference]);
      const result = t.comparePictures(shot, t.readRgb(reference));
      checks.check(result.same, `frame ${name} equals zibel-trace --png`, result.detail);
      checks.check(t.litCentre(shot).count > 0, `frame ${name} shows dots`);
      checks.check(page.errors.length === 0, `frame ${name}: no page errors`, page.errors.join('; '));
      await page.close();
    }
    for (const c of kScaleTwo) {
      const name = `${c.width}x${c.height} at devicePixelRatio 2, ${c.at} ms`;
      const page = await t.openPage(browser, c.width, c.height, 2);
      await page.goto(`${pageUrl}?at=${c.at}`);
      await t.waitState(page, 'frame');
      const shot = await t.screenshotRgb(page, path.join(work, 'page2.png'));
      checks.check(shot.width === c.width * 2 && shot.height === c.height * 2,
                   `frame ${name} has twice the CSS pixels`, `${shot.width}x${shot.height}`);
      const ticks = c.at / 25;
      const r = t.screenCheck(o.check, shot, path.join(work, 'page2.ppm'),
                              ['--scale', '2', '--ticks', `${ticks}:${ticks}`]);
      // The tool's own checks of a picture (centred, coloured) are for a second or so of
      // animation; here only equality at the one tick count counts.
      const same = r.differing === 0 && r.ticks === ticks;
      checks.check(same, `frame ${name} equals the simulated window at scale 2`,
                   same ? '' : r.output.replace(/\n/g, ' '));
      await page.close();
    }
  } finally {
    await close();
  }
});
