// The demo clinician changes the password in a real browser and logs on with the new one; the
// old one no longer works.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSystem, launchBrowser, screenshot, demoUser, submit, logOn } from './harness.mjs';

const newPassword = 'Browser-Changed-9';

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

// Logs the demo clinician on with `password`.
async function logOnWith(page, password) {
  await logOn(page, system, { ...demoUser, password });
}

// Fills the password page's form (old password, new one, its confirmation) and sends it.
async function changePassword(page, confirmation = newPassword) {
  await page.fill('#PASSWORD', demoUser.password);
  await page.fill('#NEWPASSWORD', newPassword);
  await page.fill('#NEWPASSWORDCHECK', confirmation);
  await submit(page, page.getByRole('button', { name: 'Change password' }));
}

test('the clinician changes the password and logs on with the new one', async () => {
  const page = await browser.context.newPage();
  await logOnWith(page, demoUser.password);
  assert.match(await page.title(), /^Find results/);

  await submit(page, page.getByRole('button', { name: 'Change password' }));
  assert.match(await page.title(), /^Change password/);
  await screenshot(page, 'password-01-form');

  // A confirmation that differs is refused before anything reaches the results server.
  await changePassword(page, `${newPassword}x`);
  assert.match(await page.title(), /^Find results/);
  assert.match(await page.content(), /Sorry!.*New password did not confirm!/s);

  await submit(page, page.getByRole('button', { name: 'Change password' }));
  await changePassword(page);
  assert.match(await page.title(), /^Find results/);
  assert.doesNotMatch(await page.content(), /Sorry!/);
  await screenshot(page, 'password-02-changed');

  await logOnWith(page, newPassword);
  assert.match(await page.title(), /^Find results/);
  await logOnWith(page, demoUser.password);
  assert.match(await page.title(), /^Log on was not accepted/);
  await page.close();
});

// A password whose expiry date has passed: the logon leads to the password page, which says so
// and offers nothing but the change; after the change the user goes on to the search.
test('an expired password offers only the change, and the change leads on to the search', async () => {
  const expired = await startSystem({
    sql: ["UPDATE users SET password_expires = date('now', '-30 days') WHERE name = 'clinician'"],
  });
  const page = await browser.context.newPage();
  try {
    await logOn(page, expired);
    assert.match(await page.title(), /^Change password/);
    await screenshot(page, 'password-03-expired');
    const main = await page.locator('main').innerText();
    assert.match(main, /Your password has expired/);
    assert.doesNotMatch(main, /change your password in/);
    assert.equal(await page.getByRole('heading', { name: 'Or continue to the search' }).count(), 0);
    assert.equal(await page.locator('#SearchID').isVisible(), false);

    await changePassword(page);
    assert.match(await page.title(), /^Find results/);
    assert.doesNotMatch(await page.content(), /Sorry!/);
    await page.fill('#SearchID', 'PHILLIPS');
    await submit(page, page.getByRole('button', { name: 'Search patients' }));
    assert.match(await page.title(), /^Patient results/);
  } finally {
    await page.close();
    await expired.stop();
  }
});
