// The time from a control's change to the finished redraw of the tune page
// in headless Chromium: the slider's input event, the request, the
// reduction on the server, the answer and the drawing of every figure, as
// the page's own clock (performance.now) sees it. For a fixed S and for the
// search, on the bundled FeO example; ROUNDS changes each, after WARMUP.
// It prints the median, the 95th percentile and the extremes, and judges
// nothing. Run by bench/tune_bench.sh, which sets the programs' paths.
import fs from "node:fs";
import path from "node:path";

import { copyFolder, examples, openBrowser, openPage, startServer, stopServer, tempDir } from "../tests/tune/support.mjs";

const ROUNDS = Number(process.env.ROUNDS || 300);
const WARMUP = 20;

function quantile(sorted, q) {
  const at = (sorted.length - 1) * q;
  const lo = Math.floor(at), hi = Math.ceil(at);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - lo);
}

// One change at a time: the slider moved between two positions, each
// change waited for until its figures are drawn.
async function measure(page, name, values) {
  return page.evaluate(async (n, vs, rounds, warmup) => {
    const s = document.getElementById(n + "-range");
    const times = [];
    for (let i = 0; i < rounds + warmup; ++i) {
      const t0 = performance.now();
      s.value = vs[i % vs.length];
      s.dispatchEvent(new Event("input", { bubbles: true }));
      await window.tune.whenDrawn(window.tune.seq);
      if (i >= warmup) times.push(performance.now() - t0);
      if (!window.tune.last.ok) throw new Error(window.tune.last.message);
    }
    return times;
  }, name, values, ROUNDS, WARMUP);
}

const work = tempDir("bench");
try {
  copyFolder(path.join(examples, "feo"), path.join(work, "feo"));
  const server = await startServer(["feo"], work);
  const browser = await openBrowser();
  const page = await openPage(browser, server);
  console.log(`tune redraw, ${ROUNDS} changes of XX1 (50 <-> 60 eV) on the FeO example, ms`);
  console.log("case            fits  median     p95     min     max");
  for (const [label, S] of [["fixed S=0.3", "0.3"], ["search", "0"]]) {
    await page.evaluate((s) => {
      const t = document.getElementById("S-text");
      t.value = s;
      t.dispatchEvent(new Event("input", { bubbles: true }));
    }, S);
    await page.evaluate(() => window.tune.whenDrawn(window.tune.seq));
    const times = (await measure(page, "XX1", ["50", "60"])).sort((a, b) => a - b);
    const fits = await page.evaluate(() => window.tune.good.fits);
    const f = (v) => v.toFixed(2).padStart(7);
    console.log(`${label.padEnd(14)} ${String(fits).padStart(5)} ${f(quantile(times, 0.5))} ${f(quantile(times, 0.95))} ${f(times[0])} ${f(times[times.length - 1])}`);
  }
  await browser.close();
  await stopServer(server);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
