// node screenshot.js URL OUT.png: the page at URL in headless Chromium at 1024x768: the start
// button, three seconds of the saver, a screenshot (scripts/run web).
'use strict';
const t = require('./webtest');

(async () => {
  const [url, out] = process.argv.slice(2);
  if (!url || !out) throw new Error('usage: node screenshot.js URL OUT.png');
  const { browser, close } = await t.launch();
  try {
    const page = await t.openPage(browser, 1024, 768);
    await page.goto(url);
    await t.waitState(page, 'start');
    await page.click('#run');
    await t.waitState(page, 'running');
    await t.sleep(3000);
    await page.screenshot({ path: out });
  } finally {
    await close();
  }
})().catch((e) => {
  console.error(`screenshot.js: ${e.message}`);
  process.exit(1);
});
