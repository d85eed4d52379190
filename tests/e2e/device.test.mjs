// A browser that has logged on as the clinician keeps a device cookie; another client at the
// same address failing the clinician's name does not keep that browser out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSystem, launchBrowser, demoUser, logOn } from './harness.mjs';

let system;
let browser;

before(async () => {
  // One free refusal, then a delay long enough to last the test.
  system = await startSystem({ config: ['logonfreefailures=1', 'logondelay=60000'] });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await system?.stop();
});

// A logon of the clinician posted by another client of the same address (this process).
async function otherClientLogOn(password) {
  const answer = await fetch(system.url('/scripts/Corvane7.so/logon'), {
    method: 'POST',
    body: new URLSearchParams({ UName: demoUser.name, PWORD: password }),
    redirect: 'manual',
  });
  return answer.text();
}

test('the browser that logged on before is not held up by failures of its address', async () => {
  const page = await browser.context.newPage();
  await logOn(page, system);
  assert.match(await page.title(), /^Find results/);
  const device = (await browser.context.cookies()).find((c) => c.name.startsWith('CorvaneDevice'));
  assert.ok(device, 'a device cookie after the logon');
  assert.equal(device.httpOnly, true);
  assert.equal(device.sameSite, 'Strict');
  assert.equal(device.secure, false, 'over http');

  await otherClientLogOn('wrong-1');
  await otherClientLogOn('wrong-2');
  assert.match(await otherClientLogOn(demoUser.password), /Web server is busy/);

  await logOn(page, system);
  assert.match(await page.title(), /^Find results/);
  await page.close();
});
