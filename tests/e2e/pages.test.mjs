// What the pages tell a clinician, in a real browser: the chart's legend and its values as text,
// units with characters beyond ASCII, one meaning for each colour mark, the password notice,
// pages on a phone, and the accessibility of what the site adds.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  startSystem, launchBrowser, screenshot, demoUser, adminUser, submit, visit, logOn,
  assertAccessible,
} from './harness.mjs';

let system;
let browser;

before(async () => {
  system = await startSystem({ config: ['graphdefaults=xisdate=yes&xgcount=5&ygcount=5&xtitle=Date'] });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await system?.stop();
});

const phone = { width: 390, height: 844 };

// The result list of the demo patient PHILLIPS, 10 rows a page.
async function openPatientResults(page) {
  await logOn(page, system);
  await page.fill('#SearchID', 'PHILLIPS');
  await page.selectOption('#returncount', '10');
  await submit(page, page.getByRole('button', { name: 'Search patients' }));
  assert.match(await page.title(), /^Patient results/);
}

// The graph page of the patient's electrolytes.
async function openElectrolyteCharts(page) {
  await openPatientResults(page);
  const button = page.locator('tbody tr', { hasText: /Electrolytes/i }).locator('.graphbutton').first();
  await submit(page, button);
  assert.match(await page.title(), /^Result chart/);
}

// Chooses a test on the graph page; answers the chart request as posted (raw bytes) once the
// chart is drawn.
async function drawChart(page, code) {
  const [request] = await Promise.all([
    page.waitForRequest((r) => r.url().endsWith('/Plotserves.so/graph') && r.method() === 'POST'),
    page.locator(`input[name="testcode"][value="${code}"]`).check(),
  ]);
  await page.locator('#chart[data-state="ready"] img').waitFor({ state: 'visible', timeout: 15000 });
  return request.postDataBuffer();
}

// The form field "graphdata" of a posted body, percent escapes decoded to the bytes they stand for.
function graphDataBytes(body) {
  const text = body.toString('latin1');
  const field = text.split('&').find((pair) => pair.startsWith('graphdata=')) ?? '';
  const bytes = [];
  const value = field.slice('graphdata='.length);
  for (let i = 0; i < value.length; i++) {
    if (value[i] === '%') {
      bytes.push(parseInt(value.slice(i + 1, i + 3), 16));
      i += 2;
    } else {
      bytes.push(value[i] === '+' ? 0x20 : value.charCodeAt(i));
    }
  }
  return Buffer.from(bytes);
}

function keyOf(request, key) {
  return request.match(new RegExp(`&${key}=([^&]*)`))?.[1];
}

// A colour that reads as red: strong red, little green and blue.
function isRed(cssColour) {
  const m = cssColour.match(/rgba?\((\d+), (\d+), (\d+)(?:, ([\d.]+))?\)/);
  if (!m || (m[4] !== undefined && Number(m[4]) === 0)) return false;
  const [r, g, b] = [Number(m[1]), Number(m[2]), Number(m[3])];
  return r > 150 && g < 110 && b < 110;
}

test('the chart has a true legend beside it that stays and prints, and its values as text', async () => {
  const page = await browser.context.newPage();
  await openElectrolyteCharts(page);
  const request = graphDataBytes(await drawChart(page, 'K')).toString('latin1');

  const legend = page.locator('#chart-legend');
  assert.ok(await legend.isVisible(), 'the legend stays once the chart is drawn');
  const text = (await legend.innerText()).replace(/\s+/g, ' ');
  assert.match(text, /Yellow lines: reference range, 3\.5 and 5\.2 mmol\/L/);
  assert.match(text, /Red lines: outer limits, 2\.5 and 6\.5 mmol\/L/);
  assert.match(text, /Blue line with black dots: the results of Potassium/);
  assert.doesNotMatch(await page.locator('main').innerText(), /lower reference values|upper ones/);

  // Beside the chart on a wide screen.
  const chartBox = await page.locator('#chart img').boundingBox();
  const legendBox = await legend.boundingBox();
  assert.ok(legendBox.x >= chartBox.x + chartBox.width - 1, 'the legend stands beside the chart');
  assert.ok(legendBox.y < chartBox.y + chartBox.height, 'the legend stands beside the chart');

  // The data line is drawn in the colour the legend names.
  assert.match(request, /&s1\.lcol=blue&s1\.dcol=black$/);

  // The values as a table of date and value, one row per point of the chart.
  const points = keyOf(request, 's1.data').split(';').filter((p) => p !== '');
  const table = page.locator('#chart-values');
  assert.match(await table.locator('caption').innerText(), /^Values of Potassium \(mmol\/L\)/);
  const rows = await table.locator('tbody tr').evaluateAll((trs) =>
    trs.map((tr) => [...tr.cells].map((c) => c.textContent.trim())));
  assert.equal(rows.length, points.length);
  const epoch = Date.UTC(1899, 11, 30);
  const shown = (x) => {
    const d = new Date(epoch + Math.round(Number(x) * 86400000));
    const two = (n) => String(n).padStart(2, '0');
    return `${two(d.getUTCDate())}/${two(d.getUTCMonth() + 1)}/${d.getUTCFullYear()} ` +
      `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}`;
  };
  assert.deepEqual(rows, points.map((p) => [shown(p.split(',')[0]), p.split(',')[1]]));
  assert.equal(await page.locator('#chart img').getAttribute('aria-describedby'), 'chart-legend chart-values');
  await assertAccessible(page);
  await screenshot(page, 'pages-chart-legend');

  // In print the legend and the values stay with the chart.
  await page.emulateMedia({ media: 'print' });
  assert.ok(await legend.isVisible(), 'the legend prints');
  assert.ok(await table.isVisible(), 'the values print');
  assert.ok(await page.locator('#chart img').isVisible(), 'the chart prints');
  await page.close();
});

test('a unit with µ reaches the chart as the page shows it', async () => {
  const page = await browser.context.newPage();
  await openElectrolyteCharts(page);
  const request = graphDataBytes(await drawChart(page, 'CREAT'));
  const title = request.toString('latin1').match(/&ytitle=([^&]*)/)[1];
  // The page is windows-1252: µ is the byte B5 there and in the chart's text.
  assert.deepEqual(Buffer.from(title, 'latin1'), Buffer.from('Creatinine \xb5mol/L', 'latin1'));
  assert.match(await page.locator('#chart-values caption').innerText(), /Creatinine \(µmol\/L\)/);
  assert.match(await page.locator('#chart-legend').innerText(), /µmol\/L/);
  await page.close();
});

test('red marks abnormal values only; the report legend says what print shows', async () => {
  const page = await browser.context.newPage();
  await openPatientResults(page);

  // The list: NOT VIEWED badges are there and not red; nothing else in the list is red.
  assert.ok(await page.locator('.badge-new').count() > 0, 'some results are not viewed yet');
  const redInList = await page.locator('main *').evaluateAll((elements) => elements
    .filter((e) => e.getClientRects().length > 0)
    .map((e) => [e.className || e.tagName, getComputedStyle(e).color, getComputedStyle(e).backgroundColor]));
  assert.deepEqual(redInList.filter(([, c, b]) => isRed(c) || isRed(b)), []);
  await screenshot(page, 'pages-result-list');

  // A report with an abnormal value: find one among the first page's results.
  const count = await page.locator('tbody tr .gobutton').count();
  let found = false;
  for (let i = 0; i < count && !found; i++) {
    await submit(page, page.locator('tbody tr .gobutton').nth(i));
    found = (await page.locator('.report .abnormal').count()) > 0;
    // Pages with patient data are never kept by the browser, so the list is asked for again.
    if (!found) await openPatientResults(page);
  }
  assert.ok(found, 'a report with an abnormal value');
  const legend = page.locator('.legend');
  assert.match(await legend.innerText(), /outside the reference range are .*underlined/);
  const look = (selector) => page.locator(selector).first().evaluate((e) => {
    const s = getComputedStyle(e);
    return { color: s.color, background: s.backgroundColor, line: s.textDecorationLine, weight: s.fontWeight };
  });
  for (const media of ['screen', 'print']) {
    await page.emulateMedia({ media });
    const mark = await look('.report .abnormal');
    assert.equal(mark.line, 'underline', `abnormal values are underlined (${media})`);
    assert.deepEqual(await look('.legend .abnormal-sample'), mark, `the legend shows the mark (${media})`);
  }
  await page.emulateMedia({ media: 'screen' });
  await screenshot(page, 'pages-report');
  await page.close();
});

test('a password with years to run brings no notice on logon', async () => {
  const page = await browser.context.newPage();
  await logOn(page, system);
  assert.match(await page.title(), /^Find results/);
  assert.doesNotMatch(await page.locator('main').innerText(), /You must change your password/);
  await page.close();
});

// Elements that are wider than their box: each must be scrollable, reachable by keyboard and
// say so with a visible hint; the page itself never scrolls sideways.
async function assertNothingCutOff(page, where) {
  const found = await page.evaluate(() => {
    const page = { width: document.documentElement.scrollWidth, box: document.documentElement.clientWidth };
    const cut = [];
    for (const e of document.querySelectorAll('main *')) {
      // Visually hidden text (a 1 px box for screen readers) is not cut off.
      if (e.getClientRects().length === 0 || e.getBoundingClientRect().width <= 1) continue;
      if (e.scrollWidth <= e.clientWidth + 1) continue;
      const s = getComputedStyle(e);
      if (s.overflowX === 'visible') continue;
      const hints = (e.getAttribute('aria-describedby') ?? '').split(' ')
        .map((id) => document.getElementById(id)).filter((h) => h && h.classList.contains('scroll-hint'));
      const hinted = hints.some((h) => h.getClientRects().length > 0 && /scroll/i.test(h.textContent));
      const reachable = e.tabIndex >= 0 ||
        e.querySelector('a[href], button, input:not([type="hidden"]), select, textarea') !== null;
      const scrolls = s.overflowX === 'auto' || s.overflowX === 'scroll';
      if (!(hinted && reachable && scrolls)) cut.push(`${e.tagName}.${e.className}`);
    }
    return { page, cut };
  });
  assert.ok(found.page.width <= found.page.box, `${where}: the page scrolls sideways (${found.page.width} px)`);
  assert.deepEqual(found.cut, [], `${where}: cut off without a visible way to reach it`);
}

test('on a phone nothing is cut off without a way to reach it and every card value is labelled', async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize(phone);
  await openPatientResults(page);
  await assertNothingCutOff(page, 'the result list');

  // Every value on a card carries its label.
  const unlabelled = await page.locator('tbody tr').evaluateAll((rows) => rows.flatMap((row) =>
    [...row.cells].filter((td) => td.getClientRects().length > 0 && !td.classList.contains('gobuttoncell') &&
      td.textContent.trim() !== '')
      .filter((td) => !/[A-Za-z]/.test(getComputedStyle(td, '::before').content))
      .map((td) => `${td.className}: ${td.textContent.trim()}`)));
  assert.deepEqual(unlabelled, []);
  const collected = page.locator('tbody tr').first().locator('.LSSDATE');
  assert.equal(await collected.evaluate((td) => getComputedStyle(td, '::before').content), '"Collected"');
  await screenshot(page, 'pages-phone-list');

  await submit(page, page.locator('tbody tr .gobutton').first());
  assert.match(await page.title(), /^Result report/);
  await assertNothingCutOff(page, 'the report');
  const report = page.locator('.report');
  assert.ok(await report.evaluate((e) => e.scrollWidth > e.clientWidth), 'the report is wider than a phone');
  assert.ok(await page.locator('.scroll-hint').first().isVisible());
  await screenshot(page, 'pages-phone-report');
  await page.close();

  // The user-information form and table of an administrator, with a registered computer.
  mkdirSync(system.registrations, { recursive: true });
  writeFileSync(join(system.registrations, 'LABADMIN_ward4.qnu'), [
    'Laboratory administrator', '14/12/2026 09:15', 'LABADMIN',
    'Ward 4 nurses station, north wing, second computer from the window', '+61 7 5555 0123',
    'HOSPITAL\\ward4-nursesstation-north-02',
  ].join('\r\n') + '\r\n');
  const admin = await browser.context.newPage();
  await admin.setViewportSize(phone);
  await logOn(admin, system, adminUser);
  assert.match(await admin.title(), /^Find results/);
  assert.ok(await admin.locator('.admin select').isVisible());
  await assertNothingCutOff(admin, 'the administrator\'s search page');
  await admin.getByRole('combobox', { name: 'User' }).selectOption('LABADMIN');
  await submit(admin, admin.locator('.admin input[type="submit"][name="B1"]'));
  assert.match(await admin.title(), /^Find results/);
  assert.match(await admin.locator('.admin').innerText(), /Ward 4 nurses station/);
  await assertNothingCutOff(admin, 'the user information');
  await screenshot(admin, 'pages-phone-admin');
  await admin.close();
});

test('the administrator\'s user choice is labelled, the site has an icon, a refused change stays in its notice', async () => {
  const page = await browser.context.newPage();
  const missing = [];
  page.on('response', (r) => { if (r.status() === 404) missing.push(r.url()); });
  await logOn(page, system, adminUser);
  await page.getByRole('combobox', { name: 'User' }).waitFor();

  const icon = await page.request.get(system.url('/favicon.ico'));
  assert.equal(icon.status(), 200);
  assert.match(icon.headers()['content-type'] ?? '', /^image\//);

  // A refused change, by the gateway (the confirmation differs) and by the results server (a
  // wrong current password): the notice holds the whole message and the page after it is not
  // drawn in its big bold type.
  for (const [current, check, message] of [
    [adminUser.password, 'Another-Secret-2', /Sorry!\s*New password did not confirm!/],
    ['Not-The-Password-9', 'Another-Secret-1', /Sorry!\s*\S/],
  ]) {
    await submit(page, page.getByRole('button', { name: 'Change password' }));
    await page.fill('#PASSWORD', current);
    await page.fill('#NEWPASSWORD', 'Another-Secret-1');
    await page.fill('#NEWPASSWORDCHECK', check);
    await submit(page, page.getByRole('button', { name: 'Change password' }));
    assert.match(await page.locator('div.notice-info').innerText(), message);
    const bold = await page.evaluate(() => [...document.querySelectorAll('main label, main h1, footer')]
      .filter((e) => e.closest('b, strong, big') !== null || e.querySelector('b, big') !== null)
      .map((e) => e.tagName));
    assert.deepEqual(bold, [], 'the notice\'s type runs on into the page');
  }
  assert.deepEqual(missing, []);
  await page.close();
});

test('the password page puts the cursor in "Current password"', async () => {
  const page = await browser.context.newPage();
  await logOn(page, system);
  await submit(page, page.getByRole('button', { name: 'Change password' }));
  assert.match(await page.title(), /password/i);
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'PASSWORD');
  await page.close();
});

test('the host\'s own 404 and 400 pages have a main landmark and lead to the logon', async () => {
  const page = await browser.context.newPage();
  for (const [path, status] of [['/missing.htm', 404], ['/a%zz', 400]]) {
    const answer = await page.goto(system.url(path), { waitUntil: 'load' });
    assert.equal(answer.status(), status, path);
    assert.equal(await page.getByRole('main').count(), 1, path);
    await assertAccessible(page);
    assert.equal(await page.getByRole('main').getByRole('link', { name: 'Go to the logon page' }).count(), 1);
  }
  await page.close();
});

test('every static page of the site passes the accessibility audit', async () => {
  const page = await browser.context.newPage();
  for (const path of ['/corvanelogon.htm', '/logon-REJECT.htm', '/iplogon-REJECT.htm', '/invalidform.htm',
    '/userlockform.htm', '/corvanelogontimeout.htm']) {
    await visit(page, system.url(path));
  }
  await page.setViewportSize(phone);
  await visit(page, system.url('/corvanelogon.htm'));
  await assertNothingCutOff(page, 'the logon page');
  await page.close();
});

test('a log off the results server could not record says so and offers to try again', async () => {
  const own = await startSystem();
  const page = await browser.context.newPage();
  try {
    await logOn(page, own);
    await own.stopResultsServer();
    await submit(page, page.getByRole('button', { name: 'Log off' }));
    assert.match(await page.title(), /^Log off not recorded/);
    const text = await page.locator('main').innerText();
    assert.doesNotMatch(text, /You have logged off/);
    assert.match(text, /Close the browser/);
    assert.ok(await page.getByRole('button', { name: 'Try to log off again' }).isVisible());
    await page.setViewportSize(phone);
    await assertAccessible(page);
    await assertNothingCutOff(page, 'the log-off-not-recorded page');
  } finally {
    await page.close();
    await own.stop();
  }
});

test('an address neither extension answers shows a short page that leads to the logon', async () => {
  const page = await browser.context.newPage();
  for (const path of ['/scripts/Corvane7.so/nosuch', '/scripts/Corvane7.so/resgq',
    '/scripts/Plotserves.so/resgq', '/scripts/Plotserves.so/nosuch']) {
    const answer = await page.goto(system.url(path), { waitUntil: 'load' });
    assert.equal(answer.status(), 404, path);
    assert.equal(answer.headers()['cache-control'], 'no-store', path);
    assert.match(await page.title(), /^This page does not exist/, path);
    assert.equal(await page.getByRole('main').count(), 1, path);
    await assertAccessible(page);
    await page.setViewportSize(phone);
    await assertNothingCutOff(page, path);
    await page.setViewportSize({ width: 1280, height: 800 });
    await submit(page, page.getByRole('link', { name: 'Go to the logon page' }));
    assert.match(await page.title(), /^Log on to view results/, path);
  }
  await page.close();
});
