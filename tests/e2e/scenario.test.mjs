// The clinician's main road in a real browser: log on, find a patient, page the result list,
// open a report, step to the next result, then find a doctor and open the doctor's results.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSystem, launchBrowser, screenshot, demoUser, submit, visit } from './harness.mjs';

let system;
let browser;

before(async () => {
  system = await startSystem();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await system?.stop();
});


async function resultIds(page) {
  return page.locator('input[name="RESULTID"]').evaluateAll((inputs) => inputs.map((i) => i.value));
}

test('a clinician goes from logon to a report and on to a doctor\'s results', async () => {
  const page = await browser.context.newPage();

  await visit(page, system.url('/corvanelogon.htm'));
  await screenshot(page, '01-logon');
  await page.fill('#UName', demoUser.name);
  await page.fill('#PWORD', demoUser.password);
  await submit(page, page.getByRole('button', { name: 'Log on' }));
  assert.match(await page.title(), /^Find results/);
  await screenshot(page, '02-enquiry');

  // One patient of that surname: the search lands on the patient's result list at once.
  await page.fill('#SearchID', 'PHILLIPS');
  await page.selectOption('#returncount', '10');
  await submit(page, page.getByRole('button', { name: 'Search patients' }));
  assert.match(await page.title(), /^Patient results/);
  assert.match(await page.locator('#pt-name').innerText(), /PHILLIPS/);
  const firstPage = await resultIds(page);
  assert.equal(firstPage.length, 8);
  await screenshot(page, '03-result-list');

  // Next page and back again.
  await submit(page, page.getByRole('button', { name: /Next page/ }));
  assert.match(await page.title(), /^Patient results/);
  await screenshot(page, '04-result-list-next');
  await submit(page, page.getByRole('button', { name: /Previous page/ }));
  assert.match(await page.title(), /^Patient results/);
  assert.ok((await resultIds(page)).length > 0);
  await screenshot(page, '05-result-list-previous');

  // Back to the first page, then open its first result.
  await page.fill('#SearchID', 'PHILLIPS');
  await page.selectOption('#returncount', '10');
  await submit(page, page.getByRole('button', { name: 'Search patients' }));
  const firstRow = page.locator('tbody tr').first();
  await submit(page, firstRow.locator('input[type="submit"], button[type="submit"]').first());
  assert.match(await page.title(), /^Result report/);
  const shownRecord = await page.locator('input[name="RECORD"]').first().inputValue();
  assert.equal(shownRecord, firstPage[0]);
  await screenshot(page, '06-report');

  // The next result is the second row of the list.
  await submit(page, page.getByRole('button', { name: /Next result/ }));
  assert.match(await page.title(), /^Result report/);
  assert.equal(await page.locator('input[name="RECORD"]').first().inputValue(), firstPage[1]);
  await screenshot(page, '07-next-report');

  // A doctor search from the enquiry page of a new logon, then the doctor's result list from the
  // list row.
  await page.goto(system.url('/corvanelogon.htm'));
  await page.fill('#UName', demoUser.name);
  await page.fill('#PWORD', demoUser.password);
  await submit(page, page.getByRole('button', { name: 'Log on' }));
  await page.fill('#SearchID', 'D001');
  await submit(page, page.getByRole('button', { name: 'Search doctors' }));
  assert.match(await page.title(), /^Doctor's results/);
  assert.ok((await resultIds(page)).length > 0);
  await screenshot(page, '08-doctor-results');

  await page.close();
});

test('a doctor list row opens that doctor\'s result list', async () => {
  const page = await browser.context.newPage();
  await visit(page, system.url('/corvanelogon.htm'));
  await page.fill('#UName', demoUser.name);
  await page.fill('#PWORD', demoUser.password);
  await submit(page, page.getByRole('button', { name: 'Log on' }));
  await page.fill('#SearchID', '');
  await submit(page, page.getByRole('button', { name: 'Search doctors' }));
  assert.match(await page.title(), /^Doctors found/);
  await screenshot(page, '09-doctor-list');
  const row = page.locator('tbody tr').first();
  await submit(page, row.locator('input[type="submit"], button[type="submit"]').first());
  assert.match(await page.title(), /^Doctor's results/);
  assert.ok((await resultIds(page)).length > 0);
  await page.close();
});
