// Starts the system for a browser test and stops it again: the demo results server on a fresh
// database in a temporary folder, Corvane7.so with its configuration beside it, and isapi-host
// serving the site, each on a free port (the web server on loopback, or on the address a test
// names; over https with a certificate made for the test when it asks). Also launches headless
// Chromium.
import { spawn, execFileSync } from 'node:child_process';
import {
  mkdtempSync, mkdirSync, copyFileSync, writeFileSync, rmSync, existsSync, chmodSync,
} from 'node:fs';
import { tmpdir, networkInterfaces } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { createRequire } from 'node:module';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '..', '..');
export const buildDir = resolve(process.env.E2E_BUILD_DIR ?? join(repoRoot, 'build', 'debug'));
export const artifactsDir = join(buildDir, 'artifacts', 'e2e');

export const demoUser = { name: 'clinician', password: 'Clinician-2024' };
export const adminUser = { name: 'labadmin', password: 'LabAdmin-2024' };

// axe-core from the test's Node packages, injected into each page the tests visit.
const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const wcagTags = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

// Starts a program and resolves with it and the first line of its output that `pattern`
// matches (rejects when it ends or stays silent for 30 seconds).
function startProgram(path, args, pattern, env = process.env) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(path, args, { stdio: ['ignore', 'pipe', 'pipe'], env });
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`${path} did not start in time`)), 30000);
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${path} ended with ${code}: ${stderr}`));
    });
    lines.on('line', (line) => {
      const match = line.match(pattern);
      if (match) {
        clearTimeout(timer);
        child.removeAllListeners('exit');
        resolvePromise({ child, match });
      }
    });
  });
}

function runToEnd(path, args) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(path, args, { stdio: 'ignore' });
    child.on('exit', (code) => (code === 0 ? resolvePromise() : reject(new Error(`${path} failed: ${code}`))));
  });
}

function stopProgram(child) {
  return new Promise((resolvePromise) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolvePromise();
    child.once('exit', () => resolvePromise());
    child.kill('SIGTERM');
  });
}

// The machine's own IPv4 address on its network (not loopback), or null when it has none: a
// browser treats plain http to it as an insecure origin, unlike http to 127.0.0.1.
export function networkAddress() {
  for (const addresses of Object.values(networkInterfaces())) {
    for (const address of addresses ?? []) {
      if (address.family === 'IPv4' && !address.internal) return address.address;
    }
  }
  return null;
}

// The running system; `url(path)` gives an address on the web server. `config` lines come in
// front of the gateway's configuration, so that they win. `listen` is the address the web
// server listens on and the pages are opened at. `sql` statements run on the demo database
// before the results server starts (the sqlite3 program). `https`: the web server serves https
// with a self-signed certificate for that address (made with the openssl command), and the
// gateway's configuration says protocol=https.
export async function startSystem({ config = [], listen = '127.0.0.1', sql = [], https = false } = {}) {
  const programs = {
    resultsServer: join(buildDir, 'bin', 'results-server'),
    host: join(buildDir, 'host', 'isapi-host'),
    gateway: join(buildDir, 'gateway', '1.1.0.7', 'Corvane7.so'),
  };
  for (const path of Object.values(programs)) {
    if (!existsSync(path)) throw new Error(`${path} is missing: build the project first`);
  }
  const folder = mkdtempSync(join(tmpdir(), 'corvane-e2e-'));
  const scripts = join(folder, 'scripts');
  const images = join(folder, 'images');
  mkdirSync(scripts);
  mkdirSync(images);
  const database = join(folder, 'demo.db');
  await runToEnd(programs.resultsServer,
    ['--init-demo', database, '--pwhash-ops', '1', '--pwhash-mem', '8192']);
  if (sql.length > 0) execFileSync('sqlite3', [database, sql.join(';\n')]);
  const server = await startProgram(programs.resultsServer,
    ['--database', database, '--port', '0'], / port (\d+)/);
  copyFileSync(programs.gateway, join(scripts, 'Corvane7.so'));
  // The chart extension beside the gateway, with its image folder served under /images/.
  const chart = join(buildDir, 'chart', 'Plotserves.so');
  if (existsSync(chart)) copyFileSync(chart, join(scripts, 'Plotserves.so'));
  writeFileSync(join(scripts, 'Corvane7.dat'), [
    ...config,
    'webserver=.', 'scripts=.', `protocol=${https ? 'https' : 'http'}`, 'corvaneroot=',
    `templates=${join(repoRoot, 'site', 'templates')}/`,
    'commsmethod=2', 'corvaneserver=127.0.0.1', `corvaneports=${server.match[1]}`,
    `logfile=${join(folder, 'corvane.log.htm')}`, `secureusers=${join(folder, 'register')}/`,
  ].join('\r\n') + '\r\n');
  const tls = [];
  if (https) {
    const cert = join(folder, 'tls.crt');
    const key = join(folder, 'tls.key');
    execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
      '-nodes', '-days', '2', '-subj', '/CN=browser test', '-addext', `subjectAltName=IP:${listen}`,
      '-keyout', key, '-out', cert], { stdio: 'ignore' });
    chmodSync(key, 0o600);
    tls.push('--tls-cert', cert, '--tls-key', key);
  }
  let host;
  try {
    host = await startProgram(programs.host,
      ['--listen', listen, '--port', '0', '--site', join(repoRoot, 'site'), '--extensions', scripts,
       '--alias', `/images/=${images}/`, '--access-log', join(folder, 'access.log'), ...tls],
      /listening on [\d.]+:(\d+)/, { ...process.env, PLOTSERVE_IMAGE_FOLDER: `${images}/` });
  } catch (error) {
    await stopProgram(server.child);
    throw error;
  }
  const port = Number(host.match[1]);
  return {
    url: (path) => `${https ? 'https' : 'http'}://${listen}:${port}${path}`,
    // The gateway's folder of user registrations (setting secureusers); made on first use.
    registrations: join(folder, 'register'),
    // Stops the results server alone, as when it is down or cannot be reached.
    async stopResultsServer() {
      await stopProgram(server.child);
    },
    async stop() {
      await stopProgram(host.child);
      await stopProgram(server.child);
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

// The extension that lets a test reopen the tab closed last (tests/e2e/reopen-tabs).
const reopenTabsExtension = join(here, 'reopen-tabs');

// Headless Chromium with a fresh profile on disk (its cache too); `close()` ends it and removes
// the profile.
// `ignoreHTTPSErrors`: the test's own self-signed certificate is accepted (in this browser only).
// `profile` and `args`: start again on the profile of an earlier browser (its `profile`), with
// further command-line switches; `close({ keepProfile: true })` leaves the profile for that.
// `javaScriptEnabled: false`: the pages' scripts do not run, as in a browser with JavaScript off.
// With `reopenTabs`, `reopenClosedTab()` does what the browser's "Reopen closed tab" does and
// resolves with the reopened page.
export async function launchBrowser({
  ignoreHTTPSErrors = false, profile, args = [], javaScriptEnabled = true, reopenTabs = false,
} = {}) {
  const extension = reopenTabs
    ? [`--disable-extensions-except=${reopenTabsExtension}`, `--load-extension=${reopenTabsExtension}`]
    : [];
  profile ??= mkdtempSync(join(tmpdir(), 'corvane-e2e-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    ignoreHTTPSErrors,
    javaScriptEnabled,
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 900 },
    // The accessibility audit injects its script into the pages, whatever they allow.
    bypassCSP: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', ...extension, ...args],
  });
  return {
    context,
    profile,
    async reopenClosedTab() {
      const worker = context.serviceWorkers()[0] ?? await context.waitForEvent('serviceworker');
      const [page] = await Promise.all([
        context.waitForEvent('page'),
        worker.evaluate(() => chrome.sessions.restore()),
      ]);
      await page.waitForLoadState('load');
      return page;
    },
    async close({ keepProfile = false } = {}) {
      await context.close();
      if (!keepProfile) rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Saves a full-page screenshot as <build-dir>/artifacts/e2e/<name>.png.
export async function screenshot(page, name) {
  mkdirSync(artifactsDir, { recursive: true });
  await page.screenshot({ path: join(artifactsDir, `${name}.png`), fullPage: true });
}

// The WCAG 2.1 A and AA violations that axe-core finds in the page as it stands, each as its rule,
// impact, help text and the elements concerned.
export async function accessibilityViolations(page) {
  await page.addScriptTag({ path: axeScript });
  return page.evaluate(async (tags) => {
    const results = await window.axe.run(document, {
      runOnly: { type: 'tag', values: tags },
      resultTypes: ['violations'],
    });
    return results.violations.map((v) => ({
      rule: v.id, impact: v.impact, help: v.help, nodes: v.nodes.map((n) => n.target.join(' ')),
    }));
  }, wcagTags);
}

// Fails the test when axe-core finds a WCAG 2.1 A or AA violation in the page.
export async function assertAccessible(page) {
  const violations = await accessibilityViolations(page);
  assert.deepEqual(violations, [], `${await page.title()} (${page.url()}):\n` +
    JSON.stringify(violations, null, 2));
}

// Opens an address in the page, waits for it to load and audits it.
export async function visit(page, url) {
  await page.goto(url, { waitUntil: 'load' });
  await assertAccessible(page);
}

// Submits by clicking `button`, waits for the page it leads to and audits that page.
export async function submit(page, button) {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), button.click()]);
  await assertAccessible(page);
}

// Posts a form built inside the current page (same origin, as a page's own form would) and
// waits for the answer to load.
export async function postForm(page, action, fields) {
  await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    page.evaluate(({ action, fields }) => {
      const form = document.createElement('form');
      form.method = 'POST';
      form.action = action;
      for (const [name, value] of fields) {
        const input = document.createElement('input');
        input.type = 'hidden';
        input.name = name;
        input.value = value;
        form.appendChild(input);
      }
      document.body.appendChild(form);
      form.submit();
    }, { action, fields }),
  ]);
}

// Logs a user on from the logon page (both pages audited).
export async function logOn(page, system, user = demoUser) {
  await visit(page, system.url('/corvanelogon.htm'));
  await page.fill('#UName', user.name);
  await page.fill('#PWORD', user.password);
  await submit(page, page.getByRole('button', { name: 'Log on' }));
}

// The page's content once the page script has done its work: a page of an ended session hides
// and leaves for the logon page, so this waits while the document is hidden or navigating.
export async function settledContent(page) {
  for (let attempt = 0; attempt < 100; ++attempt) {
    try {
      await page.waitForLoadState('load');
      if (!(await page.evaluate(() => document.documentElement.hidden))) return await page.content();
    } catch {
      // The document went while being read: it was leaving.
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return page.content();
}

// Presses the browser's Back `times` times; after each, saves the screenshot `<name>-back-<n>`
// and hands the settled content and n to `check`.
export async function pressBackRepeatedly(page, times, name, check) {
  for (let n = 1; n <= times; ++n) {
    try {
      await page.goBack({ waitUntil: 'load', timeout: 10000 });
    } catch {
      // A page the browser no longer keeps ends in its error page: nothing of it shows.
    }
    const content = await settledContent(page);
    await screenshot(page, `${name}-back-${n}`);
    await check(content, n);
  }
}

// A stamp of the same form as `stamp` whose time lies in 2020: the session has timed out.
function expiredStamp(stamp) {
  const digits = `20${stamp.slice(stamp.indexOf('>') + 3)}`;
  const check = [...digits].reduce((sum, ch) => sum + ch.charCodeAt(0) - 48, 0) % 97;
  return `<${check}>${digits}`;
}

// Puts an expired stamp in every SESSIONID field of the page: its next form goes to the
// session-timeout page.
export async function expireStamps(page) {
  const stamps = page.locator('input[name="SESSIONID"]');
  const expired = expiredStamp(await stamps.first().inputValue());
  await stamps.evaluateAll((inputs, value) => {
    for (const input of inputs) input.value = value;
  }, expired);
}
