// The tune page: every change of a control is sent to the server, which
// reduces the spectrum with the library; the figures are drawn from the
// values it returns (the tables' own numbers) and nothing is computed here
// but the axes. While a reduction is on its way, further changes wait and
// only the latest is sent when it returns.
"use strict";

const token = document.body.dataset.token;
const NAMES = ["X1", "X2", "XX1", "XX2", "FLAT", "KPOWER", "S"];
// A raw file's preparation: E0 and the pre- and post-edge ranges (eV
// relative to E0), as chiextract-prep's --e0, --pre and --post take them.
const PREP = ["E0", "PRE1", "PRE2", "POST1", "POST2"];
const PING_MS = 5000;  // the server stops some time after the last request

// What the page holds; window.tune lets a test read the data behind the
// figures (good) and wait for a redraw (whenDrawn).
const state = {
  items: [], index: -1, item: null,
  seq: 0, answered: 0, drawn: 0, inflight: false, pending: false,
  good: null, last: null, waiters: [],
};
window.tune = state;

const $ = (id) => document.getElementById(id);

// The shortest text that reads back as the same 32-bit float: the server's
// values are floats, and a double's digits beyond them mean nothing.
function floatText(v) {
  const f = Math.fround(v);
  for (let p = 1; p < 10; ++p) {
    const t = f.toPrecision(p);
    if (Math.fround(Number(t)) === f) return String(Number(t));
  }
  return String(f);
}

async function api(route, body) {
  const res = await fetch(route, {
    method: body === undefined ? "GET" : "POST",
    headers: { "X-Tune-Token": token, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return res.json();
}

// ---- the controls -------------------------------------------------------

// Each control: a label, a slider and a text field; the limits' sliders
// get their range from the spectrum (setRanges), E0 and the edge ranges
// only for a raw file.
const CONTROLS = [
  { name: "E0", unit: "eV", hidden: true },
  { name: "PRE1", unit: "eV", title: "pre-edge range from, eV relative to E0", hidden: true },
  { name: "PRE2", unit: "eV", title: "pre-edge range to, eV relative to E0", hidden: true },
  { name: "POST1", unit: "eV", title: "post-edge range from, eV relative to E0", hidden: true },
  { name: "POST2", unit: "eV", title: "post-edge range to, eV relative to E0", hidden: true },
  { name: "X1", unit: "" }, { name: "X2", unit: "" }, { name: "XX1", unit: "" }, { name: "XX2", unit: "" },
  { name: "FLAT", range: [0, 1, 0.01] },
  { name: "KPOWER", range: [0, 3, 1], numeric: true },
  { name: "S", unit: "log scale", range: [-6, 1, 0.01] },
];

function buildControls() {
  const rows = $("control-rows");
  for (const c of CONTROLS) {
    const row = document.createElement("div");
    row.className = "control";
    row.dataset.name = c.name;
    row.hidden = !!c.hidden;
    const label = document.createElement("label");
    label.htmlFor = c.name + "-text";
    label.textContent = c.name + " ";
    if (c.title) label.title = c.title;
    if (c.unit !== undefined) {
      const unit = document.createElement("span");
      unit.className = "unit";
      unit.textContent = c.unit;
      label.appendChild(unit);
    }
    const s = document.createElement("input");
    s.type = "range";
    s.id = c.name + "-range";
    s.setAttribute("aria-label", c.name + " slider");
    if (c.range) [s.min, s.max, s.step] = c.range;
    const t = document.createElement("input");
    t.type = "text";
    t.id = c.name + "-text";
    t.inputMode = c.numeric ? "numeric" : "decimal";
    t.spellcheck = false;
    row.append(label, s, t);
    rows.appendChild(row);
  }
}

function text(name) { return $(name + "-text"); }
function slider(name) { return $(name + "-range"); }

function controls() {
  const values = {};
  for (const n of NAMES) values[n] = text(n).value.trim();
  const body = { path: state.item.path, values };
  if (state.item.e0 !== undefined) {
    body.e0 = text("E0").value.trim();
    body.pre = [text("PRE1").value.trim(), text("PRE2").value.trim()];
    body.post = [text("POST1").value.trim(), text("POST2").value.trim()];
  }
  return body;
}

function setSlider(name, value) {
  const v = Number(value);
  if (!Number.isFinite(v)) return;
  slider(name).value = name === "S" ? (v > 0 ? Math.log10(v) : slider(name).min) : v;
}

function setRanges(open) {
  const energy = open.scale === "eV";
  const top = energy ? Math.max(100, Math.ceil(open.xmax)) : 20;
  for (const n of ["X1", "X2", "XX1", "XX2"]) {
    const s = slider(n);
    s.min = 0; s.max = top; s.step = energy ? 1 : 0.0625;
    document.querySelector(`.control[data-name=${n}] .unit`).textContent = energy ? "eV" : "1/\u00c5";
  }
  for (const n of PREP) document.querySelector(`.control[data-name=${n}]`).hidden = open.e0 === undefined;
  if (open.e0 !== undefined) {
    const s = slider("E0");
    const v = Number(open.e0);
    s.min = (v - 50).toFixed(1); s.max = (v + 50).toFixed(1); s.step = 0.1;
    text("E0").value = open.e0;
    setSlider("E0", open.e0);
    // The pre-edge range below E0, the post-edge range above it, within the data.
    const ranges = { PRE1: [open.xmin, 0, open.pre[0]], PRE2: [open.xmin, 0, open.pre[1]],
                     POST1: [0, open.xmax, open.post[0]], POST2: [0, open.xmax, open.post[1]] };
    for (const [n, [lo, hi, value]] of Object.entries(ranges)) {
      const r = slider(n);
      r.min = Math.ceil(lo); r.max = Math.floor(hi); r.step = 1;
      text(n).value = value;
      setSlider(n, value);
    }
  }
}

function showValues(values) {
  for (const n of NAMES) {
    text(n).value = values[n];
    setSlider(n, values[n]);
  }
  const searching = !(Number(values.S) > 0);
  $("search").checked = searching;
  slider("S").disabled = searching;
}

function changed() {
  for (const n of NAMES.concat(PREP)) text(n).classList.remove("refused");
  schedule();
}

function wire() {
  for (const n of NAMES.concat(PREP)) {
    slider(n).addEventListener("input", () => {
      const v = Number(slider(n).value);
      text(n).value = n === "S" ? String(Number((10 ** v).toPrecision(3))) : slider(n).value;
      changed();
    });
    text(n).addEventListener("input", () => {
      setSlider(n, text(n).value);
      if (n === "S") {
        // S > 0 fixes the smoothing, 0 or below searches it, as in PARFILE
        $("search").checked = !(Number(text(n).value) > 0);
        slider("S").disabled = $("search").checked;
      }
      changed();
    });
  }
  $("search").addEventListener("change", () => {
    const on = $("search").checked;
    slider("S").disabled = on;
    if (on) text("S").value = "0";
    else text("S").value = state.good ? floatText(state.good.S) : "0.1";
    setSlider("S", text("S").value);
    changed();
  });
  $("controls").addEventListener("submit", (e) => e.preventDefault());
  $("save").addEventListener("click", save);
  $("items").addEventListener("change", () => open(Number($("items").value)));
  $("previous").addEventListener("click", () => walk(-1, false));
  $("next").addEventListener("click", () => walk(1, false));
  $("next-flagged").addEventListener("click", () => walk(1, true));
}

// ---- requests -----------------------------------------------------------

// Sends the controls unless a reduction is on its way; then only the
// latest values are sent when it returns.
function schedule() {
  state.seq += 1;
  if (state.inflight) { state.pending = true; return; }
  send();
}

async function send() {
  const seq = state.seq;
  state.inflight = true;
  state.pending = false;
  let answer;
  try {
    answer = await api("/api/reduce", controls());
  } catch (e) {
    answer = { ok: false, message: "the server does not answer: " + e.message };
  }
  state.inflight = false;
  show(answer, seq);
  if (state.pending) send();
}

// Resolves once the answer to request `seq` (or a later one) is shown.
state.whenDrawn = function (seq) {
  if (state.answered >= seq) return Promise.resolve();
  return new Promise((resolve) => state.waiters.push({ seq, resolve }));
};

function show(answer, seq) {
  state.last = answer;
  if (answer.ok) {
    state.good = answer;
    $("refusal").textContent = "";
    // An answer to an earlier value may have marked a control refused.
    for (const n of NAMES.concat(PREP)) text(n).classList.remove("refused");
    $("figures").classList.remove("stale");
    $("measures").textContent = answer.measures;
    $("fits").textContent = answer.searched
      ? `${answer.fits} fits of the search, S = ${floatText(answer.S)}`
      : `one fit, S = ${floatText(answer.S)}`;
    $("warnings").textContent = answer.warnings.join("\n");
    $("parfile").textContent = "PARFILE: " + parfileLine();
    draw(answer);
    state.drawn = seq;
  } else {
    // The last good figures stay, dimmed, under the program's message.
    $("refusal").textContent = answer.message;
    $("warnings").textContent = (answer.warnings || []).join("\n");
    $("figures").classList.add("stale");
    markRefused(answer.message);
  }
  state.answered = seq;
  state.waiters = state.waiters.filter((w) => (w.seq <= seq ? (w.resolve(), false) : true));
}

function markRefused(message) {
  for (const n of NAMES.concat(PREP))
    if (message.startsWith(n + ":") || message.includes(" " + n + " ")) text(n).classList.add("refused");
  // The preparation names a range by its option: "Error: --pre -30 -40: ..."
  for (const [option, names] of [["--pre ", ["PRE1", "PRE2"]], ["--post ", ["POST1", "POST2"]]])
    if (message.includes(option)) for (const n of names) text(n).classList.add("refused");
}

function parfileLine() {
  const v = controls().values;
  return `'${state.item.fname.replaceAll("'", "''")}' ` + NAMES.map((n) => v[n]).join(" ");
}

async function save() {
  const answer = await api("/api/save", controls());
  const out = $("saved");
  out.classList.toggle("refused", !answer.ok);
  out.textContent = answer.ok
    ? (answer.list ? `saved into ${answer.list}` : `saved into ${answer.folder}`)
    : answer.message;
  state.savedAnswer = answer;
}

// ---- the spectra --------------------------------------------------------

function flagged(item) { return item.status === "refused" || (item.flags || "") !== ""; }

function listItems() {
  const select = $("items");
  select.textContent = "";
  state.items.forEach((item, i) => {
    const o = document.createElement("option");
    o.value = i;
    const mark = item.status === "refused" ? " [refused]" : item.flags ? ` [${item.flags}]` : "";
    o.textContent = item.path + mark;
    select.appendChild(o);
  });
  $("walk").hidden = state.items.length < 2;
}

function walk(step, onlyFlagged) {
  const n = state.items.length;
  for (let k = 1; k <= n; ++k) {
    const i = (state.index + step * k + n) % n;
    if (!onlyFlagged || flagged(state.items[i])) { open(i); return; }
  }
}

async function open(index) {
  state.index = index;
  $("items").value = index;
  const item = state.items[index];
  const answer = await api("/api/open", { path: item.path });
  $("saved").textContent = "";
  if (!answer.ok) {
    state.item = null;
    $("refusal").textContent = answer.message;
    $("figures").classList.add("stale");
    return;
  }
  state.item = answer;
  $("title").textContent = answer.title;
  $("program").textContent = `${answer.program} on ${answer.path}`;
  setRanges(answer);
  showValues(answer.values);
  state.seq += 1;
  show(answer.reduction, state.seq);
}

// ---- the figures --------------------------------------------------------

const COLORS = { data: "#222", fit: "#d55e00", window: "#0072b2", mark: "#009e73", grey: "#999" };

function niceStep(span, count) {
  const raw = span / count;
  const mag = 10 ** Math.floor(Math.log10(raw));
  for (const m of [1, 2, 2.5, 5, 10]) if (m * mag >= raw) return m * mag;
  return 10 * mag;
}

function extent(arrays, lo, hi) {
  let a = Infinity, b = -Infinity;
  for (const arr of arrays)
    for (const v of arr) if (v !== null && Number.isFinite(v)) { a = Math.min(a, v); b = Math.max(b, v); }
  if (lo !== undefined) a = Math.min(a, lo);
  if (hi !== undefined) b = Math.max(b, hi);
  if (!(a < b)) { a = Number.isFinite(a) ? a - 1 : 0; b = a + 2; }
  const room = 0.05 * (b - a);
  return [a - room, b + room];
}

// One panel: lines, vertical marks, horizontal segments and points on
// linear axes, with a title and a legend.
function plot(canvas, fig) {
  const dpr = window.devicePixelRatio || 1;
  const w = canvas.clientWidth, h = canvas.clientHeight;
  canvas.width = Math.round(w * dpr);
  canvas.height = Math.round(h * dpr);
  const g = canvas.getContext("2d");
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
  g.clearRect(0, 0, w, h);
  const L = 58, R = 12, T = 24, B = 36;
  const [x0, x1] = fig.x, [y0, y1] = fig.y;
  const px = (x) => L + ((x - x0) / (x1 - x0)) * (w - L - R);
  const py = (y) => T + ((y1 - y) / (y1 - y0)) * (h - T - B);
  g.font = "12px DejaVu Sans, sans-serif";
  g.strokeStyle = "#bbb"; g.fillStyle = "#444"; g.lineWidth = 1;
  g.strokeRect(L, T, w - L - R, h - T - B);
  const xs = niceStep(x1 - x0, 8), ys = niceStep(y1 - y0, 6);
  g.textAlign = "center"; g.textBaseline = "top";
  for (let t = Math.ceil(x0 / xs) * xs; t <= x1 + 1e-9; t += xs) {
    g.fillText(+t.toPrecision(6), px(t), h - B + 4);
    g.beginPath(); g.moveTo(px(t), h - B); g.lineTo(px(t), h - B - 4); g.stroke();
  }
  g.textAlign = "right"; g.textBaseline = "middle";
  for (let t = Math.ceil(y0 / ys) * ys; t <= y1 + 1e-9; t += ys) {
    g.fillText(+t.toPrecision(6), L - 5, py(t));
    g.beginPath(); g.moveTo(L, py(t)); g.lineTo(L + 4, py(t)); g.stroke();
  }
  g.textAlign = "center"; g.textBaseline = "bottom";
  g.fillText(fig.xlabel, L + (w - L - R) / 2, h - 2);
  g.textAlign = "left"; g.textBaseline = "top";
  g.font = "bold 12px DejaVu Sans, sans-serif";
  g.fillText(fig.title, L, 5);
  g.save();
  g.beginPath(); g.rect(L, T, w - L - R, h - T - B); g.clip();
  for (const m of fig.vlines || []) {
    g.strokeStyle = m.color; g.setLineDash([5, 4]); g.lineWidth = 1;
    g.beginPath(); g.moveTo(px(m.x), T); g.lineTo(px(m.x), h - B); g.stroke();
  }
  g.setLineDash([]);
  for (const line of fig.lines) {
    g.strokeStyle = line.color; g.lineWidth = line.width || 1.5;
    g.setLineDash(line.dash || []);
    g.beginPath();
    let down = false;
    for (let i = 0; i < line.x.length; ++i) {
      const y = line.y[i];
      if (y === null || !Number.isFinite(y)) { down = false; continue; }
      if (down) g.lineTo(px(line.x[i]), py(y)); else g.moveTo(px(line.x[i]), py(y));
      down = true;
    }
    g.stroke();
  }
  g.setLineDash([]);
  for (const s of fig.segments || []) {
    g.strokeStyle = s.color; g.lineWidth = 3;
    g.beginPath(); g.moveTo(px(s.x0), py(s.y)); g.lineTo(px(s.x1), py(s.y)); g.stroke();
    g.fillStyle = s.color; g.textAlign = "center"; g.textBaseline = "bottom";
    g.fillText(s.label, px((s.x0 + s.x1) / 2), py(s.y) - 3);
  }
  for (const p of fig.points || []) {
    g.strokeStyle = p.color; g.fillStyle = p.color; g.lineWidth = 1.5;
    g.beginPath(); g.arc(px(p.x), py(p.y), 3.5, 0, 2 * Math.PI);
    if (p.filled) g.fill(); else g.stroke();
  }
  g.restore();
  // the legend: the title's row, right-aligned, the entries side by side
  g.font = "12px DejaVu Sans, sans-serif"; g.textAlign = "right"; g.textBaseline = "top";
  let lx = w - R;
  for (const item of (fig.legend || []).slice().reverse()) {
    g.fillStyle = item.color; g.fillText(item.text, lx, 6);
    lx -= g.measureText(item.text).width + 14;
  }
  canvas.figure = fig;  // the values drawn, for a test to read
}

function kAxis(d) {
  const a = d.absorption, wt = d.weighted;
  return [0, Math.max(a.range[1], wt.corners[3], wt.k.length ? wt.k[wt.k.length - 1] : 0) * 1.05];
}

function draw(d) {
  const kx = kAxis(d);
  const a = d.absorption;
  const inK = (k, y) => y.filter((_, i) => k[i] <= kx[1]);
  plot($("absorption"), {
    title: "absorption and background", xlabel: "k (1/\u00c5)", x: kx,
    y: extent([inK(a.k, a.mu), a.background]),
    lines: [
      { x: a.k, y: a.mu, color: COLORS.data, width: 1.2 },
      { x: a.bk, y: a.background, color: COLORS.fit, width: 2 },
    ],
    vlines: [{ x: a.range[0], color: COLORS.mark }, { x: a.range[1], color: COLORS.mark }],
    legend: [{ text: "\u03bc", color: COLORS.data }, { text: "background", color: COLORS.fit },
             { text: `range ${a.range[0].toFixed(3)}\u2013${a.range[1].toFixed(3)} 1/\u00c5`, color: COLORS.mark }],
  });
  const wt = d.weighted;
  const big = Math.max(1e-30, ...wt.chikw.map(Math.abs));
  const SUP = { "-": "\u207b", 0: "\u2070", 1: "\u00b9", 2: "\u00b2", 3: "\u00b3", 4: "\u2074", 5: "\u2075", 6: "\u2076", 7: "\u2077", 8: "\u2078", 9: "\u2079" };
  const power = wt.kpower === 1 ? "k\u00b7" : wt.kpower === 0 ? "" : "k" + [...String(wt.kpower)].map((c) => SUP[c]).join("") + "\u00b7";
  plot($("weighted"), {
    title: `${power}\u03c7(k) \u00d7 window`, xlabel: "k (1/\u00c5)", x: kx, y: [-1.1 * big, 1.1 * big],
    lines: [
      { x: wt.window_k, y: wt.window.map((v) => v * big), color: COLORS.window, width: 1.2, dash: [6, 3] },
      { x: wt.k, y: wt.chikw, color: COLORS.data, width: 1.4 },
    ],
    // past the analysis range the transform takes chi as 0: the window runs on over zeros
    vlines: wt.zeros_from === undefined ? [] : [{ x: wt.zeros_from, color: COLORS.fit }],
    legend: [{ text: `window ${wt.corners.map((c) => c.toFixed(3)).join(", ")} 1/\u00c5`, color: COLORS.window }]
      .concat(wt.zeros_from === undefined ? [] : [{ text: "end of the analysis range (0 beyond)", color: COLORS.fit }]),
  });
  const t = d.transform;
  const segments = [], points = [], legend = [];
  if (t.HR) {
    segments.push({ x0: t.HR.from, x1: t.HR.to, y: t.HR.value, color: COLORS.mark, label: "HR" });
    segments.push({ x0: t.HN.from, x1: t.HN.to, y: t.HN.value, color: COLORS.mark, label: "HN" });
    points.push({ x: t.HM.at, y: t.HM.value, color: COLORS.fit, filled: true });
    legend.push({ text: `HM at ${t.HM.at.toFixed(2)} \u00c5`, color: COLORS.fit });
  }
  plot($("transform"), {
    title: "|FT|(R)", xlabel: "R (\u00c5)", x: [0, 10],
    y: extent([t.mod, t.re, t.HR ? [t.HR.value, t.HM.value, t.HN.value] : []]),
    lines: [{ x: t.r, y: t.re, color: COLORS.grey, width: 1 }, { x: t.r, y: t.mod, color: COLORS.data, width: 1.6 }],
    segments, points, legend,
  });
  const p = d.passes;
  const searched = d.searched;
  $("search-s").hidden = !searched;
  $("search-b").hidden = !searched;
  if (searched) {
    const n = p.S.length, fit = p.S.map((_, i) => i + 1);
    const pts = (ys, color) => ys.map((y, i) => ({ x: i + 1, y, color, filled: p.transformed[i] }));
    plot($("search-s"), {
      title: "S per fit (filled: transformed)", xlabel: "fit", x: [0.5, n + 0.5], y: extent([p.S], 0),
      lines: [{ x: fit, y: p.S, color: COLORS.window, width: 1 }], points: pts(p.S, COLORS.window),
    });
    plot($("search-b"), {
      title: "B and 0.02*D per fit", xlabel: "fit", x: [0.5, n + 0.5], y: extent([p.B, p.DLIM], 0),
      lines: [{ x: fit, y: p.B, color: COLORS.data, width: 1 },
              { x: fit, y: p.DLIM, color: COLORS.fit, width: 1.5, dash: [5, 3] }],
      points: pts(p.B, COLORS.data),
      legend: [{ text: "B", color: COLORS.data }, { text: "0.02*D", color: COLORS.fit }],
    });
  }
}

// ---- start --------------------------------------------------------------

async function start() {
  buildControls();
  wire();
  const list = await api("/api/items");
  state.items = list.items;
  listItems();
  setInterval(() => { api("/api/ping", {}).catch(() => {}); }, PING_MS);
  if (state.items.length) await open(0);
  state.ready = true;
}

start();
