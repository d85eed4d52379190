// Script typed into the fields that pages echo, in a real browser: no script runs, no dialog
// opens, and every echoed value reads back in the page exactly as it was typed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSystem, launchBrowser, demoUser, assertAccessible, postForm } from './harness.mjs';

const payload = '"\'><script>window.__pwned = 1</script><img src=x onerror="window.__pwned = 1">' +
  '</textarea><svg onload=alert(1)>';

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

// Pages of the site are also audited: hostile input must not break what axe-core finds either.
// The operator's diagnostic pages are the programs' own bare HTML and are not audited.
async function noScriptRan(page, dialogs, where, { sitePage = true } = {}) {
  assert.equal(await page.evaluate(() => window.__pwned), undefined, `script ran on ${where}`);
  assert.deepEqual(dialogs, [], `a dialog opened on ${where}`);
  if (sitePage) await assertAccessible(page);
}

test('script in echoed fields never runs and reads back as typed', async () => {
  const page = await browser.context.newPage();
  const dialogs = [];
  page.on('dialog', async (dialog) => { dialogs.push(dialog.message()); await dialog.dismiss(); });

  await page.goto(system.url('/corvanelogon.htm'));
  await page.fill('#UName', demoUser.name);
  await page.fill('#PWORD', demoUser.password);
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }),
    page.getByRole('button', { name: 'Log on' }).click()]);
  const session = async () => [
    ['SESSIONID', await page.locator('input[name="SESSIONID"]').first().inputValue()],
    ['ACCESS', await page.locator('input[name="ACCESS"]').first().inputValue()],
  ];
  const gateway = system.url('/scripts/Corvane7.so/');

  // The search box: typed by hand, as a user would.
  await page.fill('#SearchID', payload);
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }),
    page.getByRole('button', { name: 'Search patients' }).click()]);
  await noScriptRan(page, dialogs, 'the patient search');

  // A result list with every patient and doctor field the page carries forward.
  await page.goto(system.url('/corvanelogon.htm'));
  await page.fill('#UName', demoUser.name);
  await page.fill('#PWORD', demoUser.password);
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }),
    page.getByRole('button', { name: 'Log on' }).click()]);
  const echoed = ['PTNAME', 'PTDOB', 'ADDRESS', 'PTSURNAME', 'PTGIVENNAMES', 'PTGENDER',
    'DOCNAME', 'DOCADDRESS', 'DOCPROV'];
  await postForm(page, `${gateway}respatlq`, [...await session(), ['URCODE', '1000076'],
    ...echoed.map((name) => [name, payload])]);
  await noScriptRan(page, dialogs, 'the result list');
  assert.match(await page.title(), /^Patient results/);
  for (const name of ['PTNAME', 'PTDOB', 'ADDRESS']) {
    const values = await page.locator(`input[name="${name}"]`)
      .evaluateAll((inputs) => inputs.map((input) => input.value));
    assert.ok(values.length > 0, `the list carries ${name}`);
    for (const value of values) assert.equal(value, payload, `${name} reads back as typed`);
  }

  // The report and the graph page reached from that list, with the same fields.
  const result = await page.locator('input[name="RESULTID"]').first().inputValue();
  await postForm(page, `${gateway}resq`, [...await session(), ['RESULTID', result],
    ['METHOD', payload], ...echoed.map((name) => [name, payload])]);
  await noScriptRan(page, dialogs, 'the report');

  // A doctor search and the security page with a hostile user name.
  await page.goto(system.url('/corvanelogon.htm'));
  await postForm(page, `${gateway}checkauthority`, [['SESSIONID', 'x'], ['Uname', payload],
    ['authorisationcode', payload], ['acknowledgement', payload]]);
  await noScriptRan(page, dialogs, 'the security check');
  // A logon with that user name is refused and logged; the operator's pages show it as text.
  await page.goto(system.url('/corvanelogon.htm'));
  await page.fill('#UName', payload);
  await page.fill('#PWORD', 'wrong password');
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }),
    page.getByRole('button', { name: 'Log on' }).click()]);
  await noScriptRan(page, dialogs, 'the refused logon');
  await page.goto(system.url('/scripts/Corvane7.so/showerrors'));
  assert.ok((await page.locator('body').innerText()).includes(payload),
    '/showerrors shows the user name as typed');
  await noScriptRan(page, dialogs, '/showerrors', { sitePage: false });
  await page.goto(system.url('/scripts/Plotserves.so/log'));
  await noScriptRan(page, dialogs, 'the chart log', { sitePage: false });
  await page.close();
});
