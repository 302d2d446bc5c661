// The live page, served on 127.0.0.1 as a static host would: the start screen, the saver
// running in headless Chromium, and what a person can do to it.
//  - After the start button and 2 s, the viewport shows dots about its centre on black, and it
//    equals the simulated window after some whole number of ticks, pixel for pixel
//    (zibel-screen-check); at devicePixelRatio 2 too, with 11-device-pixel dots.
//  - Keys and pointer motion change nothing; the saver goes on.
//  - A hidden page (another tab in front) resumes without a burst: the ticks made across the
//    hide are those of the visible time, and the picture is still a simulated frame.
//  - A click (left, then right on a second run) ends the program: the start screen returns and
//    full screen is left; a new start starts from the beginning.
//  - A smaller viewport is a resized window: the canvas follows it and the rings turn about
//    the new centre.
//  - Nothing is requested from the network after the page has loaded.
//  - The page copies to the canvas at most once per animation frame, and at nearly every
//    wake-up (it does not wait for an animation frame once it knows how long one is).
//
// usage: node live_test.js page=DIR check=ZIBEL_SCREEN_CHECK
'use strict';
const path = require('path');
const t = require('./webtest');

const kTickMs = 25;

t.run(async (checks) => {
  const o = t.options();
  const work = t.tempDir();
  const server = await t.serve(o.page);
  const { browser, close } = await t.launch();
  let shotNo = 0;
  // Each picture carries the time its screenshot was asked for: the time checks count ticks up
  // to then, not up to after the checks of the picture, which take a few hundred ms.
  const shot = async (page) => {
    const at = Date.now();
    return { ...(await t.screenshotRgb(page, path.join(work, `shot${++shotNo}.png`))), at };
  };
  const simulated = (image, args) => t.screenCheck(o.check, image, path.join(work, `shot${shotNo}.ppm`), args);
  const state = (page) => page.evaluate(() => ({
    state: document.body.dataset.state,
    canvas: !document.getElementById('window').hidden,
    start: !document.getElementById('start').hidden,
    fullscreen: Boolean(document.fullscreenElement),
    size: [document.getElementById('window').width, document.getElementById('window').height],
    box: (({ width, height }) => [width, height])(document.getElementById('window').getBoundingClientRect()),
  }));
  try {
    const page = await t.openPage(browser, 800, 600);
    await page.goto(server.url);
    await t.waitState(page, 'start');
    const requests = [];
    // The runtime reads its WebAssembly out of a data: URL, which is no request to anyone.
    page.on('request', (request) => {
      if (!request.url().startsWith('data:')) requests.push(request.url().slice(0, 200));
    });
    let s = await state(page);
    checks.check(s.start && !s.canvas, 'the page opens on its start screen');

    await page.click('#run');
    await t.waitState(page, 'running');
    const started = Date.now();
    await t.sleep(2000);
    let image = await shot(page);
    let r = simulated(image, ['--ticks', '40:200']);
    checks.check(r.ok, 'after 2 s: dots about the centre on black, equal to the simulated window',
                 r.output.replace(/\n/g, ' '));
    s = await state(page);
    checks.check(s.canvas && !s.start && s.box[0] === 800 && s.box[1] === 600 &&
                 s.size[0] === 800 && s.size[1] === 600 && image.width === 800,
                 'the canvas covers the whole viewport, one pixel a CSS pixel', JSON.stringify(s));
    checks.check(Math.abs(r.ticks - (image.at - started) / kTickMs) < 20,
                 'the ticks made are those of the time run', `${r.ticks} ticks in ${image.at - started} ms`);

    for (const key of ['a', 'Enter', ' ', 'Escape', 'ArrowUp', 'Shift', 'F1']) await page.keyboard.press(key);
    for (const [x, y] of [[10, 10], [400, 300], [790, 590], [200, 450]]) await page.mouse.move(x, y, { steps: 4 });
    await page.mouse.wheel({ deltaY: 300 });
    await t.sleep(300);
    const before = await shot(page);
    await t.sleep(300);
    const after = await shot(page);
    s = await state(page);
    checks.check(s.state === 'running' && s.canvas && !t.comparePictures(before, after).same,
                 'keys, motion and the wheel do nothing: the saver goes on', JSON.stringify(s));

    // Hidden: another tab in front. Timers of a hidden page are throttled and it gets no frames.
    r = simulated(after, ['--ticks', '40:400']);
    const ticksBefore = r.ticks;
    const other = await browser.newPage();
    await other.bringToFront();
    const hiddenFrom = Date.now();
    const hidden = await page.evaluate(() => document.visibilityState);
    await t.sleep(2000);
    await page.bringToFront();
    const hiddenFor = Date.now() - hiddenFrom;
    await other.close();
    await t.sleep(1000);
    image = await shot(page);
    r = simulated(image, ['--ticks', '40:700']);
    const visible = image.at - after.at - hiddenFor;
    checks.check(hidden === 'hidden', 'the page behind another tab is hidden', hidden);
    // Equality only: the tool's picture checks (centred, ...) hold for the first seconds alone.
    checks.check(r.differing === 0, 'after the hidden page returns the screen is still a simulated frame',
                 r.output.replace(/\n/g, ' '));
    const made = r.ticks - ticksBefore;
    // A burst would add the 80 ticks of the hidden 2 s.
    checks.check(made >= 1 && made <= visible / kTickMs + 20,
                 'no burst after the page was hidden',
                 `${made} ticks in ${visible} ms visible and ${hiddenFor} ms hidden`);

    await page.mouse.click(400, 300);
    await t.waitState(page, 'start', 5000).catch(() => {});
    s = await state(page);
    checks.check(s.state === 'start' && s.start && !s.canvas && !s.fullscreen,
                 'a click ends it: the start screen is back, out of full screen', JSON.stringify(s));

    await page.click('#run');
    await t.waitState(page, 'running');
    await t.sleep(1000);
    image = await shot(page);
    r = simulated(image, ['--ticks', '10:120']);
    checks.check(r.ok && r.ticks < 80, 'started again, it starts from the beginning',
                 r.output.replace(/\n/g, ' '));
    await page.setViewport({ width: 640, height: 400, deviceScaleFactor: 1 });
    await t.sleep(1000);
    const first = await shot(page);
    await t.sleep(400);
    const second = await shot(page);
    s = await state(page);
    const moved = t.litCentre(second, first);
    checks.check(s.size[0] === 640 && s.size[1] === 400 && second.width === 640,
                 'after a resize the canvas is the new viewport', JSON.stringify(s.size));
    // Each ring is five dots evenly spaced about the centre, but the rings reach past the
    // window's edges, where the clipped parts unbalance the changes by up to about a dozen
    // pixels. Rings about the old centre, 128 pixels away, would put it 60 pixels off or more.
    checks.check(moved.count > 0 && Math.hypot(moved.x - 320, moved.y - 200) < 20,
                 'after a resize the rings turn about the new centre',
                 `changes centred at ${moved.x.toFixed(1)}, ${moved.y.toFixed(1)}`);

    await page.mouse.click(100, 100, { button: 'right' });
    await t.waitState(page, 'start', 5000).catch(() => {});
    s = await state(page);
    checks.check(s.state === 'start' && s.start && !s.canvas, 'a right click ends it too', JSON.stringify(s));
    checks.check(requests.length === 0, 'nothing is requested after the page has loaded', requests.join(' '));
    checks.check(page.errors.length === 0, 'no page errors', page.errors.join('; '));
    await page.close();

    const hidpi = await t.openPage(browser, 400, 300, 2);
    await hidpi.goto(server.url);
    await t.waitState(hidpi, 'start');
    await hidpi.click('#run');
    await t.waitState(hidpi, 'running');
    await t.sleep(2000);
    image = await shot(hidpi);
    r = simulated(image, ['--scale', '2', '--ticks', '40:200']);
    checks.check(image.width === 800 && r.ok,
                 'at devicePixelRatio 2 the screen equals the simulated window of 11-pixel dots',
                 r.output.replace(/\n/g, ' '));
    await hidpi.close();

    // Copies to the canvas (the putImageData calls of one task are one copy) and the animation
    // frames, seen from the page.
    const paced = await t.openPage(browser, 800, 600);
    await paced.evaluateOnNewDocument(() => {
      window.copies = [];
      window.frames = [];
      const put = CanvasRenderingContext2D.prototype.putImageData;
      let copying = false;
      CanvasRenderingContext2D.prototype.putImageData = function putImageData(...args) {
        if (!copying) {
          copying = true;
          window.copies.push(performance.now());
          queueMicrotask(() => { copying = false; });
        }
        return put.apply(this, args);
      };
      const frame = (at) => {
        window.frames.push(at);
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    await paced.goto(server.url);
    await t.waitState(paced, 'start');
    await paced.click('#run');
    await t.waitState(paced, 'running');
    await t.sleep(1000);
    await paced.evaluate(() => { window.copies = []; window.frames = []; });
    await t.sleep(2000);
    const pacing = await paced.evaluate(() => {
      const gap = (times) => Math.min(...times.slice(1).map((time, i) => time - times[i]));
      const copies = window.copies, span = (copies[copies.length - 1] - copies[0]) / 1000;
      return { copyGap: gap(copies), frameGap: gap(window.frames), perSecond: (copies.length - 1) / span };
    });
    // A copy is timed by the page's clock as it runs, a frame by its start: half a millisecond
    // for the difference.
    checks.check(pacing.copyGap >= pacing.frameGap - 0.5,
                 'never two copies to the canvas within one animation frame',
                 `closest copies ${pacing.copyGap.toFixed(2)} ms apart, frames ${pacing.frameGap.toFixed(2)} ms`);
    checks.check(pacing.perSecond >= 30 && pacing.perSecond <= 41,
                 'a copy at nearly every wake-up of 25 ms', `${pacing.perSecond.toFixed(1)} a second`);
    await paced.close();
  } finally {
    await close();
    await server.close();
  }
});
