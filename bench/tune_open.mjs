// The time the tune page takes to show the first spectrum of a results
// file, for results files of several lengths of two kinds: a list of the
// bundled examples over and over, and an HDF5 series of the Ni foil scan
// (bench/make_series.py, 1000 points a spectrum), each run by
// chiextract-batch into OUT.h5. It times the start of chiextract-tune to
// the first spectrum drawn in headless Chromium, and the two requests of
// that time (the list of the spectra, the first spectrum's opening) as the
// page's clock sees them. Each file is opened ROUNDS times, each time in a
// fresh server; it prints the median and the extremes, and judges nothing.
// Run by bench/tune_bench.sh, which sets the programs' paths (PYTHON: an
// interpreter with h5py and numpy).
import fs from "node:fs";
import path from "node:path";

import { bin, examples, openBrowser, run, startServer, stopServer, tempDir } from "../tests/tune/support.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const PYTHON = process.env.PYTHON || "/usr/bin/python3";

const LENGTHS = (process.env.LENGTHS || "300 1000 3000 10000").split(/\s+/).filter(Boolean).map(Number);
const ROUNDS = Number(process.env.OPEN_ROUNDS || 3);

// A list of `n` rows, the bundled examples in turn, each with its PARFILE's values.
function writeList(file, n) {
  const found = fs.readdirSync(examples).filter((d) => fs.existsSync(path.join(examples, d, "PARFILE"))).sort();
  const rows = ["spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S"];
  for (let i = 0; i < n; ++i) {
    const dir = path.join(examples, found[i % found.length]);
    const words = fs.readFileSync(path.join(dir, "PARFILE"), "utf8").trim().split(/\s+/);
    rows.push([path.join(dir, words[0].replace(/'/g, "")), ...words.slice(1, 8)].join(","));
  }
  fs.writeFileSync(file, rows.join("\n") + "\n");
}

function median(v) {
  const s = [...v].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// One opening: the server started on out.h5, the page loaded until its
// first spectrum is drawn.
async function openOnce(browser, dir) {
  const t0 = performance.now();
  const server = await startServer(["out.h5"], dir);
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    const real = window.fetch;
    window.benchTimes = {};
    window.fetch = async (route, init) => {
      const t = performance.now();
      const answer = await real(route, init);
      await answer.clone().text();
      window.benchTimes[String(route).split("?")[0]] = performance.now() - t;
      return answer;
    };
  });
  await page.goto(server.address);
  await page.waitForFunction(() => window.tune && window.tune.ready, { timeout: 600000, polling: 20 });
  const shown = performance.now() - t0;
  const times = await page.evaluate(() => window.benchTimes);
  const ok = await page.evaluate(() => window.tune.item !== null);
  await page.close();
  await stopServer(server);
  if (!ok) throw new Error("the first spectrum was not shown");
  return { shown, items: times["/api/items"], open: times["/api/open"] };
}

// The results file of `n` spectra of one kind, made in `dir`.
function makeResults(kind, dir, n) {
  let made;
  if (kind === "list") {
    writeList(path.join(dir, "list.csv"), n);
    made = run(bin.batch, ["--quiet", "--no-report", "--list", "list.csv", "--results", "out.h5"], dir);
  } else {
    const series = run(PYTHON, [path.join(here, "make_series.py"), "series.h5", String(n), "1000"], dir);
    if (series.status !== 0) throw new Error(`make_series.py: ${series.stderr}`);
    made = run(bin.batch, ["--quiet", "--no-report", "series.h5", "--trans", "data/I0", "data/I1",
                           "--results", "out.h5"], dir);
  }
  if (made.status !== 0) throw new Error(`chiextract-batch: ${made.stderr}`);
}

const work = tempDir("open-bench");
try {
  const browser = await openBrowser();
  console.log(`tune page: the first spectrum of a results file shown, ms (median of ${ROUNDS}, [min max])`);
  console.log("kind    spectra      shown                 /api/items     /api/open");
  for (const kind of ["list", "hdf5"]) {
    for (const n of LENGTHS) {
      const dir = path.join(work, `${kind}-${n}`);
      fs.mkdirSync(dir);
      makeResults(kind, dir, n);
      const runs = [];
      for (let r = 0; r < ROUNDS; ++r) runs.push(await openOnce(browser, dir));
      const f = (v) => v.toFixed(1);
      const shown = runs.map((x) => x.shown);
      console.log(`${kind.padEnd(5)} ${String(n).padStart(7)} ${f(median(shown)).padStart(10)} ` +
                  `[${f(Math.min(...shown))} ${f(Math.max(...shown))}]`.padEnd(20) +
                  `${f(median(runs.map((x) => x.items))).padStart(9)} ${f(median(runs.map((x) => x.open))).padStart(13)}`);
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }
  await browser.close();
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
