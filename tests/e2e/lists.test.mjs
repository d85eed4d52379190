// The search page's choices in a real browser: a patient search by date of birth chosen with
// the keyboard and its list paged both ways, and the rows-per-page counts that name lists and
// result lists offer. Every page is audited for accessibility as it loads.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSystem, launchBrowser, screenshot, logOn, submit, assertAccessible } from './harness.mjs';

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

async function urcodes(page) {
  return page.locator('tbody input[name="URCODE"]').evaluateAll((inputs) => inputs.map((i) => i.value));
}

async function options(select) {
  return select.locator('option').evaluateAll((items) => items.map((o) => o.textContent));
}

test('a patient search by date of birth is chosen with the keyboard and its list pages both ways', async () => {
  const page = await browser.context.newPage();
  await logOn(page, system);
  assert.match(await page.title(), /^Find results/);

  const byName = page.getByRole('radio', { name: 'Name or code' });
  const byBirth = page.getByRole('radio', { name: /Date of birth \(dd\/mm\/yyyy\)/ });
  assert.equal(await byName.isChecked(), true);
  assert.equal(await byBirth.isChecked(), false);
  assert.deepEqual(await options(page.locator('#returncount')), ['10', '20', '50']);

  // The radio group is reached and changed with the keyboard alone.
  await byName.focus();
  await page.keyboard.press('ArrowRight');
  assert.equal(await byBirth.isChecked(), true);
  await page.locator('#SearchID').focus();
  await page.keyboard.type('12/01/1992');
  await page.selectOption('#returncount', '10');
  await screenshot(page, 'lists-01-search-by-birth');
  await submit(page, page.getByRole('button', { name: 'Search patients' }));
  assert.match(await page.title(), /^Patients found/);
  const born = await urcodes(page);
  assert.equal(born.length, 2, 'the demo has two patients born on 12 January 1992');
  const dates = await page.locator('tbody tr').allInnerTexts();
  for (const row of dates) assert.match(row, /12\/01\/1992/);
  // The new search form on the list page keeps the choice.
  assert.equal(await page.getByRole('radio', { name: /Date of birth/ }).isChecked(), true);
  await screenshot(page, 'lists-02-born-that-day');

  // On through the date-of-birth order and back: the page before the next one ends with the
  // patients born that day.
  await submit(page, page.getByRole('button', { name: /Next page/ }));
  assert.match(await page.title(), /^Patients found/);
  const next = await urcodes(page);
  assert.equal(next.length, 10);
  for (const code of born) assert.ok(!next.includes(code), `${code} shown again`);
  await submit(page, page.getByRole('button', { name: /Previous page/ }));
  const previous = await urcodes(page);
  assert.equal(previous.length, 10);
  assert.deepEqual(previous.slice(-2), born);
  await screenshot(page, 'lists-03-paged-back');

  // A patient chosen from the list: the result page's search form keeps the choice, and so
  // does the next page of the patient's results.
  await submit(page, page.locator('tbody tr .gobutton').last());
  assert.match(await page.title(), /^Patient results/);
  assert.equal(await page.getByRole('radio', { name: /Date of birth/ }).isChecked(), true);
  await submit(page, page.getByRole('button', { name: /Next page/ }));
  assert.equal(await page.getByRole('radio', { name: /Date of birth/ }).isChecked(), true);
  await page.close();
});

test('a date typed with "Name or code" chosen is searched as a date of birth', async () => {
  const page = await browser.context.newPage();
  await logOn(page, system);
  assert.equal(await page.getByRole('radio', { name: 'Name or code' }).isChecked(), true);
  await page.fill('#SearchID', '12/01/1992');
  await submit(page, page.getByRole('button', { name: 'Search patients' }));
  assert.match(await page.title(), /^Patients found/);
  assert.equal((await urcodes(page)).length, 2);
  // The list runs by date of birth, and its search form says so; the text searched stays.
  assert.equal(await page.getByRole('radio', { name: /Date of birth/ }).isChecked(), true);
  assert.equal(await page.locator('#SearchID').inputValue(), '12/01/1992');
  await page.close();
});

test('a date that matches nobody says so and keeps the date-of-birth choice', async () => {
  const page = await browser.context.newPage();
  await logOn(page, system);
  await page.getByRole('radio', { name: /Date of birth/ }).check();
  await page.fill('#SearchID', '01/01/1900');
  await submit(page, page.getByRole('button', { name: 'Search patients' }));
  assert.match(await page.title(), /^Find results/);
  assert.match(await page.locator('main').innerText(),
    /No patient has the date of birth 01\/01\/1900 \(type it as dd\/mm\/yyyy\)/);
  assert.equal(await page.getByRole('radio', { name: /Date of birth/ }).isChecked(), true);
  await page.close();
});

test('name lists offer 10, 20 and 50 rows; result lists the counts that fit the page', async () => {
  const page = await browser.context.newPage();
  await logOn(page, system);
  await page.fill('#SearchID', 'M');
  await page.selectOption('#returncount', '50');
  await submit(page, page.getByRole('button', { name: 'Search patients' }));
  assert.match(await page.title(), /^Patients found/);
  const shown = await urcodes(page);
  assert.ok(shown.length > 20 && shown.length <= 50, `${shown.length} rows`);
  assert.equal(await page.locator('#returncount').inputValue(), '50');

  // 50 rows chosen and a code that opens one patient's results at once: the page shows as many
  // rows as its own "Rows per page" says.
  await page.fill('#SearchID', '1000027');
  await submit(page, page.getByRole('button', { name: 'Search patients' }));
  assert.match(await page.title(), /^Patient results/);
  assert.equal(String(await page.locator('tbody input[name="RESULTID"]').count()),
    await page.locator('#pagerrows').inputValue());

  // A patient's result list: its pager offers the result-list counts, and the one chosen
  // there is the count of the next page.
  await page.fill('#SearchID', '1000027');
  await page.selectOption('#returncount', '10');
  const [response] = await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    page.getByRole('button', { name: 'Search patients' }).click(),
  ]);
  await assertAccessible(page);
  assert.match(await page.title(), /^Patient results/);
  assert.equal(await page.locator('tbody input[name="RESULTID"]').count(), 10);
  const length = (await response.body()).length;
  assert.ok(length < 32000, `a page of 10 results is ${length} characters`);
  assert.deepEqual(await options(page.getByRole('combobox', { name: 'Rows per page' }).first()),
    ['5', '10']);
  assert.equal(await page.locator('#pagerrows').inputValue(), '10');
  await page.selectOption('#pagerrows', '5');
  await submit(page, page.getByRole('button', { name: /Next page/ }));
  assert.equal(await page.locator('tbody input[name="RESULTID"]').count(), 5);
  await screenshot(page, 'lists-04-results-by-5');
  await page.close();
});
