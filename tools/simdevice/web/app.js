// The live home screen: polls the device's state, redraws what changed, and sends the
// controls, taps and publish buttons to the device's JSON API. Plain JavaScript, no build.
'use strict';

const ZONES = ['Europe/Madrid', 'Europe/Paris', 'Europe/Lisbon', 'America/Sao_Paulo',
               'America/New_York', 'America/Mexico_City', 'Asia/Tokyo', 'UTC'];
const LOCALES = ['es_ES', 'es_MX', 'en_US', 'pt_BR', 'fr_FR'];
const OS_VERSIONS = ['16.4', '17.0', '17.5', '18.0'];
const LIFETIMES = ['keep', 'fresh', 'idle=1m', 'idle=10m', 'idle=1h'];

const $ = (id) => document.getElementById(id);
let state = null;
let shownVersion = -1;
let lastConsoleSeq = 0;
// The jump field follows the clock until a person changes it, and again after they jumped.
let jumpEdited = false;

function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === 'class') node.className = v;
    else if (k === 'text') node.textContent = v;
    else node.setAttribute(k, v);
  }
  for (const c of children) node.append(c);
  return node;
}

function say(text, isError = false) {
  const s = $('status');
  s.textContent = text;
  s.classList.toggle('error', isError);
  s.classList.add('shown');
  clearTimeout(say.timer);
  say.timer = setTimeout(() => s.classList.remove('shown'), 2500);
}

async function post(path, body) {
  const res = await fetch(path, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  const data = await res.json().catch(() => ({}));
  if (!res.ok) {
    say(data.error || `HTTP ${res.status}`, true);
    throw new Error(data.error || res.status);
  }
  await refresh();
  return data;
}

// Device time as the phone shows it, in the device's zone.
function localTime(iso, zone) {
  try {
    return new Intl.DateTimeFormat('en-GB', {
      timeZone: zone, weekday: 'short', year: 'numeric', month: '2-digit', day: '2-digit',
      hour: '2-digit', minute: '2-digit', second: '2-digit',
    }).format(new Date(iso));
  } catch (e) {
    return iso;
  }
}

// "2025-03-05T21:30" in the device's zone, for the jump field.
function localInputValue(iso, zone) {
  const parts = Object.fromEntries(new Intl.DateTimeFormat('en-CA', {
    timeZone: zone, year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit',
    minute: '2-digit', hourCycle: 'h23',
  }).formatToParts(new Date(iso)).map((p) => [p.type, p.value]));
  return `${parts.year}-${parts.month}-${parts.day}T${parts.hour}:${parts.minute}`;
}

// The UTC instant of a wall-clock time in `zone`.
function instantOf(localValue, zone) {
  const guess = new Date(localValue + 'Z');
  const shown = new Date(localInputValue(guess.toISOString(), zone) + 'Z');
  return new Date(guess.getTime() - (shown.getTime() - guess.getTime()));
}

function fillSelect(select, values, current) {
  const all = values.includes(current) ? values : [current, ...values];
  if (select.dataset.values !== all.join('|')) {
    select.replaceChildren(...all.map((v) => el('option', { value: v, text: v })));
    select.dataset.values = all.join('|');
  }
  if (document.activeElement !== select) select.value = current;
}

function drawClock() {
  const zone = state.settings.timeZone;
  $('clock-local').textContent = localTime(state.now, zone);
  $('clock-utc').textContent = state.now;
  const mode = $('clock-mode');
  mode.textContent = state.running ? `running ${state.speed}×` : 'frozen';
  mode.classList.toggle('running', state.running);
  const jump = $('time-jump-to');
  if (document.activeElement !== jump && !jumpEdited) jump.value = localInputValue(state.now, zone);
}

function drawSettings() {
  const s = state.settings;
  fillSelect($('setting-timeZone'), ZONES, s.timeZone);
  fillSelect($('setting-locale'), LOCALES, s.locale);
  fillSelect($('setting-appearance'), ['light', 'dark'], s.appearance);
  fillSelect($('setting-osVersion'), OS_VERSIONS, s.osVersion);
  fillSelect($('setting-device'), state.devices, s.device);
  fillSelect($('setting-extensionLifetime'), LIFETIMES, state.extensionLifetime);
}

// Each extension process the device started: its id, when, how many requests it served, and
// why it ended (or that it still runs).
function drawProcesses() {
  const processes = state.extensionProcesses || [];
  $('processes').replaceChildren(
    el('tr', {}, ...['process', 'started', 'requests', 'ended'].map((t) => el('th', { text: t }))),
    ...processes.slice().reverse().map((p) => row(p.id, p.startedAt, p.requests,
                                                   p.running ? 'running' : p.endedBecause)));
}

// The app's publish buttons, as the product names them (the state's "publishActions"): a press
// posts its id, and the device makes the app's call.
function drawPublish() {
  const actions = state.publishActions || [];
  const box = $('publish');
  const ids = actions.map((a) => a.id).join('|');
  if (box.dataset.ids === ids) return;
  box.replaceChildren(...actions.map((a) => {
    const button = el('button', { id: `publish-${a.id}`, type: 'button', text: a.label });
    button.onclick = () => post('/api/publish', { what: a.id }).catch(() => {});
    return button;
  }));
  box.dataset.ids = ids;
}

function drawHome() {
  const screen = $('screen');
  screen.classList.toggle('dark', state.settings.appearance === 'dark');
  for (const w of state.widgets) {
    let node = $(`widget-${w.kind}`);
    if (!node) {
      node = el('div', { id: `widget-${w.kind}`, class: 'widget', 'data-kind': w.kind },
                el('img', { alt: w.kind }), el('div', { class: 'label', text: w.kind }));
      node.querySelector('img').addEventListener('click', (e) => tap(w.kind, e));
      screen.append(node);
    }
    node.className = `widget ${w.family}`;
    const img = node.querySelector('img');
    img.width = w.size.width;
    img.height = w.size.height;
    const src = `/api/widgets/${w.kind}/picture.png?v=${w.version}`;
    if (img.getAttribute('src') !== src) img.setAttribute('src', src);
    node.dataset.version = w.version;
    node.dataset.entry = JSON.stringify(w.entry);
    let reason = node.querySelector('.reason');
    if (w.reason && !reason) node.append(reason = el('div', { class: 'reason' }));
    if (reason) {
      reason.textContent = w.reason || '';
      reason.hidden = !w.reason;
    }
    drawFetchFailure(node, w);
  }
}

// A failed background fetch, on the widget's card: what failed, why, where and when.
function drawFetchFailure(node, w) {
  let note = node.querySelector('.fetch-failed');
  const failure = w.fetchFailure;
  if (!failure) {
    if (note) note.remove();
    return;
  }
  if (!note) {
    note = el('div', { class: 'fetch-failed', role: 'status' });
    node.append(note);
  }
  note.style.maxWidth = `${w.size.width}px`;
  const where = failure.url ? `request to ${failure.url}, ` : '';
  note.replaceChildren(
    el('strong', { text: 'Background fetch failed: ' }), failure.why,
    el('small', { text: `${where}${localTime(failure.at, state.settings.timeZone)}` }));
  note.title = failure.error;
}

function tap(kind, event) {
  const img = event.currentTarget;
  const rect = img.getBoundingClientRect();
  const w = state.widgets.find((x) => x.kind === kind);
  const x = (event.clientX - rect.left) * (w.size.width / rect.width);
  const y = (event.clientY - rect.top) * (w.size.height / rect.height);
  const ripple = el('div', { class: 'tap-ripple' });
  ripple.style.left = `${event.clientX - rect.left}px`;
  ripple.style.top = `${event.clientY - rect.top}px`;
  img.parentElement.append(ripple);
  setTimeout(() => ripple.remove(), 600);
  post('/api/tap', { kind, x, y })
    .then((r) => say(r.link ? `opened ${r.link}` : 'no link there'))
    .catch(() => {});
}

function drawConsole() {
  const list = $('console');
  const atBottom = list.scrollTop + list.clientHeight >= list.scrollHeight - 8;
  for (const line of state.console) {
    if (line.seq <= lastConsoleSeq) continue;
    lastConsoleSeq = line.seq;
    list.append(el('li', { class: line.kind, 'data-kind': line.kind },
                   el('span', { class: 'at', text: localTime(line.at, state.settings.timeZone) }),
                   line.text));
  }
  while (list.children.length > 400) list.firstChild.remove();
  if (atBottom) list.scrollTop = list.scrollHeight;
}

function row(...cells) {
  return el('tr', {}, ...cells.map((c) => el('td', { text: String(c) })));
}

function drawInspectors() {
  const holder = $('inspectors');
  for (const w of state.widgets) {
    let box = $(`inspector-${w.kind}`);
    if (!box) {
      box = el('div', { id: `inspector-${w.kind}`, class: 'inspector' });
      holder.append(box);
    }
    const seen = `${w.version}:${JSON.stringify(w.budget)}:${w.lastRun?.at}:${w.fetchFailure?.at}`;
    if (box.dataset.version === seen) continue;
    box.dataset.version = seen;
    const run = w.lastRun || {};
    const policy = w.policy ? (w.policy.type === 'after' ? `after ${w.policy.date}` : w.policy.type)
                            : '—';
    const entries = el('table', {}, el('tr', {}, el('th', { text: 'date' }),
                                       el('th', { text: 'entry' })),
                       ...w.entries.map((e) => {
                         const { date, ...rest } = e;
                         return row(date, JSON.stringify(rest));
                       }));
    box.replaceChildren(
      el('h3', { text: `${w.kind} (${w.family})` }),
      el('dl', {},
         el('dt', { text: 'policy' }), el('dd', { class: 'policy', text: policy }),
         el('dt', { text: 'next refresh' }),
         el('dd', { class: 'next-refresh', text: w.nextRefresh || '—' }),
         el('dt', { text: 'budget' }),
         el('dd', { class: 'budget',
                    text: `${w.budget.spent} of ${w.budget.limit} spent, ${w.budget.deferred} deferred` }),
         el('dt', { text: 'last run' }),
         el('dd', { class: 'last-run',
                    text: run.at ? `${run.reason || ''} at ${run.at}: ${run.milliseconds} ms, ` +
                                   `peak memory ${(run.peakDirtyMemoryKiB / 1024).toFixed(1)} MB ` +
                                   `dirty, ${(run.peakResidentMemoryKiB / 1024).toFixed(1)} MB ` +
                                   'resident' : '—' })),
      run.error ? el('p', { class: 'error', text: run.error }) : '',
      w.fetchFailure ? el('p', { class: 'error fetch',
                                 text: `background fetch failed at ${w.fetchFailure.at}: ` +
                                       w.fetchFailure.error }) : '',
      entries,
      el('details', {}, el('summary', { text: `log of the last run (${(run.log || []).length} lines)` }),
         el('pre', { text: (run.log || []).join('\n') })));
  }
}

async function refresh() {
  try {
    const res = await fetch('/api/state', { cache: 'no-store' });
    state = await res.json();
  } catch (e) {
    say('the device is not answering', true);
    return;
  }
  drawClock();
  if (state.version === shownVersion) return;
  shownVersion = state.version;
  drawSettings();
  drawPublish();
  drawHome();
  drawConsole();
  drawInspectors();
  drawProcesses();
  document.body.dataset.version = state.version;
}

function wire() {
  const time = (body) => post('/api/time', body).catch(() => {});
  $('time-run').onclick = () => time({ action: 'run', speed: Number($('time-speed').value) });
  $('time-speed').onchange = () => {
    if (state && state.running) time({ action: 'run', speed: Number($('time-speed').value) });
  };
  $('time-freeze').onclick = () => time({ action: 'freeze' });
  $('time-plus-hour').onclick = () => time({ action: 'advance', by: '1h' });
  $('time-plus-day').onclick = () => time({ action: 'advance', by: '1d' });
  $('time-midnight').onclick = () => {
    const zone = state.settings.timeZone;
    const today = localInputValue(state.now, zone).slice(0, 10);
    const next = instantOf(`${today}T00:00`, zone);
    next.setTime(instantOf(localInputValue(new Date(next.getTime() + 36 * 3600e3).toISOString(),
                                           zone).slice(0, 10) + 'T00:00', zone).getTime() + 1000);
    time({ action: 'set', time: next.toISOString() });
  };
  $('time-jump-to').oninput = () => { jumpEdited = true; };
  $('time-jump').onclick = () => {
    const value = $('time-jump-to').value;
    if (!value) return say('choose a time to jump to', true);
    jumpEdited = false;
    time({ action: 'set', time: instantOf(value, state.settings.timeZone).toISOString() });
  };
  for (const key of ['timeZone', 'locale', 'appearance', 'osVersion', 'device',
                     'extensionLifetime']) {
    $(`setting-${key}`).onchange = (e) => post('/api/settings', { [key]: e.target.value })
      .catch(() => {});
  }
}

wire();
refresh();
setInterval(refresh, 500);
