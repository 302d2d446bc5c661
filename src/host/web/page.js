// Zibel's page: the start screen, the program's window (the canvas) and its event loop.
//
// The program is a WebAssembly module (zibel.js, the web host in web_host.cpp). This script
// wakes it when a timer falls due, passes on clicks and size changes, and copies the pixels it
// changed to the canvas, at most once per animation frame. Nothing here decides a pixel or a tick.
//
// Why the canvas is desynchronized and most copies happen outside requestAnimationFrame: in
// Chromium an animation frame callback, and every change to an ordinary canvas, runs a frame of
// the whole page (lifecycle update, a commit to the compositor thread, a frame of its own for
// the display compositor), which costs far more than the few rectangles a tick changes. A
// desynchronized canvas changed outside an animation frame hands its picture to the display
// compositor directly and none of that runs. Each of the two alone saves little; it takes both
// (bench/web measures the difference). Browsers that do not know the attribute keep an ordinary
// canvas, which they show at their next frame.
//
// ?at=MS shows the frame at MS milliseconds of a virtual clock instead (tests and previews):
// whole numbers only, clamped to 0..kMaxFrameMs; anything else is ignored.
'use strict';
(() => {
  // One orbit cycle: a bound on how long the page renders before it shows the frame.
  const kMaxFrameMs = 1200000;

  const canvas = document.getElementById('window');
  const startScreen = document.getElementById('start');
  const runButton = document.getElementById('run');
  const message = document.getElementById('message');
  const context = canvas.getContext('2d', { alpha: false, desynchronized: true });

  // Thrown by the program's end out of the module, so nothing after it runs.
  const kEnded = { ended: true };
  let run = null;  // the running program (see newRun)
  let starting = false;

  function state(name) { document.body.dataset.state = name; }

  // A presenting program: its module, its pending wake-up (timer) and present (frame: an
  // animation frame, later: a timeout), the ImageData over its pixels, and what pacing learnt.
  function newRun() {
    return { module: null, timer: 0, frame: 0, later: 0, image: null, pixels: 0,
             presentedAt: -Infinity, frameAt: -Infinity, frameMs: Infinity, frames: 0 };
  }

  function wasmWorks() {
    try {
      // The smallest module there is: the magic number and the version.
      return typeof WebAssembly === 'object' &&
             WebAssembly.validate(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]));
    } catch (e) {
      return false;
    }
  }

  function frameTime() {
    const value = new URLSearchParams(location.search).get('at');
    if (value === null || !/^[+-]?[0-9]+$/.test(value)) return null;
    return Math.min(Math.max(Number(value), 0), kMaxFrameMs);
  }

  function newModule(r) {
    return createZibel({
      zibelShow() {
        canvas.hidden = false;
        startScreen.hidden = true;
      },
      zibelEnd() {
        end(r);
        throw kEnded;
      },
    });
  }

  // Calls into the program, which may end inside the call.
  function enter(r, call) {
    try {
      const next = call();
      if (run === r) scheduled(r, next);
    } catch (e) {
      if (e !== kEnded) throw e;
    }
  }

  function scheduled(r, nextDue) {
    clearTimeout(r.timer);
    r.timer = 0;
    // A hidden page is not woken: it resumes like a suspended process.
    if (nextDue >= 0 && !document.hidden) {
      r.timer = setTimeout(() => enter(r, () => r.module._zibel_wake()),
                           Math.max(0, Math.ceil(nextDue - performance.now())));
    }
    presentSoon(r);
  }

  // The shortest time between the animation frames of the first kLearnFrames presents is at
  // least the display's frame interval (a skipped frame only makes it longer), so two copies
  // that far apart never fall within one frame. Until it is known, copies wait for an animation
  // frame; then a copy goes at once when that long has passed since the last one, else when it
  // has. The program wakes every 25 ms, so on displays of 40 Hz or more nearly every copy goes
  // at once.
  const kLearnFrames = 8;

  function presentSoon(r) {
    if (r.frame || r.later || r.module._zibel_dirty_count() === 0) return;
    if (r.frames < kLearnFrames) {
      r.frame = requestAnimationFrame((at) => framePresent(r, at));
      return;
    }
    const wait = r.presentedAt + r.frameMs - performance.now();
    if (wait <= 0) {
      present(r, performance.now());
    } else {
      r.later = setTimeout(() => {
        r.later = 0;
        present(r, performance.now());
      }, Math.ceil(wait));
    }
  }

  function framePresent(r, at) {
    r.frame = 0;
    r.frameMs = Math.min(r.frameMs, at - r.frameAt);
    r.frameAt = at;
    ++r.frames;
    present(r, at);
  }

  // Copies the changed rectangles of the program's pixels to the canvas.
  function present(r, at) {
    r.presentedAt = at;
    const m = r.module;
    const width = m._zibel_width(), height = m._zibel_height();
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const count = m._zibel_dirty_count();
    if (width > 0 && height > 0 && count > 0) {
      const pixels = m._zibel_pixels();
      // Memory that has grown is a new buffer: the old view is empty then.
      if (!r.image || r.image.data.buffer !== m.HEAPU8.buffer || r.pixels !== pixels ||
          r.image.width !== width || r.image.height !== height) {
        r.image = new ImageData(new Uint8ClampedArray(m.HEAPU8.buffer, pixels, width * height * 4),
                                width, height);
        r.pixels = pixels;
      }
      const rects = m._zibel_dirty_rects() >> 2;
      const q = m.HEAP32;
      for (let i = rects; i < rects + count * 4; i += 4) {
        context.putImageData(r.image, 0, 0, q[i], q[i + 1], q[i + 2], q[i + 3]);
      }
    }
    m._zibel_presented();
  }

  function end(r) {
    if (run !== r) return;
    run = null;
    clearTimeout(r.timer);
    clearTimeout(r.later);
    cancelAnimationFrame(r.frame);
    canvas.hidden = true;
    startScreen.hidden = false;
    if (document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(() => {});
    state('start');
    runButton.focus();
  }

  async function start() {
    if (run || starting) return;
    starting = true;
    message.textContent = '';
    // Full screen needs this click's user activation: asked for before anything is awaited.
    const root = document.documentElement;
    const fullscreen = root.requestFullscreen
      ? root.requestFullscreen({ navigationUI: 'hide' }).catch(() => {}) : Promise.resolve();
    const r = newRun();
    try {
      r.module = await newModule(r);
    } catch (e) {
      starting = false;
      message.textContent = 'This browser would not start the WebAssembly that Zibel runs on, ' +
                            'so Zibel cannot run here.';
      if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
      return;
    }
    await fullscreen;
    starting = false;
    run = r;
    state('running');
    enter(r, () => r.module._zibel_start(innerWidth, innerHeight, devicePixelRatio));
  }

  async function showFrame(at) {
    const r = newRun();
    r.module = await newModule(r);
    r.module._zibel_render_at(innerWidth, innerHeight, devicePixelRatio, at);
    present(r, performance.now());
    state('frame');
  }

  canvas.addEventListener('pointerdown', (event) => {
    if (run && event.button >= 0 && event.button <= 2) {
      event.preventDefault();
      const r = run;
      enter(r, () => r.module._zibel_click());
    }
  });
  // A right click ends the program too; no menu should open on what comes back.
  document.addEventListener('contextmenu', (event) => event.preventDefault());

  // A new size is the window's resize: the next frame copies the whole picture again.
  function resized() {
    if (!run) return;
    const r = run;
    r.module._zibel_resize(innerWidth, innerHeight, devicePixelRatio);
    presentSoon(r);
  }
  addEventListener('resize', resized);
  // Moving to a screen of another pixel ratio need not change the size in CSS pixels.
  (function watchRatio() {
    matchMedia(`(resolution: ${devicePixelRatio}dppx)`).addEventListener('change', () => {
      resized();
      watchRatio();
    }, { once: true });
  })();

  document.addEventListener('visibilitychange', () => {
    if (!run) return;
    const r = run;
    if (document.hidden) {
      clearTimeout(r.timer);
      r.timer = 0;
    } else {
      enter(r, () => r.module._zibel_wake());
    }
  });

  if (!wasmWorks()) {
    message.textContent = 'Zibel runs on WebAssembly, which this browser does not offer or has ' +
                          'turned off, so Zibel cannot run here.';
    state('unsupported');
    return;
  }
  if (typeof createZibel !== 'function') {
    message.textContent = 'Part of Zibel (zibel.js) did not load: keep it in the same folder as this page.';
    state('unsupported');
    return;
  }
  const at = frameTime();
  if (at !== null) {
    showFrame(at).catch(() => {
      message.textContent = 'This browser would not start the WebAssembly that Zibel runs on.';
    });
    return;
  }
  runButton.disabled = false;
  runButton.addEventListener('click', start);
  state('start');
})();
