// What a person may type into the address bar, and a browser without WebAssembly.
//  - Unknown, repeated, negative, huge, fractional and textual parameters: the page either
//    shows its start screen (the parameter ignored) or a frame (the time clamped to
//    0..1200000 ms), in good time, with nothing said to the person and no page error.
//  - A browser that cannot run WebAssembly (V8 without its JIT, as some locked-down browsers
//    run) says so in plain words and offers no start.
//
// usage: node bad_input_test.js page=DIR
'use strict';
const path = require('path');
const t = require('./webtest');

// query -> what the page shows: 'start' (ignored) or 'frame' (at the clamped time).
const kCases = [
  ['?colour=red&size=0', 'start'],
  ['?at=', 'start'],
  ['?at=abc', 'start'],
  ['?at=12.5', 'start'],
  ['?at=1e9', 'start'],
  ['?at=0x10', 'start'],
  ['?at=%00%ff', 'start'],
  ['?at=' + 'x'.repeat(100000), 'start'],
  ['?at=-5', 'frame'],
  ['?at=-99999999999999999999999', 'frame'],
  ['?at=99999999999999999999999999999999999999', 'frame'],
  ['?at=4000000000', 'frame'],
  ['?at=500&at=abc', 'frame'],
  ['#at=1000', 'start'],
];

t.run(async (checks) => {
  const o = t.options();
  const url = `file://${path.resolve(o.page, 'index.html')}`;
  let { browser, close } = await t.launch();
  try {
    for (const [query, expected] of kCases) {
      const page = await t.openPage(browser, 320, 240);
      const began = Date.now();
      await page.goto(url + query);
      let shown = 'nothing';
      try {
        await page.waitForFunction(() => ['start', 'frame'].includes(document.body.dataset.state),
                                   { timeout: 10000 });
        shown = await page.evaluate(() => document.body.dataset.state);
      } catch (e) { /* shown stays 'nothing' */ }
      const took = Date.now() - began;
      const said = await page.evaluate(() => document.getElementById('message').textContent);
      checks.check(shown === expected && said === '' && page.errors.length === 0,
                   `${query.slice(0, 40)} shows the ${expected === 'start' ? 'start screen' : 'frame'}`,
                   `${shown} after ${took} ms${said ? `, says "${said}"` : ''}${page.errors.join('; ')}`);
      await page.close();
    }
  } finally {
    await close();
  }

  ({ browser, close } = await t.launch(['--js-flags=--jitless']));
  try {
    const page = await t.openPage(browser, 640, 480);
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.state === 'unsupported', { timeout: 10000 })
      .catch(() => {});
    const seen = await page.evaluate(() => ({
      state: document.body.dataset.state,
      said: document.getElementById('message').textContent,
      button: document.getElementById('run').disabled,
      visible: !document.getElementById('start').hidden,
    }));
    checks.check(seen.state === 'unsupported' && /WebAssembly/.test(seen.said) && seen.button && seen.visible,
                 'without WebAssembly the page says so and offers no start', JSON.stringify(seen));
  } finally {
    await close();
  }
});
