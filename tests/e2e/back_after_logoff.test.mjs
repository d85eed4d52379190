// After "Log off" the browser's Back button shows nothing of the last patient: no page of the
// gateway is kept by the browser (neither in its cache nor in its back-forward cache).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSystem, launchBrowser, screenshot, demoUser } from './harness.mjs';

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

async function submit(page, button) {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), button.click()]);
}

test('Back after logging off shows no patient data', async () => {
  const page = await browser.context.newPage();
  await page.goto(system.url('/corvanelogon.htm'));
  await page.fill('#UName', demoUser.name);
  await page.fill('#PWORD', demoUser.password);
  await submit(page, page.getByRole('button', { name: 'Log on' }));
  await page.fill('#SearchID', 'PHILLIPS');
  await submit(page, page.getByRole('button', { name: 'Search patients' }));
  const firstRow = page.locator('tbody tr').first();
  await submit(page, firstRow.locator('input[type="submit"], button[type="submit"]').first());
  assert.match(await page.title(), /^Result report/);
  const report = await page.content();
  assert.match(report, /PHILLIPS/);

  await submit(page, page.getByRole('link', { name: 'Log off' }));
  assert.match(page.url(), /corvanelogon\.htm$/);

  // The report page was the answer to a form: with nothing kept, the browser cannot show it
  // again without sending the form anew, which it does not do on its own.
  try {
    await page.goBack({ waitUntil: 'load', timeout: 10000 });
  } catch {
    // A page that is not kept may end the navigation with an error page: that is the point.
  }
  await screenshot(page, 'back-after-logoff');
  const shown = await page.content();
  assert.doesNotMatch(shown, /PHILLIPS/);
  assert.doesNotMatch(shown, /Result report/);
  const primary = report.match(/<p class="primary">([^<]+)<\/p>/);
  if (primary) assert.ok(!shown.includes(primary[1]), `the page after Back shows ${primary[1]}`);
});
