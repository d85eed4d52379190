// "Back" in a real browser, on a secure origin (http to 127.0.0.1) and on an insecure one (plain
// http to the machine's own network address): while logged on, the pages' own Back buttons and
// the browser's Back show the page before as it was, from the browser's cache, without posting
// its form again; after "Log off" and after the session-timeout page, Back (again and again)
// shows nothing of the patients.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startSystem, launchBrowser, screenshot, demoUser, submit, visit, networkAddress, assertAccessible, postForm,
  settledContent, pressBackRepeatedly, expireStamps,
} from './harness.mjs';

const address = networkAddress();
const origins = [
  { name: 'secure origin 127.0.0.1', listen: '127.0.0.1' },
  { name: 'plain http to the network address', listen: address },
];

// What the demo pages of the patient show: none of it may be seen after the session ended.
const patientData = /PHILLIPS|Electrolytes|Result report|UR number/i;

async function logOn(page, system) {
  await visit(page, system.url('/corvanelogon.htm'));
  await page.fill('#UName', demoUser.name);
  await page.fill('#PWORD', demoUser.password);
  await submit(page, page.getByRole('button', { name: 'Log on' }));
  assert.match(await page.title(), /^Find results/);
}

async function searchPatient(page) {
  await page.fill('#SearchID', 'PHILLIPS');
  await submit(page, page.getByRole('button', { name: 'Search patients' }));
  assert.match(await page.title(), /^Patient results/);
}

async function openFirstReport(page) {
  const firstRow = page.locator('tbody tr').first();
  await submit(page, firstRow.locator('input[type="submit"], button[type="submit"]').first());
  assert.match(await page.title(), /^Result report/);
}

// What a page shows, to compare the page Back shows with the page as it was.
async function shown(page) {
  return { url: page.url(), title: await page.title(), text: await page.locator('main').innerText() };
}

// Goes back with the page's own button named `button` (or the browser's Back when none) and
// checks that the page before shows as it was, taken from the browser's cache: its form was not
// posted again (nothing was transferred for it).
async function backShows(page, before, button) {
  if (button) {
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }),
      page.getByRole('button', { name: button, exact: true }).click()]);
  } else {
    await page.goBack({ waitUntil: 'load' });
  }
  assert.deepEqual(await shown(page), before);
  const navigation = await page.evaluate(() => {
    const entry = performance.getEntriesByType('navigation')[0];
    return { type: entry.type, transferSize: entry.transferSize };
  });
  assert.deepEqual(navigation, { type: 'back_forward', transferSize: 0 }, 'the page was asked again');
}

// Presses the browser's Back `times` times, checking after each that no patient data shows.
async function backShowsNoPatient(page, times, name) {
  await pressBackRepeatedly(page, times, name, (content, n) => {
    assert.doesNotMatch(content, patientData, `Back ${n} shows patient data at ${page.url()}`);
  });
}

for (const origin of origins) {
  describe(`Back on a ${origin.name}`, { skip: origin.listen ? false :
    'this machine has no network address besides loopback (hostname -I shows none): the insecure-origin variant cannot run' }, () => {
    let system;
    let browser;

    before(async () => {
      system = await startSystem({ listen: origin.listen });
      browser = await launchBrowser();
    });

    after(async () => {
      await browser?.close();
      await system?.stop();
    });

    const tag = origin.listen === '127.0.0.1' ? 'secure' : 'network';

    test('search, list, report, next result and chart: every Back shows the page before', async () => {
      const page = await browser.context.newPage();
      await logOn(page, system);
      // search -> list -> Back (the browser's: the list has no Back button of its own)
      const enquiry = await shown(page);
      await searchPatient(page);
      await backShows(page, enquiry, null);
      await searchPatient(page);
      const list = await shown(page);
      for (const button of ['Back', null]) {
        // list -> report -> Back
        await openFirstReport(page);
        await backShows(page, list, button);
      }
      for (const button of ['Back', null]) {
        // report -> Next result -> Back
        await openFirstReport(page);
        const report = await shown(page);
        await submit(page, page.getByRole('button', { name: /Next result/ }));
        assert.match(await page.title(), /^Result report/);
        assert.notEqual((await shown(page)).text, report.text);
        await backShows(page, report, button);
        await backShows(page, list, null);
      }
      for (const button of ['\u2190 Back to the results', null]) {
        // list -> chart -> Back
        const chartButton = page.locator('tbody tr', { hasText: /Electrolytes/i }).locator('.graphbutton').first();
        await submit(page, chartButton);
        assert.match(await page.title(), /^Result chart/);
        await backShows(page, list, button);
      }
      await page.close();
    });

    test('after Log off, Back shows no patient data', async () => {
      const page = await browser.context.newPage();
      await logOn(page, system);
      await searchPatient(page);
      await openFirstReport(page);
      await submit(page, page.getByRole('button', { name: /Next result/ }));
      const [answer] = await Promise.all([
        page.waitForResponse((r) => r.url().endsWith('/logoff')),
        submit(page, page.getByRole('button', { name: 'Log off' })),
      ]);
      assert.match(await page.title(), /^You have logged off/);
      const headers = await answer.allHeaders();
      assert.equal(headers['clear-site-data'], '"cache"');
      assert.equal(headers['cache-control'], 'no-store');
      await screenshot(page, `logged-off-${tag}`);
      await backShowsNoPatient(page, 6, `logoff-${tag}`);
      await page.close();
    });

    test('after the session-timeout page, Back shows no patient data', async () => {
      const page = await browser.context.newPage();
      await logOn(page, system);
      await searchPatient(page);
      await openFirstReport(page);
      // The report's stamp runs out: its next form goes to the session-timeout page.
      await expireStamps(page);
      await submit(page, page.getByRole('button', { name: /Next result/ }));
      assert.match(await page.title(), /^Your session has timed out/);
      await backShowsNoPatient(page, 5, `timeout-${tag}`);
      await page.close();
    });

    // The form of a page of the session posted again after Log off (what "Continue" on the
    // browser's resubmission page does) opens nothing: the results server refuses its access
    // data by then.
    test('after Log off, a form posted again opens no patient data', async () => {
      const page = await browser.context.newPage();
      await logOn(page, system);
      await searchPatient(page);
      const row = page.locator('tbody tr').first().locator('form');
      const action = await row.evaluate((form) => form.action);
      const fields = await row.evaluate((form) => [...new FormData(form)]);
      await submit(page, page.getByRole('button', { name: 'Log off' }));
      await postForm(page, action, fields);
      assert.doesNotMatch(await page.content(), /PHILLIPS/);
      // The refusal offers no session any more: no time it stays active, no Log off.
      assert.equal(await page.getByText('Page active until').isVisible(), false);
      assert.equal(await page.getByRole('button', { name: 'Log off' }).count(), 0);
      await page.close();
    });

    test('a form\'s address opened from the address bar shows a page that leads to the logon', async () => {
      const page = await browser.context.newPage();
      const answer = await page.goto(system.url('/scripts/Corvane7.so/resq'), { waitUntil: 'load' });
      assert.equal(answer.status(), 405);
      assert.match(await page.title(), /^This page opens from its form only/);
      await assertAccessible(page);
      await submit(page, page.getByRole('link', { name: 'Go to the logon page' }));
      assert.match(await page.title(), /^Log on to view results/);
      await page.close();
    });

    test('the logged-off page is accessible', async () => {
      const page = await browser.context.newPage();
      await logOn(page, system);
      await submit(page, page.getByRole('button', { name: 'Log off' }));
      await assertAccessible(page);
      await page.close();
    });
  });
}

// The ways a session ends in a tab showing a result report: Log off, or a form whose stamp ran
// out (the session-timeout page). `press` clicks a button and waits for the page it leads to.
const sessionEnds = [
  {
    name: 'Log off',
    page: /^You have logged off/,
    answer: (r) => r.url().endsWith('/logoff'),
    async end(page, press = submit) {
      await press(page, page.getByRole('button', { name: 'Log off' }));
    },
  },
  {
    name: 'the session-timeout page',
    page: /^Your session has timed out/,
    answer: (r) => r.request().method() === 'POST' && r.status() === 302,
    async end(page, press = submit) {
      await expireStamps(page);
      await press(page, page.getByRole('button', { name: /Next result/ }));
    },
  },
];

// On 127.0.0.1, where the browser honours Clear-Site-Data: whatever ends the session clears
// the browser's copies of the site's pages, so that neither a tab reopened after it was closed
// (which loads its pages from the disk cache as new, out of the page script's reach) nor Back
// without the page script shows a patient page.
describe('The end of a session on the secure origin 127.0.0.1', () => {
  let system;
  let browser;

  before(async () => {
    system = await startSystem({ listen: '127.0.0.1' });
    browser = await launchBrowser({ reopenTabs: true });
  });

  after(async () => {
    await browser?.close();
    await system?.stop();
  });

  for (const ending of sessionEnds) {
    test(`after ${ending.name}, the answer clears the browser's copies and a reopened closed tab shows no patient data`, async () => {
      const page = await browser.context.newPage();
      await logOn(page, system);
      await searchPatient(page);
      await openFirstReport(page);
      await submit(page, page.getByRole('button', { name: /Next result/ }));
      const [answer] = await Promise.all([page.waitForResponse(ending.answer), ending.end(page)]);
      assert.match(await page.title(), ending.page);
      const headers = await answer.allHeaders();
      assert.equal(headers['clear-site-data'], '"cache"');
      assert.equal(headers['cache-control'], 'no-store');
      await page.close();
      const reopened = await browser.reopenClosedTab();
      assert.doesNotMatch(await settledContent(reopened), patientData);
      await backShowsNoPatient(reopened, 3, `reopened-${ending.name.replace(/\W+/g, '-')}`);
      await reopened.close();
    });

    test(`a second tab of the session hides its patient data after ${ending.name} in the first`, async () => {
      const first = await browser.context.newPage();
      await logOn(first, system);
      await searchPatient(first);
      // The second tab opens a report with the first tab's form, as the same session.
      const row = first.locator('tbody tr').first().locator('form');
      const action = await row.evaluate((form) => form.action);
      const fields = await row.evaluate((form) => [...new FormData(form)]);
      await openFirstReport(first);
      const second = await browser.context.newPage();
      await second.goto(system.url('/corvanelogon.htm'), { waitUntil: 'load' });
      await postForm(second, action, fields);
      assert.match(await second.title(), /^Result report/);
      await first.bringToFront();
      await ending.end(first);
      assert.match(await first.title(), ending.page);
      for (let attempt = 0; attempt < 50 && !/corvanelogon\.htm$/.test(second.url()); ++attempt) {
        await new Promise((r) => setTimeout(r, 100));
      }
      const content = await settledContent(second);
      await screenshot(second, `second-tab-${ending.name.replace(/\W+/g, '-')}`);
      assert.doesNotMatch(content, patientData);
      assert.match(second.url(), /\/corvanelogon\.htm$/);
      await first.close();
      await second.close();
    });
  }
});

// Without the page script nothing hides a page shown again: only the browser's cleared copies
// keep Back from showing the session's pages after the session-timeout page.
describe('The session-timeout page without JavaScript on the secure origin 127.0.0.1', () => {
  let system;
  let browser;

  before(async () => {
    system = await startSystem({ listen: '127.0.0.1' });
    browser = await launchBrowser({ javaScriptEnabled: false });
  });

  after(async () => {
    await browser?.close();
    await system?.stop();
  });

  // Clicks and waits for the next page (without the accessibility audit, a script of its own).
  async function press(page, button) {
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), button.click()]);
  }

  test('after the session-timeout page, Back shows no patient data', async () => {
    const page = await browser.context.newPage();
    await page.goto(system.url('/corvanelogon.htm'), { waitUntil: 'load' });
    await page.fill('#UName', demoUser.name);
    await page.fill('#PWORD', demoUser.password);
    await press(page, page.getByRole('button', { name: 'Log on' }));
    await page.fill('#SearchID', 'PHILLIPS');
    await press(page, page.getByRole('button', { name: 'Search patients' }));
    await press(page, page.locator('tbody tr').first().locator('input[type="submit"], button[type="submit"]').first());
    assert.match(await page.title(), /^Result report/);
    await sessionEnds[1].end(page, press);
    assert.match(await page.title(), /^Your session has timed out/);
    await backShowsNoPatient(page, 3, 'timeout-no-script');
    await page.close();
  });
});
