// The page: the files and options chosen, the command line they make, the
// run in the Web Worker (whose source is the text of #worker-source), its
// progress and messages, and the score files offered as downloads with a
// preview and a scatter plot of the first two scores. Nothing is sent
// anywhere: the page's Content-Security-Policy forbids every connection.
'use strict';

const $ = (id) => document.getElementById(id);

const state = {
  fsc: null,        // File
  data: [],         // Files, in the order of the command line
  ready: false,     // the program has loaded
  running: false,
  urls: [],         // object URLs of the downloads on show
};

// ---- the worker --------------------------------------------------------

const worker = new Worker(URL.createObjectURL(
  new Blob([$('worker-source').textContent], { type: 'text/javascript' })));
let onMessage = null;
worker.onmessage = (event) => onMessage && onMessage(event.data);
worker.onerror = (event) => {
  event.preventDefault();
  finishRun();
  addMessage('error', 'The program could not run in this browser: ' + (event.message || 'unknown error') + '.');
};

// Runs korvex with `job` (args, fsc, data, extension); `handlers` get its
// lines, progress and the end.
function runInWorker(job, handlers) {
  onMessage = (message) => {
    const handler = handlers[message.type];
    if (handler)
      handler(message);
  };
  worker.postMessage(job);
}

// The first run, without arguments, only prints the banner (and the help
// text): it shows that the program works here and which version it is.
runInWorker({ args: [], fsc: null, data: [], extension: '.sco' }, {
  out(m) {
    const banner = /^korvex Version (\S+) (.*) by /.exec(m.line);
    if (banner)
      $('version').textContent = 'korvex ' + banner[1] + ', built ' + banner[2];
  },
  done() {
    state.ready = true;
    if ($('version').textContent.startsWith('Loading'))
      $('version').textContent = 'korvex (version unknown)';
    update();
  },
  crash(m) {
    $('version').textContent = 'The program could not start: ' + m.message;
  },
});

// ---- files ---------------------------------------------------------------

function setFsc(file) {
  state.fsc = file;
  $('fsc-name').textContent = file ? file.name + ' (' + formatSize(file.size) + ')' : 'none';
  update();
}

function addData(files) {
  for (const file of files) {
    // The score files are named after the data files: two of one name
    // would make one score file, so the later one replaces the earlier.
    const same = state.data.findIndex((f) => f.name === file.name);
    if (same >= 0)
      state.data.splice(same, 1);
    state.data.push(file);
  }
  showData();
}

function showData() {
  const list = $('data-list');
  list.replaceChildren();
  if (!state.data.length) {
    const none = document.createElement('li');
    none.className = 'none';
    none.textContent = 'none';
    list.append(none);
  }
  state.data.forEach((file, i) => {
    const item = document.createElement('li');
    item.append(file.name + ' (' + formatSize(file.size) + ')');
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = '×';
    remove.setAttribute('aria-label', 'Remove ' + file.name);
    remove.title = 'Remove ' + file.name;
    remove.onclick = () => {
      state.data.splice(i, 1);
      showData();
      $('data-input').focus();
    };
    item.append(remove);
    list.append(item);
  });
  update();
}

$('fsc-input').onchange = (e) => setFsc(e.target.files[0] || null);
$('data-input').onchange = (e) => {
  addData(e.target.files);
  e.target.value = '';
};

// Dropped files: a .fsc file is the coefficient file (the first one, when
// no other is chosen yet in the same drop), everything else a data file.
const drop = $('drop');
document.addEventListener('dragover', (e) => {
  e.preventDefault();
  drop.classList.add('over');
});
document.addEventListener('dragleave', (e) => {
  if (!e.relatedTarget)
    drop.classList.remove('over');
});
document.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  const data = [];
  let fsc = null;
  for (const file of e.dataTransfer.files) {
    if (!fsc && /\.fsc$/i.test(file.name))
      fsc = file;
    else
      data.push(file);
  }
  if (fsc)
    setFsc(fsc);
  addData(data);
});

// ---- options and the command line ----------------------------------------

function options() {
  return {
    inverse: $('inverse').checked,
    all: $('all').checked,
    scores: $('scores').value.trim(),
    include: $('include').value.trim(),
    noMeanInput: $('no-mean-input').checked,
    noMeanOutput: $('no-mean-output').checked,
    global: $('global').checked,
    csv: $('csv').checked,
    sep: $('sep').value,
    decimal: $('decimal').value,
    na: $('na').value,
    keep: $('keep').value,
  };
}

// The arguments of korvex for the files and options chosen (without the
// program's name).
function commandArgs(o) {
  const args = ['-f', state.fsc ? state.fsc.name : 'FILE.fsc'];
  if (o.inverse)
    args.push('-i');
  if (o.all)
    args.push('-a');
  else if (o.scores !== '')
    args.push('-s', o.scores);
  if (o.inverse && o.include !== '')
    args.push('-b', o.include);
  if (!o.inverse && o.noMeanInput)
    args.push('--no-mean-input');
  if (o.inverse && o.noMeanOutput)
    args.push('-m');
  if (o.global)
    args.push('-g');
  if (o.csv) {
    args.push('--csv');
    if (o.sep !== ',')
      args.push('--sep=' + o.sep);
    if (o.decimal !== '.')
      args.push('--decimal=' + o.decimal);
    if (o.na !== '')
      args.push('--na=' + o.na);
    if (o.keep !== '')
      args.push('--keep=' + o.keep);
  }
  for (const file of state.data)
    args.push(file.name);
  return args;
}

// An argument as a POSIX shell reads it back.
function shellWord(arg) {
  return /^[A-Za-z0-9_.,:=+\/@%^-]+$/.test(arg) ? arg : "'" + arg.replace(/'/g, "'\\''") + "'";
}

function update() {
  const o = options();
  for (const el of document.querySelectorAll('.inverse-only'))
    el.classList.toggle('hidden-option', !o.inverse);
  for (const el of document.querySelectorAll('.forward-only'))
    el.classList.toggle('hidden-option', o.inverse);
  for (const el of document.querySelectorAll('.csv-only'))
    el.classList.toggle('hidden-option', !o.csv);
  $('scores').disabled = o.all;
  $('command').textContent = ['korvex', ...commandArgs(o)].map(shellWord).join(' ');
  $('run').disabled = !state.ready || state.running || !state.fsc || !state.data.length;
}

for (const el of document.querySelectorAll('input, select'))
  if (el.type !== 'file')
    el.addEventListener('input', update);

// ---- messages ----------------------------------------------------------

function addMessage(kind, text) {
  const item = document.createElement('li');
  item.className = kind;
  item.textContent = text;
  $('messages').append(item);
  return item;
}

// A diagnostic of korvex: "src/FILE.cpp:LINE:: error: message", told in
// plain words without the place in the source.
const DIAGNOSTIC = /^\S+:\d+:: (error|warning|debug): (.*)$/;

function formatSize(bytes) {
  if (bytes < 1024)
    return bytes + ' B';
  const units = ['KB', 'MB', 'GB', 'TB'];
  let value = bytes / 1024, unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return value.toFixed(value < 10 ? 1 : 0) + ' ' + units[unit];
}

// ---- a run -------------------------------------------------------------

const STANDARD_LINES = /^(korvex Version |Korvex: |Extension: |Columns: |Scores: |File: |Rows: |ext:|cols:|rows:)/;

function finishRun() {
  state.running = false;
  $('run').removeAttribute('aria-busy');
  update();
}

$('run').onclick = () => {
  // The files are linked by name into one directory for the run.
  if (state.data.some((f) => f.name === state.fsc.name)) {
    $('messages').replaceChildren();
    $('progress-text').textContent = 'Not started';
    addMessage('error', 'Error: the coefficient file and a data file are both named ' +
               state.fsc.name + '; rename one of them.');
    return;
  }
  const o = options();
  const args = commandArgs(o);
  const extension = o.inverse ? '.tad' : '.sco';
  state.running = true;
  update();
  $('run').setAttribute('aria-busy', 'true');
  $('messages').replaceChildren();
  for (const url of state.urls)
    URL.revokeObjectURL(url);
  state.urls = [];
  $('results').hidden = true;
  $('progress').value = 0;
  $('progress-text').textContent = 'Starting…';
  let last = null;        // the message a continuation line belongs to
  let errors = 0;
  let rows = 0;
  // The files written, by the worker's id: Blobs of their pieces, their
  // CRC-32 and their first bytes (for the preview).
  const outputs = new Map();
  const started = performance.now();
  runInWorker({ args, fsc: state.fsc, data: state.data, extension }, {
    out(m) {
      const rowsLine = /^Rows:\s+(\d+)/.exec(m.line);
      if (rowsLine)
        rows += Number(rowsLine[1]);
      if (!STANDARD_LINES.test(m.line) && m.line.trim() !== '')
        addMessage('note', m.line);
    },
    err(m) {
      // A message may go on over further lines (korvex writes its own line
      // ends); they are joined into one sentence.
      const d = DIAGNOSTIC.exec(m.line);
      if (d) {
        if (d[1] === 'error')
          errors++;
        last = addMessage(d[1] === 'debug' ? 'note' : d[1],
                          (d[1] === 'error' ? 'Error:' : d[1] === 'warning' ? 'Warning:' : ''));
        last.textContent = (last.textContent + ' ' + d[2].trim()).trim();
      } else if (last && m.line.trim() !== '') {
        last.textContent += ' ' + m.line.trim();
      } else if (m.line.trim() !== '') {
        last = addMessage('note', m.line);
      }
    },
    piece(m) {
      let out = outputs.get(m.id);
      if (!out)
        outputs.set(m.id, out = { parts: [], crc: 0, head: [], headSize: 0 });
      out.parts.push(new Blob([m.bytes]));
      out.crc = crc32(m.bytes, out.crc);
      if (out.headSize < HEAD_BYTES) {
        out.head.push(m.bytes);
        out.headSize += m.bytes.length;
      }
    },
    progress(m) {
      $('progress').value = m.size ? m.done / m.size : 1;
      $('progress-text').textContent = 'Reading ' + m.name + ': ' +
        Math.floor(100 * (m.size ? m.done / m.size : 1)) + ' % of ' + formatSize(m.size);
    },
    done(m) {
      finishRun();
      const seconds = (performance.now() - started) / 1000;
      // For whoever measures the page (bench/): the run's time and the
      // program's memory at its end.
      $('progress-text').dataset.seconds = seconds.toFixed(3);
      $('progress-text').dataset.memory = String(m.memory);
      if (m.status === 0) {
        $('progress').value = 1;
        $('progress-text').textContent = 'Done: ' + rows + ' rows in ' + state.data.length +
          (state.data.length === 1 ? ' file' : ' files') + ', ' + seconds.toFixed(1) + ' s';
      } else {
        $('progress-text').textContent = 'Stopped';
        if (!errors)
          addMessage('error', 'korvex stopped with exit status ' + m.status + '.');
      }
      const empty = { parts: [], crc: 0, head: [], headSize: 0 };
      showResults(m.scores.map((s) => {
        const out = outputs.get(s.id) || empty;
        return { name: s.name, blob: new Blob(out.parts, { type: 'text/plain' }), crc: out.crc,
                 head: concat(out.head, HEAD_BYTES) };
      }), o);
    },
    crash(m) {
      finishRun();
      $('progress-text').textContent = 'Stopped';
      addMessage('error', 'The program failed: ' + m.message);
    },
  });
};

// ---- results -------------------------------------------------------------

// The bytes of a score file kept for its preview and plot.
const HEAD_BYTES = 4 << 20;

function concat(pieces, limit) {
  const size = Math.min(limit, pieces.reduce((sum, p) => sum + p.length, 0));
  const all = new Uint8Array(size);
  let at = 0;
  for (const p of pieces) {
    if (at >= size)
      break;
    const n = Math.min(p.length, size - at);
    all.set(p.subarray(0, n), at);
    at += n;
  }
  return all;
}

function download(name, blob, className) {
  const url = URL.createObjectURL(blob);
  state.urls.push(url);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.className = className || '';
  link.textContent = 'Download ' + name + ' (' + formatSize(blob.size) + ')';
  return link;
}

function showResults(scores, o) {
  if (!scores.length)
    return;
  const links = [];
  if (scores.length > 1) {
    const zip = makeZip(scores);
    if (zip)
      links.push(download('korvex-scores.zip', zip, 'zip'));
  }
  for (const s of scores)
    links.push(download(s.name, s.blob));
  $('downloads').replaceChildren(...links);
  const table = readTable(scores[0], o);
  showPreview(scores[0].name, table);
  showPlot(scores[0].name, table, o);
  $('results').hidden = false;
}

// The first rows of a score file, split into fields: at most `maxRows`
// rows from its first few megabytes.
function readTable(score, o, maxRows = 20000) {
  const text = new TextDecoder().decode(score.head);
  const lines = text.split(/\r?\n/);
  if (score.blob.size > score.head.length)
    lines.pop();  // perhaps cut short
  const sep = { tab: '\t', space: ' ' }[o.sep] || o.sep;
  const split = o.csv ? (line) => line.split(sep) : (line) => line.trim().split(/\s+/);
  let header = null;
  if (o.csv && lines.length)
    header = split(lines.shift()).map((name) => name.replace(/^"(.*)"$/, '$1'));
  const rows = [];
  for (const line of lines) {
    if (rows.length >= maxRows)
      break;
    if (line.trim() !== '')
      rows.push(split(line));
  }
  return { header, rows };
}

function showPreview(name, table) {
  const preview = $('preview');
  preview.replaceChildren();
  const shown = table.rows.slice(0, 12);
  const width = Math.max(table.header ? table.header.length : 0, ...shown.map((r) => r.length));
  const head = document.createElement('tr');
  const corner = document.createElement('th');
  corner.textContent = 'row';
  corner.scope = 'col';
  head.append(corner);
  for (let j = 0; j < width; j++) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = table.header ? table.header[j] || '' : 'score ' + (j + 1);
    head.append(th);
  }
  const thead = document.createElement('thead');
  thead.append(head);
  const body = document.createElement('tbody');
  shown.forEach((row, i) => {
    const tr = document.createElement('tr');
    const th = document.createElement('th');
    th.scope = 'row';
    th.textContent = String(i + 1);
    tr.append(th);
    for (const field of row) {
      const td = document.createElement('td');
      td.textContent = field;
      tr.append(td);
    }
    body.append(tr);
  });
  preview.append(thead, body);
  $('preview-title').textContent = 'First ' + shown.length + ' rows of ' + name;
}

const SVG = 'http://www.w3.org/2000/svg';
function svg(tag, attributes, text) {
  const el = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attributes))
    el.setAttribute(k, v);
  if (text !== undefined)
    el.textContent = text;
  return el;
}

// About five round steps covering [lo, hi].
function ticks(lo, hi) {
  if (!(hi > lo)) {
    lo -= 1;
    hi += 1;
  }
  // A margin, so that no point sits on a border.
  const margin = (hi - lo) * 0.04;
  lo -= margin;
  hi += margin;
  const raw = (hi - lo) / 5;
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
  const out = [];
  for (let t = Math.ceil(lo / step) * step; t <= hi + step * 1e-9; t += step)
    out.push(Math.abs(t) < step * 1e-9 ? 0 : t);
  return { lo, hi, ticks: out };
}

// The first two score columns against each other (or, with one score,
// that score against the row number); rows with a missing value are left
// out.
function showPlot(name, table, o) {
  const plot = $('plot');
  let first = 0;
  if (o.csv && o.keep !== '')
    first = o.keep.split(',').length;
  const number = (field) => {
    if (field === undefined)
      return NaN;
    const text = o.csv && o.decimal === ',' ? field.replace(',', '.') : field;
    return /^\s*[-+]?(\d|\.\d)/.test(text) ? Number(text) : NaN;
  };
  const twoScores = table.rows.some((r) => r.length > first + 1);
  const points = [];
  table.rows.forEach((row, i) => {
    const x = twoScores ? number(row[first]) : i + 1;
    const y = twoScores ? number(row[first + 1]) : number(row[first]);
    if (Number.isFinite(x) && Number.isFinite(y))
      points.push([x, y]);
  });
  const label = (j) => (table.header && table.header[j]) || 'score ' + (j - first + 1);
  const xName = twoScores ? label(first) : 'row';
  const yName = twoScores ? label(first + 1) : label(first);
  const W = 440, H = 300, L = 52, R = 12, T = 10, B = 34;
  const root = svg('svg', { viewBox: `0 0 ${W} ${H}`, preserveAspectRatio: 'xMidYMid meet' });
  root.append(svg('title', {}, yName + ' against ' + xName + ', ' + points.length + ' rows of ' + name));
  const xs = points.map((p) => p[0]), ys = points.map((p) => p[1]);
  const xt = ticks(Math.min(...xs, Infinity), Math.max(...xs, -Infinity));
  const yt = ticks(Math.min(...ys, Infinity), Math.max(...ys, -Infinity));
  const px = (x) => L + (x - xt.lo) / (xt.hi - xt.lo) * (W - L - R);
  const py = (y) => H - B - (y - yt.lo) / (yt.hi - yt.lo) * (H - T - B);
  const fmt = (v) => String(Number(v.toPrecision(6)));
  if (points.length) {
    for (const t of xt.ticks) {
      root.append(svg('line', { class: 'grid-line', x1: px(t), x2: px(t), y1: T, y2: H - B }));
      root.append(svg('text', { x: px(t), y: H - B + 14, 'text-anchor': 'middle' }, fmt(t)));
    }
    for (const t of yt.ticks) {
      root.append(svg('line', { class: 'grid-line', x1: L, x2: W - R, y1: py(t), y2: py(t) }));
      root.append(svg('text', { x: L - 5, y: py(t) + 4, 'text-anchor': 'end' }, fmt(t)));
    }
  }
  root.append(svg('line', { class: 'axis', x1: L, x2: W - R, y1: H - B, y2: H - B }));
  root.append(svg('line', { class: 'axis', x1: L, x2: L, y1: T, y2: H - B }));
  root.append(svg('text', { x: (L + W - R) / 2, y: H - 4, 'text-anchor': 'middle' }, xName));
  root.append(svg('text', { x: 12, y: (T + H - B) / 2, 'text-anchor': 'middle',
                            transform: `rotate(-90 12 ${(T + H - B) / 2})` }, yName));
  for (const [x, y] of points)
    root.append(svg('circle', { class: 'dot', cx: px(x).toFixed(1), cy: py(y).toFixed(1), r: 2.2 }));
  plot.replaceChildren(root);
  $('plot-title').textContent = yName + ' against ' + xName + ' (' + points.length +
    (table.rows.length >= 20000 ? ' first' : '') + ' rows)';
}

update();
