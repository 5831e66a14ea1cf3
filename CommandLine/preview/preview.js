// The preview page: builds the controls the effect declares, sends the
// settings to the server whenever a control moves and shows the frame the
// effect rendered, fetched from the address the answer gives. A moving
// slider asks for a reduced resolution; when it rests the page asks for the
// chosen one. The server renders the latest request and drops the ones it
// replaced (answered 409).
'use strict';

const $ = (id) => document.getElementById(id);

const page = {
  state: null,
  values: {},          // every control's value, by key
  set: new Set(),      // the keys of the controls set at the start or on the page
  controls: {},        // key -> { row, elements }
  frame: 0,
  sent: 0,             // requests sent
  drafts: 0,           // of them, at a reduced resolution
  shown: 0,            // the request whose answer is shown
  showing: 0,          // the request whose picture is decoding
  pending: 0,
  restTimer: null,
  lastWidth: 0,        // the full-resolution width of the last frame shown
};

// How long a slider must stay still before the page asks for the chosen
// resolution, as a moving slider's own events stop.
const REST_MS = 250;

function setStatus(text, error) {
  const status = $('status');
  status.textContent = text;
  status.classList.toggle('error', Boolean(error));
}

function updateBusy() {
  document.body.dataset.busy = page.pending > 0 ? 'yes' : 'no';
  document.body.dataset.sent = String(page.sent);
  document.body.dataset.drafts = String(page.drafts);
  document.body.dataset.shown = String(page.shown);
}

function formatNumber(value, precision) {
  return Number(value).toFixed(Math.max(0, precision));
}

function hintFor(param) {
  const parts = [];
  if (param.kind === 'number') {
    parts.push(param.accepts + (param.percent ? ' %' : ''));
    parts.push('default ' + formatNumber(param.default, param.precision));
  } else if (param.kind === 'angle') {
    // The angle is a turn, not a direction: 720° is two turns. Its accepted
    // range is the host's limit, which says nothing useful here.
    parts.push('a turn in degrees, 360° is a full turn');
    parts.push('default ' + param.default + '°');
  } else if (param.kind === 'choice') {
    const choice = param.choices.find((c) => c.value === param.default);
    parts.push('default ' + (choice ? choice.label : param.default));
  } else {
    parts.push('default ' + (param.default ? 'on' : 'off'));
  }
  return parts.join(', ');
}

// Records a control's new value and asks for a render: a draft while a
// slider moves, the chosen resolution otherwise.
function changed(key, value, moving) {
  page.values[key] = value;
  page.set.add(key);
  syncControl(key);
  if (moving) {
    requestRender(true);
    clearTimeout(page.restTimer);
    page.restTimer = setTimeout(() => requestRender(false), REST_MS);
  } else {
    clearTimeout(page.restTimer);
    requestRender(false);
  }
}

function syncControl(key) {
  const entry = page.controls[key];
  if (!entry) return;
  const value = page.values[key];
  for (const element of entry.elements) {
    if (element.type === 'checkbox') {
      element.checked = Boolean(value);
    } else if (element !== document.activeElement || element.type === 'range') {
      element.value = element.type === 'number' && entry.param.kind === 'number'
        ? formatNumber(value, entry.param.precision)
        : String(value);
    }
  }
}

function numberInputs(param, inputs) {
  const id = 'c-' + param.key;
  const step = param.kind === 'number' ? Math.pow(10, -param.precision) : 1;
  const slider = document.createElement('input');
  slider.type = 'range';
  slider.id = id;
  slider.min = param.kind === 'number' ? param.sliderMin : -360;
  slider.max = param.kind === 'number' ? param.sliderMax : 360;
  slider.step = step;
  const box = document.createElement('input');
  box.type = 'number';
  box.min = param.min;
  box.max = param.max;
  box.step = step;
  box.setAttribute('aria-label', param.name + ' value');
  inputs.append(slider, box);
  if (param.percent) inputs.append('%');
  if (param.kind === 'angle') inputs.append('°');
  slider.addEventListener('input', () => changed(param.key, Number(slider.value), true));
  slider.addEventListener('change', () => changed(param.key, Number(slider.value), false));
  box.addEventListener('change', () => {
    const value = Number(box.value);
    if (box.value === '' || !Number.isFinite(value) || value < param.min || value > param.max) {
      setStatus(param.name + ' takes ' + param.accepts, true);
      syncControl(param.key);
      return;
    }
    changed(param.key, value, false);
  });
  return [slider, box];
}

function buildControl(param, container) {
  const row = document.createElement('div');
  row.className = 'control';
  row.dataset.key = param.key;
  const label = document.createElement('label');
  label.textContent = param.name;
  label.htmlFor = 'c-' + param.key;
  const inputs = document.createElement('div');
  inputs.className = 'inputs';
  let elements;
  if (param.kind === 'choice') {
    const select = document.createElement('select');
    select.id = 'c-' + param.key;
    for (const choice of param.choices) {
      const option = document.createElement('option');
      option.value = choice.value;
      option.textContent = choice.label;
      select.append(option);
    }
    select.addEventListener('change', () => changed(param.key, select.value, false));
    inputs.append(select);
    elements = [select];
  } else if (param.kind === 'switch') {
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.id = 'c-' + param.key;
    const caption = document.createElement('label');
    caption.htmlFor = box.id;
    caption.textContent = param.caption;
    box.addEventListener('change', () => changed(param.key, box.checked, false));
    inputs.append(box, caption);
    elements = [box];
  } else {
    elements = numberInputs(param, inputs);
  }
  const hint = document.createElement('div');
  hint.className = 'hint';
  hint.textContent = hintFor(param);
  row.append(label, inputs, hint);
  container.append(row);
  page.controls[param.key] = { row, elements, param };
}

// The controls in declaration order, a fieldset for each group.
function buildControls(params) {
  const form = $('control-form');
  const open = [form];
  for (const param of params) {
    if (param.type === 'group') {
      const fieldset = document.createElement('fieldset');
      const legend = document.createElement('legend');
      legend.textContent = param.name;
      fieldset.append(legend);
      open[open.length - 1].append(fieldset);
      open.push(fieldset);
    } else if (param.type === 'end') {
      if (open.length > 1) open.pop();
    } else {
      buildControl(param, open[open.length - 1]);
      page.values[param.key] = param.default;
    }
  }
  // The toolbar's toggles are two more views of two switches.
  for (const toggle of [$('toggle-overlay'), $('toggle-colormap')]) {
    const entry = page.controls[toggle.dataset.key];
    if (!entry) {
      toggle.closest('label').hidden = true;
      continue;
    }
    entry.elements.push(toggle);
    toggle.addEventListener('change', () => changed(toggle.dataset.key, toggle.checked, false));
  }
}

function applyDisabled(disabled) {
  for (const [key, entry] of Object.entries(page.controls)) {
    const off = disabled.includes(key);
    entry.row.classList.toggle('disabled', off);
    for (const element of entry.elements) element.disabled = off;
  }
}

function settings() {
  const chosen = {};
  for (const key of page.set) chosen[key] = page.values[key];
  return chosen;
}

// A reduced resolution for a moving control: about the size the picture is
// shown at, half at most.
function draftResolution() {
  const words = page.state.resolutions;
  const chosen = Math.max(0, words.indexOf($('resolution').value));
  const shownWidth = Math.max(1, $('stretched').clientWidth * window.devicePixelRatio);
  const factor = page.lastWidth > 0 ? Math.ceil(page.lastWidth / shownWidth) : 2;
  const index = Math.min(words.length - 1, Math.max(chosen, 1, factor - 1));
  return words[index];
}

function requestBody(draft) {
  const body = { settings: settings(), frame: page.frame, resolution: $('resolution').value };
  if (draft) body.draft = draftResolution();
  const comp = $('comp').value.trim();
  if (comp !== '') body.comp = comp;
  return JSON.stringify(body);
}

async function post(path, body) {
  const response = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body,
  });
  return response;
}

async function requestRender(draft) {
  const sequence = ++page.sent;
  if (draft) page.drafts += 1;
  page.pending += 1;
  updateBusy();
  const started = performance.now();
  try {
    const response = await post('/api/render', requestBody(draft));
    const reply = await response.json();
    // Answers may arrive out of order (a draft's reply can be written after
    // a newer render's): one older than the picture shown or decoding would
    // put a stale frame back.
    if (response.status === 409 || sequence < page.showing) return;
    if (!response.ok) {
      if (sequence === page.sent) setStatus(reply.error, true);
      return;
    }
    await show(reply, sequence, performance.now() - started);
  } catch (error) {
    setStatus('The preview server does not answer (' + error.message + '); is it still running?', true);
  } finally {
    page.pending -= 1;
    updateBusy();
  }
}

async function show(reply, sequence, roundTrip) {
  const image = $('stretched');
  page.showing = sequence;
  image.src = reply.image;
  try {
    await image.decode();
  } catch (error) {
    // Replaced before it decoded: the newer picture follows.
  }
  if (page.showing !== sequence) return;
  page.shown = sequence;
  const factor = page.state.resolutions.indexOf(reply.resolution) + 1;
  page.lastWidth = reply.width * factor;
  image.dataset.resolution = reply.resolution;
  image.dataset.frame = String(reply.frame);
  $('stretched-caption').textContent =
    'stretched, ' + reply.width + ' × ' + reply.height + ' (' + reply.resolution + ')';
  $('plot').src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(reply.plot);
  $('command').textContent = reply.command;
  applyDisabled(reply.disabled);
  const t = reply.timing;
  document.body.dataset.roundTrip = roundTrip.toFixed(1);
  document.body.dataset.renderTime = t.render.toFixed(1);
  setStatus('rendered in ' + t.render.toFixed(0) + ' ms, PNG ' + t.encode.toFixed(0) +
            ' ms, mapping ' + t.mapping.toFixed(0) + ' ms; shown after ' +
            roundTrip.toFixed(0) + ' ms', false);
}

function showOriginal() {
  const mode = $('original-mode').value;
  $('viewer').className = 'original-' + mode;
  if (mode !== 'off') {
    const source = '/api/original?frame=' + page.frame;
    if ($('original').getAttribute('src') !== source) $('original').src = source;
  }
}

async function savePreset() {
  const response = await post('/api/preset', requestBody(false));
  if (!response.ok) {
    setStatus((await response.json()).error, true);
    return;
  }
  const text = await response.text();
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  link.download = page.state.input.name.replace(/\.[^.]*$/, '') + '-preset.json';
  document.body.append(link);
  link.click();
  link.remove();
  setStatus('Preset saved as ' + link.download, false);
}

async function copyCommand() {
  const text = $('command').textContent;
  try {
    await navigator.clipboard.writeText(text);
    setStatus('Command copied', false);
  } catch (error) {
    const range = document.createRange();
    range.selectNodeContents($('command'));
    window.getSelection().removeAllRanges();
    window.getSelection().addRange(range);
    setStatus('Press Ctrl-C to copy the selected command', false);
  }
}

async function start() {
  const response = await fetch('/api/state');
  const state = await response.json();
  page.state = state;
  $('input-name').textContent = state.input.path + ' (' + state.input.width + ' × ' +
    state.input.height + ')';
  buildControls(state.params);
  for (const [key, value] of Object.entries(state.start.settings)) {
    page.values[key] = value;
    page.set.add(key);
  }
  for (const key of Object.keys(page.controls)) syncControl(key);
  applyDisabled(state.disabled);

  const resolution = $('resolution');
  for (const word of state.resolutions) {
    const option = document.createElement('option');
    option.value = word;
    option.textContent = word;
    resolution.append(option);
  }
  resolution.value = state.start.resolution;
  resolution.addEventListener('change', () => requestRender(false));

  if (state.start.comp) $('comp').value = state.start.comp;
  $('comp').addEventListener('change', () => requestRender(false));

  page.frame = state.start.frame;
  if (state.input.lastFrame > state.input.firstFrame) {
    const frame = $('frame');
    frame.min = state.input.firstFrame;
    frame.max = state.input.lastFrame;
    frame.value = page.frame;
    $('frame-number').textContent = String(page.frame);
    $('frame-box').hidden = false;
    const moved = (moving) => {
      page.frame = Number(frame.value);
      $('frame-number').textContent = frame.value;
      showOriginal();
      requestRender(moving);
    };
    frame.addEventListener('input', () => moved(true));
    frame.addEventListener('change', () => moved(false));
  }

  $('original-mode').addEventListener('change', showOriginal);
  $('save-preset').addEventListener('click', savePreset);
  $('copy-command').addEventListener('click', copyCommand);
  $('control-form').addEventListener('submit', (event) => event.preventDefault());
  await requestRender(false);
}

start().catch((error) => setStatus('The page could not start: ' + error.message, true));
