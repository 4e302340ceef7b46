// The live home screen (`simdevice serve`) and the gallery's page in headless Chromium, as a
// person uses them: four widgets on the screen, a published streak reaching the streak widget,
// a tap on a check-in icon reaching the script side, the affirmation's failed fetch on its card
// (the device is installed with a service address where nothing answers), a jump past midnight
// moving the mood diary, the inspector's budget, every state of the gallery drawn, and the live
// page, the demo week's report and the gallery readable without sideways scrolling at 1280 and
// 1920 px and on a 390 px phone.
//
// Run by ctest: SIMDEVICE is the simdevice executable. With SCREENSHOT_DIR set, screenshots of
// the pages, light and dark, are written there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const SIMDEVICE = process.env.SIMDEVICE;
const SCREENSHOT_DIR = process.env.SCREENSHOT_DIR;
const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu',
  '--disable-background-networking', '--no-first-run', '--disable-component-update',
  '--disable-sync', '--disable-quic'];

let work, server, address, context, page, galleryOut;

// Nothing listens on this port: the affirmation's fetch fails at once.
const NO_SERVICE = 'http://127.0.0.1:1';
const DEMO_WEEK = new URL('../../scenarios/demo-week.scenario', import.meta.url).pathname;
const WIDTHS = [1280, 1920, 390];

// Starts `simdevice serve --port 0` and resolves with the address it prints.
function startServer(container) {
  execFileSync(SIMDEVICE, ['--container', container, 'install', '--setting',
    `ApiBaseUrl=${NO_SERVICE}`]);
  const child = spawn(SIMDEVICE, ['--container', container, '--now', '2025-03-05T21:30:00+01:00',
    '--tz', 'Europe/Madrid', '--locale', 'es_ES', 'serve', '--port', '0'],
  { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`no address printed: ${out}`)), 60000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/serving on (http:\/\/127\.0\.0\.1:\d+)/);
      if (m) {
        clearTimeout(timer);
        resolve({ child, address: m[1] });
      }
    });
    child.on('exit', (code) => reject(new Error(`simdevice serve exited with ${code}: ${out}`)));
  });
}

async function state() {
  return page.evaluate(async () => (await fetch('/api/state')).json());
}

function widget(s, kind) {
  return s.widgets.find((w) => w.kind === kind);
}

// Waits until the device's state passes `check`.
async function waitForState(check, what, timeout = 90000) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await state();
    if (check(last)) return last;
    await new Promise((r) => setTimeout(r, 200));
  }
  assert.fail(`timed out waiting for ${what}`);
}

async function screenshot(name) {
  if (!SCREENSHOT_DIR) return;
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  await page.screenshot({ path: join(SCREENSHOT_DIR, name), fullPage: true });
}

before(async () => {
  assert.ok(SIMDEVICE, 'SIMDEVICE names the simdevice executable');
  work = mkdtempSync(join(tmpdir(), 'calmora-e2e-'));
  ({ child: server, address } = await startServer(join(work, 'device')));
  context = await chromium.launchPersistentContext(join(work, 'chromium-profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1400, height: 1100 },
  });
  // The suite runs beside others on a busy machine: waits are generous, failures still clear.
  context.setDefaultTimeout(90000);
  page = context.pages()[0] || await context.newPage();
  await page.goto(address);
});

after(async () => {
  await context?.close();
  server?.kill('SIGTERM');
  if (work) rmSync(work, { recursive: true, force: true });
});

test('the page shows four widgets, each with its picture', async () => {
  await page.waitForFunction(() => {
    const imgs = [...document.querySelectorAll('#screen .widget img')];
    return imgs.length === 4 && imgs.every((i) => i.complete && i.naturalWidth > 0);
  }, null, { timeout: 90000 });
  const kinds = await page.$$eval('#screen .widget', (ws) => ws.map((w) => w.dataset.kind));
  assert.deepEqual(kinds.sort(), ['AffirmationWidget', 'Binnacle', 'Checkin', 'StreakWidget']);
  // Drawn at the phone's scale: three pixels per point on the default phone.
  const sizes = await page.$$eval('#screen .widget img',
    (imgs) => imgs.map((i) => i.naturalWidth / i.width));
  assert.ok(sizes.every((s) => s === 3), `scales ${sizes}`);
  await screenshot('page-light.png');
});

test('publishing a streak updates the streak widget', async () => {
  const before = widget(await state(), 'StreakWidget');
  assert.equal(before.entry.displayStreakCount, 0);
  await page.click('#publish-streak');
  const after = await waitForState(
    (s) => widget(s, 'StreakWidget').entry.displayStreakCount === 7, 'the streak of 7');
  assert.ok(widget(after, 'StreakWidget').version > before.version);
  await page.waitForFunction((v) => {
    const img = document.querySelector('#widget-StreakWidget img');
    return img.getAttribute('src').endsWith(`v=${v}`) && img.complete && img.naturalWidth > 0;
  }, widget(after, 'StreakWidget').version);
  const consoleText = await page.textContent('#console');
  assert.match(consoleText, /updateStreakData\(7, \d+\)/);
  assert.match(consoleText, /\{"resolved":true\}/);
});

test('a click on the third check-in icon delivers the neutral link to the script side',
  async () => {
    await page.click('#publish-uid');
    const s = await waitForState((x) => widget(x, 'Checkin').links.length === 5,
      'the check-in icons to become links');
    const third = widget(s, 'Checkin').links[2];
    assert.equal(third.url, 'calmoraapp://emotion/neutral');
    const img = await page.$('#widget-Checkin img');
    await img.click({ position: { x: third.frame.x + third.frame.width / 2,
                                  y: third.frame.y + third.frame.height / 2 } });
    await page.waitForFunction(() => document.querySelector('#console').textContent
      .includes('link received (opened): calmoraapp://emotion/neutral'));
  });

test('the affirmation card says its fetch failed, why and where', async () => {
  // The user id published above made the widget fetch the day's affirmation.
  const s = await waitForState((x) => widget(x, 'AffirmationWidget').fetchFailure,
    'the failed fetch');
  assert.equal(widget(s, 'AffirmationWidget').fetchFailure.why,
    'Could not connect to the server.');
  const card = page.locator('#widget-AffirmationWidget .fetch-failed');
  await card.waitFor({ state: 'visible' });
  const text = await card.textContent();
  assert.match(text, /Background fetch failed: Could not connect to the server\./);
  assert.match(text, new RegExp(`request to ${NO_SERVICE}/api/widgets/get_affirmation`));
  for (const kind of ['Checkin', 'StreakWidget', 'Binnacle']) {
    assert.equal(await page.locator(`#widget-${kind} .fetch-failed`).count(), 0, kind);
  }
});

test('jumping past midnight moves the mood diary by one day', async () => {
  const lastDay = (s) => widget(s, 'Binnacle').entry.moodDays.at(-1).date;
  const before = lastDay(await state());
  await page.click('#time-midnight');
  const after = await waitForState((s) => lastDay(s) !== before, 'the diary to move on');
  assert.equal(Date.parse(lastDay(after)) - Date.parse(before), 24 * 3600 * 1000);
  // The jump field follows the clock: it now shows the new day's first minute.
  await page.waitForFunction(() => document.querySelector('#time-jump-to').value ===
    '2025-03-06T00:00');
});

test('the inspector shows the budget', async () => {
  // The page polls the device: on a slow machine it may still show the previous reading.
  let text, budget;
  for (const deadline = Date.now() + 30000; ; await page.waitForTimeout(250)) {
    text = await page.textContent('#inspector-StreakWidget .budget');
    budget = widget(await state(), 'StreakWidget').budget;
    if (text === `${budget.spent} of ${budget.limit} spent, ${budget.deferred} deferred`) break;
    if (Date.now() > deadline) break;
  }
  assert.match(text, /^\d+ of \d+ spent, \d+ deferred$/);
  assert.equal(text, `${budget.spent} of ${budget.limit} spent, ${budget.deferred} deferred`);
  assert.ok(budget.spent > 0, 'the policy refreshes since midnight count against the budget');
});

test('the inspector lists the extension processes, and a fresh lifetime starts one per request', async () => {
  await page.waitForFunction(() => document.querySelectorAll('#processes tr').length > 1);
  assert.match(await page.textContent('#processes'), /running/);
  await page.selectOption('#setting-extensionLifetime', 'fresh');
  const fresh = await waitForState((s) => s.extensionLifetime === 'fresh', 'a fresh lifetime');
  assert.ok(fresh.extensionProcesses.every((p) => !p.running), 'the kept process ended');
  const newest = (s) => s.extensionProcesses.at(-1).id;
  await page.click('#publish-uid');  // reloads every widget
  const after = await waitForState((s) => newest(s) !== newest(fresh), 'new processes');
  assert.ok(after.extensionProcesses.every((p) => !p.running), 'each ended after its request');
  await page.selectOption('#setting-extensionLifetime', 'keep');
  await waitForState((s) => s.extensionLifetime === 'keep', 'keep again');
});

test('dark appearance redraws every widget', async () => {
  const before = await state();
  await page.selectOption('#setting-appearance', 'dark');
  await waitForState((s) => s.settings.appearance === 'dark' &&
    s.widgets.every((w) => w.version > widget(before, w.kind).version), 'dark widgets');
  await page.waitForFunction(() => [...document.querySelectorAll('#screen .widget img')]
    .every((i) => i.complete && i.naturalWidth > 0));
  await screenshot('page-dark.png');
});

test('a bad request gets a clear 4xx and changes nothing', async () => {
  const before = await state();
  const replies = await page.evaluate(async () => {
    const send = (path, body, type = 'application/json') => fetch(path, {
      method: 'POST', headers: { 'Content-Type': type }, body,
    }).then(async (r) => ({ status: r.status, body: await r.json() }));
    return [
      await send('/api/time', JSON.stringify({ action: 'advance', by: 'soon' })),
      await send('/api/settings', JSON.stringify({ locale: 'es_ES', timeZone: 'Mars/Olympus' })),
      await send('/api/tap', JSON.stringify({ kind: 'Nope', x: 1, y: 1 })),
      await send('/api/publish', JSON.stringify({ what: 'everything' })),
      await send('/api/time', 'action=freeze', 'application/x-www-form-urlencoded'),
    ];
  });
  assert.deepEqual(replies.map((r) => r.status), [400, 400, 404, 400, 415]);
  for (const r of replies) assert.ok(r.body.error.length > 0);
  const after = await state();
  assert.equal(after.now, before.now);
  assert.deepEqual(after.settings, before.settings);
});

test('the gallery page shows every state', async () => {
  const out = join(work, 'gallery');
  execFileSync(SIMDEVICE, ['--container', join(work, 'gallery-device'), 'gallery', '--out', out,
    '--scale', '1', '--devices', 'iphone-13-pro-max', '--locales', 'es_ES,en_US']);
  const manifest = JSON.parse(readFileSync(join(out, 'gallery.json'), 'utf8'));
  const gallery = await context.newPage();
  await gallery.goto(`file://${out}/index.html`);
  const ids = await gallery.$$eval('article.state', (as) => as.map((a) => a.id));
  assert.deepEqual(ids, manifest.states.map((s) => s.id));
  // Every picture loads (lazy ones too, once asked for).
  await gallery.$$eval('img', (imgs) => imgs.forEach((i) => { i.loading = 'eager'; }));
  await gallery.waitForFunction(() => [...document.querySelectorAll('img')]
    .every((i) => i.complete && i.naturalWidth > 0), null, { timeout: 60000 });
  const pictures = await gallery.$$eval('figure.shot img', (imgs) => imgs.length);
  assert.equal(pictures, manifest.pictures);
  galleryOut = out;
  // A widget whose pictures the filters all hide goes with its heading.
  await gallery.check('#only-findings');
  const shown = await gallery.$$eval('section.widget:not(.hidden)', (ss) => ss.map((x) => x.id));
  const withFindings = new Set(manifest.states
    .filter((st) => st.pictures.some((pic) => pic.findings.length || pic.error))
    .map((st) => st.kind));
  assert.deepEqual(shown.sort(), [...withFindings].sort());
  await gallery.uncheck('#only-findings');
  if (SCREENSHOT_DIR) {
    await gallery.setViewportSize({ width: 1500, height: 1400 });
    await gallery.uncheck('input[name="appearance"][value="dark"]');
    await gallery.screenshot({ path: join(SCREENSHOT_DIR, 'gallery-light.png') });
    await gallery.check('input[name="appearance"][value="dark"]');
    await gallery.uncheck('input[name="appearance"][value="light"]');
    await gallery.screenshot({ path: join(SCREENSHOT_DIR, 'gallery-dark.png') });
  }
  await gallery.close();
});

// Each page at each width: the document is no wider than the window; light and dark alike.
async function fitsEveryWidth(target, name, check = async () => {}) {
  for (const width of WIDTHS) {
    await target.setViewportSize({ width, height: 1000 });
    const [scrollWidth, innerWidth] = await target.evaluate(
      () => [document.documentElement.scrollWidth, window.innerWidth]);
    assert.ok(scrollWidth <= innerWidth, `${name} at ${width} px is ${scrollWidth} px wide`);
    await check(width);
    if (!SCREENSHOT_DIR) continue;
    for (const colorScheme of ['light', 'dark']) {
      await target.emulateMedia({ colorScheme });
      await target.screenshot({ path: join(SCREENSHOT_DIR, `${name}-${width}-${colorScheme}.png`) });
    }
    await target.emulateMedia({ colorScheme: null });
  }
}

test('the live page, the demo week report and the gallery fit 1280, 1920 and 390 px', async () => {
  if (SCREENSHOT_DIR) mkdirSync(SCREENSHOT_DIR, { recursive: true });
  const live = await context.newPage();
  await live.goto(address);
  await live.waitForFunction(() => [...document.querySelectorAll('#screen .widget img')]
    .every((i) => i.complete && i.naturalWidth > 0));
  const icon = await live.evaluate(async () => {
    const r = await fetch('/favicon.ico');
    return [r.status, r.headers.get('Content-Type')];
  });
  assert.deepEqual(icon, [200, 'image/svg+xml']);
  await fitsEveryWidth(live, 'live', async (width) => {
    // Every widget whole and at its size in points, a phone's width too.
    const widgets = await live.$$eval('#screen .widget img', (imgs) => imgs.map((i) => {
      const r = i.getBoundingClientRect();
      return { left: r.left, right: r.right, width: r.width, points: i.width };
    }));
    for (const w of widgets) {
      assert.ok(w.left >= 0 && w.right <= width, `a widget at ${w.left}..${w.right} of ${width}`);
      assert.equal(w.width, w.points);
    }
  });
  await live.close();

  const report = join(work, 'demo-week');
  execFileSync(SIMDEVICE, ['--container', join(work, 'demo-week-device'), '--tz', 'Europe/Madrid',
    'run', DEMO_WEEK, '--report', report]);
  const reportPage = await context.newPage();
  await reportPage.goto(`file://${report}/index.html`);
  await fitsEveryWidth(reportPage, 'demo-week', async () => {
    // Nothing a person reads is cut: every step's text is as wide as its box allows.
    const cut = await reportPage.$$eval('.what > code',
      (codes) => codes.filter((c) => c.scrollWidth > c.clientWidth + 1).map((c) => c.textContent));
    assert.deepEqual(cut, []);
  });
  await reportPage.close();

  assert.ok(galleryOut, 'the gallery test drew the gallery');
  const gallery = await context.newPage();
  await gallery.goto(`file://${galleryOut}/index.html`);
  await fitsEveryWidth(gallery, 'gallery');
  await gallery.close();
});
