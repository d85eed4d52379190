// The trend chart in a real browser: log on, open a patient's results, press a result's graph
// button, choose a test, and its chart is drawn inside the page by the chart extension.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSystem, launchBrowser, screenshot, demoUser, artifactsDir, submit, visit } from './harness.mjs';

let system;
let browser;

// The chart defaults of this system (setting graphdefaults, the page's DEFGRAPH): date labels on
// the X axis (an on/off value holding the letter n, such as "on", would switch them off), grid
// lines on both axes and an X axis title.
const graphDefaults = 'xisdate=yes&xgcount=5&ygcount=5&xtitle=Date';

before(async () => {
  system = await startSystem({ config: [`graphdefaults=${graphDefaults}`] });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await system?.stop();
});


// The chart request the page posted: the form field "graphdata", decoded.
function postedChartRequest(request) {
  return new URLSearchParams(request.postData() ?? '').get('graphdata') ?? '';
}

// Demo results run from 2021 to 2025: 1 January 2021 and 1 January 2026 as date-time values.
const firstDemoDay = 44197;
const afterLastDemoDay = 46023;

test('a chosen test is drawn in the page with dates, its title and its reference lines', async () => {
  const page = await browser.context.newPage();
  await visit(page, system.url('/corvanelogon.htm'));
  await page.fill('#UName', demoUser.name);
  await page.fill('#PWORD', demoUser.password);
  await submit(page, page.getByRole('button', { name: 'Log on' }));
  await page.fill('#SearchID', 'PHILLIPS');
  await submit(page, page.getByRole('button', { name: 'Search patients' }));
  assert.match(await page.title(), /^Patient results/);

  // The patient's electrolytes: their graph button opens the graph page with its tests.
  const button = page.locator('tbody tr', { hasText: /Electrolytes/i }).locator('.graphbutton').first();
  await submit(page, button);
  assert.match(await page.title(), /^Result chart/);

  // Every test with two values is offered; choose Potassium.
  const codes = await page.locator('input[type="radio"][name="testcode"]')
    .evaluateAll((inputs) => inputs.map((i) => i.value));
  assert.deepEqual(codes, ['NA', 'K', 'CL', 'HCO3', 'UREA', 'CREAT']);
  const choice = page.locator('input[name="testcode"][value="K"]');
  assert.equal((await choice.locator('xpath=..').innerText()).trim(), 'Potassium');
  const defaults = await page.locator('#chart').getAttribute('data-defaults');
  const windows = browser.context.pages().length;

  const [request] = await Promise.all([
    page.waitForRequest((r) => r.url().endsWith('/Plotserves.so/graph') && r.method() === 'POST'),
    choice.check(),
  ]);
  await page.locator('#chart[data-state="ready"] img').waitFor({ state: 'visible', timeout: 15000 });

  // The image is the chart extension's JPEG at its full size, shown in this page.
  const chart = page.locator('#chart img');
  const size = await chart.evaluate((img) => [img.naturalWidth, img.naturalHeight]);
  assert.deepEqual(size, [575, 430]);
  assert.match(await chart.getAttribute('src'), /^blob:/);
  assert.equal(browser.context.pages().length, windows, 'the chart opened a window of its own');
  assert.equal(await chart.getAttribute('alt'), 'Chart of Potassium over time');

  // What was posted: the site's defaults (date labels on the X axis), then the test's request
  // with true date-time values, the title "name units" and the reference lines.
  const posted = postedChartRequest(request);
  assert.equal(defaults, graphDefaults);
  assert.ok(posted.startsWith(`${graphDefaults}&xmin=`), posted);
  const value = (key) => posted.match(new RegExp(`&${key}=([^&]*)`))?.[1];
  const [xmin, xmax] = [Number(value('xmin')), Number(value('xmax'))];
  assert.ok(xmin >= firstDemoDay && xmin < xmax && xmax < afterLastDemoDay, `x from ${xmin} to ${xmax}`);
  assert.equal(value('ytitle'), 'Potassium mmol/L');
  assert.equal(value('counts'), '5');
  assert.deepEqual(['s2', 's3', 's4', 's5'].map((s) => [value(`${s}.cval`), value(`${s}.lthkn`), value(`${s}.lcol`)]),
    [['3.5', '1', 'yellow'], ['5.2', '1', 'yellow'], ['2.5', '2', 'red'], ['6.5', '2', 'red']]);

  // The reference lines are in the picture: bands of image rows that are mostly yellow or red
  // (the picture is a JPEG, so colours are matched loosely).
  const lines = await chart.evaluate((img) => {
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    const isYellow = (r, g, b) => r > 200 && g > 200 && b < 200;
    const isRed = (r, g, b) => r > 150 && g < 100 && b < 100;
    const bands = { yellow: 0, red: 0 };
    const previous = { yellow: false, red: false };
    for (let y = 0; y < canvas.height; y++) {
      const run = { yellow: 0, red: 0 };
      for (let x = 0; x < canvas.width; x++) {
        const at = (y * canvas.width + x) * 4;
        const [r, g, b] = [data[at], data[at + 1], data[at + 2]];
        if (isYellow(r, g, b)) run.yellow++;
        if (isRed(r, g, b)) run.red++;
      }
      for (const colour of ['yellow', 'red']) {
        const line = run[colour] > canvas.width / 2;
        if (line && !previous[colour]) bands[colour]++;
        previous[colour] = line;
      }
    }
    return bands;
  });
  assert.deepEqual(lines, { yellow: 2, red: 2 });

  await chart.scrollIntoViewIfNeeded();
  await screenshot(page, 'graph-chart');
  await chart.screenshot({ path: join(artifactsDir, 'graph-chart-image.png') });
  await page.close();
});
