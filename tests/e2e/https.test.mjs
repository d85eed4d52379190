// The system over https on the machine's own network address, as it is meant to run: after Log
// off and after the session-timeout page, neither Back nor the session the browser restores at
// start-up shows patient data (the browser's cache was cleared). A restored session stands for a
// tab reopened after it was closed as well: both rebuild the tab's history and load its entry
// from the cache, and the reopen shortcut reaches no headless window. The security cookie goes
// out with Secure, and a computer's registration works. The test's browser accepts the test's
// self-signed certificate; nothing else is relaxed.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startSystem, launchBrowser, screenshot, demoUser, adminUser, submit, visit, networkAddress,
  settledContent, pressBackRepeatedly, expireStamps,
} from './harness.mjs';

const address = networkAddress();

// What the demo pages of the patient show: none of it may be seen after the session ended.
const patientData = /PHILLIPS|Electrolytes|Result report|UR number/i;

// Presses a button and waits for the page it leads to; audited unless the pages' scripts are
// off (the audit is a script itself).
async function press(page, button, audit = true) {
  if (audit) return submit(page, button);
  return Promise.all([page.waitForNavigation({ waitUntil: 'load' }), button.click()]);
}

async function logOn(page, system, user = demoUser, audit = true) {
  if (audit) await visit(page, system.url('/corvanelogon.htm'));
  else await page.goto(system.url('/corvanelogon.htm'), { waitUntil: 'load' });
  await page.fill('#UName', user.name);
  await page.fill('#PWORD', user.password);
  await press(page, page.getByRole('button', { name: 'Log on' }), audit);
}

// Log on, find the patient, open a report and the next result: the pages of a session.
async function openPatientPages(page, system, audit = true) {
  await logOn(page, system, demoUser, audit);
  assert.match(await page.title(), /^Find results/);
  await page.fill('#SearchID', 'PHILLIPS');
  await press(page, page.getByRole('button', { name: 'Search patients' }), audit);
  assert.match(await page.title(), /^Patient results/);
  const firstRow = page.locator('tbody tr').first();
  await press(page, firstRow.locator('input[type="submit"], button[type="submit"]').first(), audit);
  assert.match(await page.title(), /^Result report/);
  await press(page, page.getByRole('button', { name: /Next result/ }), audit);
  assert.match(await page.title(), /^Result report/);
}

// The page as it shows now, then after each of `times` presses of the browser's Back: no
// patient data anywhere.
async function showsNoPatient(page, times, name) {
  assert.doesNotMatch(await settledContent(page), patientData, `${name} shows patient data at ${page.url()}`);
  await pressBackRepeatedly(page, times, name, (content, n) => {
    assert.doesNotMatch(content, patientData, `${name}, Back ${n}, shows patient data at ${page.url()}`);
  });
}

// Ends the session of the page by `how` ('logoff' or 'timeout') and checks the answer.
async function endSession(page, how, audit = true) {
  if (how === 'logoff') {
    const [answer] = await Promise.all([
      page.waitForResponse((r) => r.url().endsWith('/logoff')),
      press(page, page.getByRole('button', { name: 'Log off' }), audit),
    ]);
    assert.match(await page.title(), /^You have logged off/);
    assert.equal((await answer.allHeaders())['clear-site-data'], '"cache"');
    return;
  }
  await expireStamps(page);
  await submit(page, page.getByRole('button', { name: /Next result/ }));
  assert.match(await page.title(), /^Your session has timed out/);
}

// Starts the browser again on the same profile with "continue where you left off": the tabs of
// the last session come back from the profile, each loaded from the disk cache where it can be.
// The browser quits as a user quits it (not tab by tab, which would leave no tabs to restore).
async function restartWithSession(browser, page) {
  const session = await browser.context.newCDPSession(page);
  await session.send('Browser.close').catch(() => {});
  await browser.close({ keepProfile: true }).catch(() => {});
  return launchBrowser({ ignoreHTTPSErrors: true, profile: browser.profile,
    args: ['--restore-last-session'] });
}

describe('over https on the network address', { skip: address ? false :
  'this machine has no network address besides loopback: the https variant on it cannot run' }, () => {
  let system;

  before(async () => {
    system = await startSystem({ listen: address, https: true,
      config: [`securityexemptusers=${demoUser.name}`] });
  });

  after(async () => {
    await system?.stop();
  });

  for (const how of ['logoff', 'timeout']) {
    const ending = how === 'logoff' ? 'Log off' : 'the timeout page';
    test(`after ${ending}, Back and a restored session show no patient data`, async () => {
      let browser = await launchBrowser({ ignoreHTTPSErrors: true });
      try {
        const page = await browser.context.newPage();
        await openPatientPages(page, system);
        await endSession(page, how);
        await screenshot(page, `https-${how}`);
        await showsNoPatient(page, 4, `https-${how}`);
        browser = await restartWithSession(browser, page);
        let restored = [];
        for (let attempt = 0; attempt < 50 && restored.length === 0; ++attempt) {
          await new Promise((r) => setTimeout(r, 200));
          // The restored tab shows the site's page, or the browser's own page in its place
          // ("Confirm Form Resubmission" when the cache holds nothing of it).
          restored = browser.context.pages().filter((p) => p.url() !== 'about:blank');
        }
        assert.ok(restored.length > 0, 'the browser restored the tab of the session: ' +
          browser.context.pages().map((p) => p.url()).join(', '));
        for (const [i, again] of restored.entries()) {
          await showsNoPatient(again, 4, `https-${how}-restored-${i}`);
        }
      } finally {
        await browser.close();
      }
    });
  }

  // Without the page script only the cleared cache keeps the pages from showing again: over
  // plain http to this address, Back after Log off shows the report and the list.
  test('after Log off with JavaScript off, Back shows no patient data', async () => {
    const browser = await launchBrowser({ ignoreHTTPSErrors: true, javaScriptEnabled: false });
    try {
      const page = await browser.context.newPage();
      await openPatientPages(page, system, false);
      await endSession(page, 'logoff', false);
      await showsNoPatient(page, 3, 'https-logoff-no-script');
    } finally {
      await browser.close();
    }
  });

  test('the security cookie goes out with Secure, and a computer is registered over https', async () => {
    const browser = await launchBrowser({ ignoreHTTPSErrors: true });
    try {
      const page = await browser.context.newPage();
      // A user who is not exempt is refused until the computer is registered.
      await logOn(page, system, adminUser);
      assert.doesNotMatch(await page.title(), /^Find results/);
      await visit(page, system.url('/scripts/Corvane7.so/security'));
      const code = await page.locator('input[name="authorisationcode"]').inputValue();
      await page.fill('#acknowledgement', acknowledgement(code));
      await page.fill('#Uname', adminUser.name);
      await page.fill('#ActualName', 'Lab Administrator');
      await page.fill('#Description', 'Ward 3 desk');
      const [answer] = await Promise.all([
        page.waitForResponse((r) => r.url().endsWith('/checkauthority')),
        submit(page, page.getByRole('button', { name: 'Register' })),
      ]);
      const setCookie = (await answer.headersArray()).filter((h) => h.name.toLowerCase() === 'set-cookie');
      assert.equal(setCookie.length, 1, 'one cookie is set');
      assert.match(setCookie[0].value, new RegExp(`^Corvane_${adminUser.name}=`));
      assert.match(setCookie[0].value, /;\s*Secure(;|$)/i);
      const [cookie] = await browser.context.cookies(system.url('/scripts/Corvane7.so/logon'));
      assert.equal(cookie?.secure, true);
      await logOn(page, system, adminUser);
      assert.match(await page.title(), /^Find results/);
    } finally {
      await browser.close();
    }
  });
});

// The acknowledgement the administrator's tool computes for an authorisation code, with the
// gateway's default constants and no seed (the test's configuration sets none): the weighted
// byte sum of the code, from 965, divided by 7 and scaled by 1000.
function acknowledgement(code) {
  let sum = 965;
  for (let i = 0; i < code.length; ++i) sum = (sum + (i + 1) * code.charCodeAt(i)) | 0;
  return String(Math.trunc((sum / 7) * 1000));
}
