// The tune page driven in headless Chromium, against the programs: what it
// shows and saves must be what chiextract writes for the same PARFILE.
import assert from "node:assert/strict";
import fs from "node:fs";
import { spawnSync } from "node:child_process";
import http from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
  TABLES, bin, copyFolder, examples, firstDifference, lastMeasures, openBrowser, openPage,
  pasteValue, rawDir, readTable, run, setSlider, startServer, stopServer, tempDir, typeValue,
} from "./support.mjs";

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser.close(); });

// The figures' data against the tables of a run folder, at the tables' 7 digits.
function assertFiguresAreTables(data, folder) {
  const ft = readTable(path.join(folder, "FT.DAT"));
  const bgr = readTable(path.join(folder, "BGR.DAT"));
  const chikn = readTable(path.join(folder, "CHIKN.DAT"));
  const cases = [
    ["FT.DAT R", ft.columns[0], data.transform.r],
    ["FT.DAT real part", ft.columns[1], data.transform.re],
    ["FT.DAT modulus", ft.columns[3], data.transform.mod],
    ["BGR.DAT k", bgr.columns[0], data.absorption.bk],
    ["BGR.DAT background", bgr.columns[1], data.absorption.background],
    // the weighted curve's first rows; it runs on to the window's end (below)
    ["CHIKN.DAT k", chikn.columns[0], data.weighted.k.slice(0, data.weighted.rows)],
    ["CHIKN.DAT k^n chi x window", chikn.columns[1], data.weighted.chikw.slice(0, data.weighted.rows)],
  ];
  for (const [what, table, values] of cases)
    assert.equal(firstDifference(table, values), -1, `${what}: first differing row`);
  assert.equal(data.measures, lastMeasures(path.join(folder, "HISTORY.DAT")));
  assertWeightedIsTheTransformsInput(data);
}

// The weighted curve the page draws is the transform's whole input, as the
// run figure's is: its sum with exp(2ikR), scaled by sqrt(pi)/16, gives
// FT.DAT's modulus, which CHIKN.DAT's rows alone do not when the window
// runs past them; and it reaches the window's end.
function assertWeightedIsTheTransformsInput(data) {
  const { k, chikw, corners } = data.weighted;
  assert.ok(Math.abs(k[k.length - 1] - corners[3]) <= 0.0625, `the curve ends at ${k[k.length - 1]}, the window at ${corners[3]}`);
  let largest = 0, worst = 0;
  data.transform.r.forEach((r, j) => {
    let re = 0, im = 0;
    for (let i = 0; i < k.length; ++i) {
      re += chikw[i] * Math.cos(2 * k[i] * r);
      im += chikw[i] * Math.sin(2 * k[i] * r);
    }
    const mod = Math.hypot(re, im) * Math.sqrt(3.14159) / 16;
    largest = Math.max(largest, data.transform.mod[j]);
    worst = Math.max(worst, Math.abs(mod - data.transform.mod[j]));
  });
  assert.ok(worst < 1e-3 * largest, `the curve's transform misses FT.DAT's modulus by ${worst} of ${largest}`);
}

// chiextract run in a copy of `folder` with this PARFILE text.
function programRun(folder, parfile, tag) {
  const dir = copyFolder(folder, tempDir(tag));
  for (const f of TABLES.concat(["console.txt"])) fs.rmSync(path.join(dir, f), { force: true });
  fs.writeFileSync(path.join(dir, "PARFILE"), parfile);
  return { dir, ...run(bin.chiextract, [], dir) };
}

describe("a prepared spectrum", () => {
  let server, page, work;
  before(async () => {
    work = tempDir("feo");
    copyFolder(path.join(examples, "feo"), path.join(work, "feo"));
    server = await startServer(["feo"], work);
    page = await openPage(browser, server);
  });
  after(async () => { await page.close(); assert.equal(await stopServer(server), 0); });

  test("opens with the figures of the folder's own PARFILE", async () => {
    const data = await page.evaluate(() => window.tune.good);
    const program = programRun(path.join(work, "feo"), fs.readFileSync(path.join(work, "feo", "PARFILE")), "feo-own");
    assert.equal(program.status, 0);
    assertFiguresAreTables(data, program.dir);
    assert.equal(await page.$eval("#measures", (e) => e.textContent), data.measures);
    // the curve drawn past CHIKN.DAT's last row, on to the window's end
    const beyond = await page.evaluate(() => {
      const c = document.getElementById("weighted"), fig = c.figure, wt = window.tune.good.weighted;
      const dpr = window.devicePixelRatio || 1, w = c.clientWidth, L = 58, R = 12;
      const px = (x) => Math.round((L + ((x - fig.x[0]) / (fig.x[1] - fig.x[0])) * (w - L - R)) * dpr);
      const from = px(wt.k[wt.rows - 1] + 0.2), to = px(wt.corners[3] - 0.2);
      const d = c.getContext("2d").getImageData(from, 0, to - from, c.height).data;
      let dark = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0 && d[i] < 80 && d[i + 1] < 80 && d[i + 2] < 80) ++dark;
      return { dark, columns: to - from };
    });
    assert.ok(beyond.columns > 20 && beyond.dark > beyond.columns, JSON.stringify(beyond));
    assert.deepEqual(page.errors, []);
  });

  test("the window's lower limit and the smoothing moved: the program's numbers, then saved byte for byte", async () => {
    await setSlider(page, "XX1", 75);
    await page.click("#search");  // the search off: S as typed
    await typeValue(page, "S", "0.35");
    const shown = await page.evaluate(() => ({
      data: window.tune.good,
      measures: document.getElementById("measures").textContent,
      fits: document.getElementById("fits").textContent,
      parfile: document.getElementById("parfile").textContent,
      drawn: [...document.querySelectorAll("#figures canvas")].filter((c) => !c.hidden).map((c) => {
        // dark pixels drawn on each visible figure
        const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        let dark = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0 && d[i] < 100) ++dark;
        return [c.id, dark];
      }),
    }));
    assert.equal(shown.parfile, "PARFILE: 'feo.dat' 30 850 75 800 0.5 2 0.35");
    assert.equal(shown.fits, "one fit, S = 0.35");
    for (const [id, dark] of shown.drawn) assert.ok(dark > 500, `${id}: ${dark} dark pixels`);
    const program = programRun(path.join(work, "feo"), "'feo.dat' 30 850 75 800 0.5 2 0.35\n", "feo-moved");
    assert.equal(program.status, 0);
    assertFiguresAreTables(shown.data, program.dir);
    assert.equal(shown.measures, lastMeasures(path.join(program.dir, "HISTORY.DAT")));

    await page.screenshot({ path: path.join(process.env.SCREENSHOT_DIR || work, "tune-page.png") });

    await page.click("#save");
    await page.waitForFunction(() => window.tune.savedAnswer !== undefined);
    assert.equal((await page.evaluate(() => window.tune.savedAnswer)).ok, true);
    const saved = path.join(work, "feo");
    // The saved PARFILE run by chiextract gives the saved files again, byte for byte.
    const again = programRun(saved, fs.readFileSync(path.join(saved, "PARFILE")), "feo-again");
    assert.equal(again.status, 0);
    for (const f of TABLES)
      assert.ok(fs.readFileSync(path.join(saved, f)).equals(fs.readFileSync(path.join(again.dir, f))), f);
    assert.equal(fs.readFileSync(path.join(saved, "console.txt"), "utf8"), again.stdout);
    // ... and it is the PARFILE shown.
    for (const f of TABLES)
      assert.ok(fs.readFileSync(path.join(saved, f)).equals(fs.readFileSync(path.join(program.dir, f))), f);
  });

  test("an impossible value shows the program's refusal and keeps the last good figures", async () => {
    await setSlider(page, "XX1", 60);
    const good = await page.evaluate(() => JSON.stringify(window.tune.good));
    const cases = [
      // control, text, the PARFILE the program is given
      ["X1", "900", "'feo.dat' 900 850 60 800 0.5 2 0.35\n"],
      ["FLAT", "3", "'feo.dat' 30 850 60 800 3 2 0.35\n"],
      ["KPOWER", "2.5", "'feo.dat' 30 850 60 800 0.5 2.5 0.35\n"],
    ];
    for (const [name, value, parfile] of cases) {
      const before = await page.$eval(`#${name}-text`, (e) => e.value);
      await pasteValue(page, name, value);
      const program = programRun(path.join(work, "feo"), parfile, "feo-refused");
      assert.equal(program.status, 1, `${name} ${value}`);
      const shown = await page.evaluate(() => ({
        refusal: document.getElementById("refusal").textContent,
        stale: document.getElementById("figures").classList.contains("stale"),
        good: JSON.stringify(window.tune.good),
      }));
      assert.ok(shown.refusal.length > 0, `${name} ${value}: no refusal shown`);
      assert.ok(program.stdout.trimEnd().endsWith(shown.refusal),
                `${name} ${value}: the page says "${shown.refusal}", the program "${program.stdout}"`);
      assert.equal(shown.stale, true);
      assert.ok(shown.good === good, `${name} ${value}: the figures changed`);
      await pasteValue(page, name, before);
      assert.equal(await page.$eval("#refusal", (e) => e.textContent), "");
    }
  });
});

// A raw request, with headers node's fetch would not send (Host).
function request(server, { pathName = "/api/items", method = "GET", headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port: server.port, path: pathName, method, headers }, (res) => {
      let text = "";
      res.on("data", (d) => { text += d; });
      res.on("end", () => resolve({ status: res.statusCode, text }));
    });
    req.on("error", reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

describe("the server", () => {
  let server, work;
  before(async () => {
    work = tempDir("server");
    copyFolder(path.join(examples, "feo"), path.join(work, "feo"));
    copyFolder(path.join(examples, "zn_soln"), path.join(work, "zn_soln"));
    server = await startServer(["feo"], work);
  });
  after(async () => { assert.equal(await stopServer(server), 0); });

  test("refuses requests without the token, from another origin or host, or naming another path", async () => {
    const token = { "X-Tune-Token": server.token };
    const json = { ...token, "Content-Type": "application/json" };
    const cases = [
      ["no token", { headers: {} }, 403],
      ["a wrong token", { headers: { "X-Tune-Token": "0".repeat(32) } }, 403],
      ["the page without its token", { pathName: "/", headers: {} }, 403],
      ["a token one character short", { pathName: `/?token=${server.token.slice(1)}` }, 403],
      ["another origin", { headers: { ...token, Origin: "http://example.org" } }, 403],
      ["another port's origin", { headers: { ...token, Origin: `http://127.0.0.1:${server.port + 1}` } }, 403],
      ["another host name", { headers: { ...token, Host: `attacker.example:${server.port}` } }, 403],
      ["a folder beside the one given", { pathName: "/api/open", method: "POST", headers: json,
                                           body: JSON.stringify({ path: "zn_soln" }) }, 403],
      ["a path outside", { pathName: "/api/save", method: "POST", headers: json,
                           body: JSON.stringify({ path: "/etc", values: {} }) }, 403],
      ["the same folder spelled otherwise", { pathName: "/api/open", method: "POST", headers: json,
                                              body: JSON.stringify({ path: "./feo" }) }, 403],
      ["the page with its token", { pathName: `/?token=${server.token}` }, 200],
      ["the list with the token", { headers: token }, 200],
      ["its own origin", { headers: { ...token, Origin: server.origin } }, 200],
    ];
    for (const [what, req, status] of cases) {
      const res = await request(server, req);
      assert.equal(res.status, status, `${what}: ${res.text.slice(0, 200)}`);
    }
    assert.ok(!fs.existsSync(path.join(work, "zn_soln", "HISTORY.DAT")));
  });

  test("answers a browser that accepts brotli uncompressed (compressing cost more than the reduction)", async () => {
    const res = await new Promise((resolve, reject) => {
      const req = http.request({ host: "127.0.0.1", port: server.port, path: "/api/open", method: "POST",
                                 headers: { "X-Tune-Token": server.token, "Content-Type": "application/json",
                                            "Accept-Encoding": "gzip, deflate, br" } }, resolve);
      req.on("error", reject);
      req.end(JSON.stringify({ path: "feo" }));
    });
    res.resume();
    assert.equal(res.statusCode, 200);
    assert.equal(res.headers["content-encoding"], undefined);
  });

  test("stops when no page asks for a while, and on Ctrl-C", async () => {
    const idle = await startServer(["feo"], work, ["--idle", "1"]);
    const code = await new Promise((resolve) => idle.child.once("exit", resolve));
    assert.equal(code, 0);
    assert.match(idle.stderr(), /stopped, no request from the page for 1 s/);
  });
});

describe("a batch", () => {
  let server, page, work;
  before(async () => {
    work = tempDir("batch");
    fs.writeFileSync(path.join(work, "broken.dat"), "'one point only'\n1 2\n");
    const spectra = ["feo", "zn_soln", "mno2", "pt_foil"].map((n) => path.join(examples, n, `${n}.dat`));
    const r = run(bin.batch, ["--quiet", "--no-report", "--no-figures", "-o", "series",
                              path.join(examples, "feo", "PARFILE"), ...spectra, "broken.dat"], work);
    assert.equal(r.status, 1, r.stderr);  // one refused
    server = await startServer(["series"], work);
    page = await openPage(browser, server);
  });
  after(async () => { await page.close(); assert.equal(await stopServer(server), 0); });

  test("lists the refused and flagged spectra first and walks to the next flagged one", async () => {
    const items = await page.evaluate(() => window.tune.items.map((i) => [i.path, i.status, i.flags]));
    assert.deepEqual(items.map((i) => i[0]),
                     ["series/broken", "series/zn_soln", "series/feo", "series/mno2", "series/pt_foil"]);
    assert.equal(items[0][1], "refused");
    assert.notEqual(items[1][2], "");
    // the refused one opens with the program's message and no figures
    assert.match(await page.$eval("#refusal", (e) => e.textContent), /broken\.dat/);
    await page.click("#next-flagged");
    await page.waitForFunction(() => window.tune.item && window.tune.item.path === "series/zn_soln");
    await page.evaluate(() => window.tune.whenDrawn(window.tune.seq));
    assertFiguresAreTables(await page.evaluate(() => window.tune.good), path.join(work, "series", "zn_soln"));
  });

  test("saves the chosen parameters into a list that chiextract-batch runs again", async () => {
    await page.click("#search");
    await typeValue(page, "S", "0.5");
    await setSlider(page, "XX1", 70);
    const data = await page.evaluate(() => window.tune.good);
    await page.click("#save");
    await page.waitForFunction(() => window.tune.savedAnswer !== undefined);
    assert.equal((await page.evaluate(() => window.tune.savedAnswer)).ok, true);
    const list = fs.readFileSync(path.join(work, "series", "tune.csv"), "utf8").split("\n");
    assert.equal(list[0], "spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S");
    assert.ok(list.includes("zn_soln/zn_soln.dat,30,850,70,800,0.5,2,0.5"), list.join("\n"));
    assert.ok(list.includes("feo/feo.dat,30,850,50,800,0.5,2,0"), list.join("\n"));
    const r = run(bin.batch, ["--quiet", "--no-report", "--no-figures", "-o", "again",
                              "--list", path.join("series", "tune.csv")], work);
    assert.equal(r.status, 1, r.stderr);  // the broken spectrum is refused again
    const summary = fs.readFileSync(path.join(work, "again", "summary.csv"), "utf8");
    assert.equal(summary.split("\n").filter((l) => l.includes(",refused,")).length, 1, summary);
    assertFiguresAreTables(data, path.join(work, "again", "zn_soln"));
    // the others run as before
    for (const f of TABLES.slice(1))
      assert.ok(fs.readFileSync(path.join(work, "again", "feo", f)).equals(
        fs.readFileSync(path.join(work, "series", "feo", f))), f);
  });
});

describe("a results file of a list", () => {
  let server, page, work;
  const names = ["feo", "zn_soln", "mno2", "pt_foil"];
  before(async () => {
    work = tempDir("results");
    fs.writeFileSync(path.join(work, "broken.dat"), "'one point only'\n1 2\n");
    const list = names.map((n) => path.join(examples, n, `${n}.dat`)).concat(["broken.dat"]).join("\n") + "\n";
    fs.writeFileSync(path.join(work, "list.txt"), list);
    const parfile = path.join(examples, "feo", "PARFILE");
    let r = run(bin.batch, ["--quiet", "--list", "list.txt", parfile, "--results", "r.h5"], work);
    assert.equal(r.status, 1, r.stderr);  // one refused
    // the same batch into folders, for the tables to compare with
    r = run(bin.batch, ["--quiet", "--no-report", "--no-figures", "-o", "series", "--list", "list.txt", parfile], work);
    assert.equal(r.status, 1, r.stderr);
    server = await startServer(["r.h5"], work);
    page = await openPage(browser, server);
  });
  after(async () => { await page.close(); assert.equal(await stopServer(server), 0); });

  test("lists its spectra flagged first, reduces each again from the list's file and saves a list", async () => {
    const items = await page.evaluate(() => window.tune.items.map((i) => [i.path, i.status, i.flags]));
    assert.deepEqual(items.map((i) => i[0]).sort(), names.concat(["broken"]).map((n) => `r.h5/${n}`).sort());
    const rank = (i) => (i[1] !== "ok" ? 0 : i[2] !== "" ? 1 : 2);
    assert.equal(items[0][0], "r.h5/broken");
    for (let i = 1; i < items.length; ++i) assert.ok(rank(items[i - 1]) <= rank(items[i]), JSON.stringify(items));
    const flagged = items.find((i) => rank(i) === 1);
    assert.ok(flagged, "no flagged spectrum: " + JSON.stringify(items));
    assert.match(await page.$eval("#refusal", (e) => e.textContent), /broken\.dat/);
    await page.click("#next-flagged");
    await page.waitForFunction((p) => window.tune.item && window.tune.item.path === p, {}, flagged[0]);
    await page.evaluate(() => window.tune.whenDrawn(window.tune.seq));
    const name = flagged[0].slice("r.h5/".length);
    assertFiguresAreTables(await page.evaluate(() => window.tune.good), path.join(work, "series", name));

    await pasteValue(page, "XX1", "70");
    await pasteValue(page, "S", "0.5");
    const data = await page.evaluate(() => window.tune.good);
    await page.click("#save");
    await page.waitForFunction(() => window.tune.savedAnswer !== undefined);
    const saved = await page.evaluate(() => window.tune.savedAnswer);
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const list = fs.readFileSync(path.join(work, "r.tune.csv"), "utf8").split("\n");
    assert.equal(list[0], "spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S");
    assert.ok(list.includes(`${path.join(examples, name, name + ".dat")},30,850,70,800,0.5,2,0.5`), list.join("\n"));
    assert.ok(list.includes(`${path.join(work, "broken.dat")},30,850,50,800,0.5,2,0`), list.join("\n"));
    const r = run(bin.batch, ["--quiet", "--no-report", "--no-figures", "-o", "again", "--list", "r.tune.csv"], work);
    assert.equal(r.status, 1, r.stderr);  // the broken spectrum is refused again
    assertFiguresAreTables(data, path.join(work, "again", name));
    for (const other of names.filter((n) => n !== name))
      for (const f of TABLES.slice(1))
        assert.ok(fs.readFileSync(path.join(work, "again", other, f)).equals(
          fs.readFileSync(path.join(work, "series", other, f))), `${other}/${f}`);
  });

  test("a list changed since, or gone, is refused saying so", async () => {
    for (const [change, message] of [
      [() => fs.appendFileSync(path.join(work, "list.txt"), "# one more line\n"), /list\.txt, has changed since \(sha256 [0-9a-f]{64}, recorded [0-9a-f]{64}\)/],
      [() => fs.rmSync(path.join(work, "list.txt")), /the list its spectra came from, list\.txt, is gone/],
    ]) {
      change();
      const again = await startServer(["r.h5"], work);
      const p = await openPage(browser, again);
      try {
        assert.match(await p.$eval("#refusal", (e) => e.textContent), message);
      } finally {
        await p.close();
        assert.equal(await stopServer(again), 0);
      }
    }
  });
});

describe("a results file of an HDF5 series", () => {
  let work;
  const fixtures = path.join(path.dirname(new URL(import.meta.url).pathname), "..", "readers", "hdf5");
  // Debian's Python, with the h5py .ci/run installs: makes the series, or reads OUT.h5 as JSON.
  const python = (code) => {
    const r = spawnSync(process.env.PYTHON || "/usr/bin/python3", ["-c", `import sys, json; sys.path.insert(0, ${JSON.stringify(fixtures)})\n${code}`],
                        { cwd: work, encoding: "utf8" });
    assert.equal(r.status, 0, r.stderr);
    return r.stdout;
  };
  before(() => {
    work = tempDir("results-h5");
    python("import h5_fixtures as fx; fx.nexus('q.h5', spectra=3)");
    const r = run(bin.batch, ["--quiet", "q.h5", "--trans", "data/I0", "data/I1", "--results", "r.h5"], work);
    assert.equal(r.status, 0, r.stderr);
  });

  test("spectrum 1 is read and prepared again as the batch did: its figures are the file's row", async () => {
    const row = JSON.parse(python(`import h5py, numpy as np
f = h5py.File('r.h5', 'r')
kw = f['entry/chikw/chikw'][0]
print(json.dumps({"name": f['entry/results/name'][0].decode(), "chikw": kw[~np.isnan(kw)].tolist(),
                  "mod": f['entry/ft/ft_mod'][0].tolist(), "re": f['entry/ft/ft_re'][0].tolist(),
                  "r": f['entry/ft/r'][:].tolist()}))`));
    const server = await startServer(["r.h5"], work);
    const page = await openPage(browser, server);
    try {
      const items = await page.evaluate(() => window.tune.items.map((i) => i.path));
      const at = items.indexOf(`r.h5/${row.name}`);
      assert.ok(at >= 0, JSON.stringify(items));
      const seq = await page.evaluate(() => window.tune.seq);
      await page.select("#items", String(at));
      await page.waitForFunction((p, s) => window.tune.item && window.tune.item.path === p && window.tune.seq > s,
                                 {}, `r.h5/${row.name}`, seq);
      await page.evaluate(() => window.tune.whenDrawn(window.tune.seq));
      assert.equal(await page.$eval("#refusal", (e) => e.textContent), "");
      const data = await page.evaluate(() => window.tune.good);
      const f32 = (v) => v.map(Math.fround);
      for (const [what, file, shown] of [["chikw", row.chikw, data.weighted.chikw.slice(0, data.weighted.rows)], ["ft_mod", row.mod, data.transform.mod],
                                         ["ft_re", row.re, data.transform.re], ["r", row.r, data.transform.r]])
        assert.deepEqual(f32(shown), f32(file), what);

      await pasteValue(page, "S", "0.5");
      await page.click("#save");
      await page.waitForFunction(() => window.tune.savedAnswer !== undefined);
      const saved = await page.evaluate(() => window.tune.savedAnswer);
      assert.equal(saved.ok, true, JSON.stringify(saved));
      const parfile = fs.readFileSync(path.join(work, "r.tune.PARFILE"), "utf8");
      const again = run(bin.batch, ["--quiet", "q.h5", "--trans", "data/I0", "data/I1", "r.tune.PARFILE",
                                    "--results", "again.h5"], work);
      assert.equal(again.status, 0, again.stderr + parfile);
    } finally {
      await page.close();
      assert.equal(await stopServer(server), 0);
    }
  });

  test("a series changed since is refused saying so", async () => {
    fs.appendFileSync(path.join(work, "q.h5"), "x");
    const server = await startServer(["r.h5"], work);
    const page = await openPage(browser, server);
    try {
      assert.match(await page.$eval("#refusal", (e) => e.textContent),
                   /q\.h5, has changed since \(sha256 [0-9a-f]{64}, recorded [0-9a-f]{64}\)/);
    } finally {
      await page.close();
      assert.equal(await stopServer(server), 0);
    }
  });
});

describe("a batch tuned again later", () => {
  test("a second session starts from the list the first one saved and keeps its rows", async () => {
    const work = tempDir("batch2");
    const spectra = ["feo", "zn_soln"].map((n) => path.join(examples, n, `${n}.dat`));
    const r = run(bin.batch, ["--quiet", "--no-report", "--no-figures", "-o", "series",
                              path.join(examples, "feo", "PARFILE"), ...spectra], work);
    assert.equal(r.status, 0, r.stderr);
    fs.writeFileSync(path.join(work, "series", "tune.csv"),
                     "spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S\nzn_soln/zn_soln.dat,30,850,70,800,0.5,2,0.5\n");
    const server = await startServer(["series"], work);
    const page = await openPage(browser, server);
    try {
      const opened = await page.evaluate(async () => {
        const i = window.tune.items.findIndex((it) => it.path === "series/zn_soln");
        document.getElementById("items").value = String(i);
        document.getElementById("items").dispatchEvent(new Event("change"));
        return i;
      });
      assert.ok(opened >= 0);
      await page.waitForFunction(() => window.tune.item && window.tune.item.path === "series/zn_soln");
      assert.equal(await page.$eval("#XX1-text", (e) => e.value), "70");
      assert.equal(await page.$eval("#S-text", (e) => e.value), "0.5");
      await page.click("#next");
      await page.waitForFunction(() => window.tune.item && window.tune.item.path === "series/feo");
      await page.evaluate(() => window.tune.whenDrawn(window.tune.seq));
      await pasteValue(page, "S", "0.3");
      await page.click("#save");
      await page.waitForFunction(() => window.tune.savedAnswer !== undefined);
      const list = fs.readFileSync(path.join(work, "series", "tune.csv"), "utf8").split("\n");
      assert.ok(list.includes("zn_soln/zn_soln.dat,30,850,70,800,0.5,2,0.5"), list.join("\n"));
      assert.ok(list.includes("feo/feo.dat,30,850,50,800,0.5,2,0.3"), list.join("\n"));
    } finally {
      await page.close();
      assert.equal(await stopServer(server), 0);
    }
  });
});

describe("a raw beamline file", () => {
  let server, page, work;
  before(async () => {
    work = tempDir("raw");
    fs.copyFileSync(path.join(rawDir, "feo_rt1.xdi"), path.join(work, "feo_rt1.xdi"));
    server = await startServer(["feo_rt1.xdi"], work, ["--dir", "out"]);
    page = await openPage(browser, server);
  });
  after(async () => { await page.close(); assert.equal(await stopServer(server), 0); });

  test("E0 moved: prepared again, and saved as chiextract-prep and chiextract write it", async () => {
    const e0 = Number(await page.$eval("#E0-text", (e) => e.value));
    assert.ok(await page.$eval(".control[data-name=E0]", (e) => !e.hidden));
    const moved = (Math.round(e0 * 10) / 10 + 3).toFixed(1);
    await typeValue(page, "E0", moved);
    await typeValue(page, "S", "0.3");
    const values = await page.evaluate(() => {
      const v = {};
      for (const n of ["X1", "X2", "XX1", "XX2", "FLAT", "KPOWER", "S"]) v[n] = document.getElementById(n + "-text").value;
      return v;
    });
    const data = await page.evaluate(() => window.tune.good);
    await page.click("#save");
    await page.waitForFunction(() => window.tune.savedAnswer !== undefined);
    assert.equal((await page.evaluate(() => window.tune.savedAnswer)).ok, true,
                 JSON.stringify(await page.evaluate(() => window.tune.savedAnswer)));
    const prep = run(bin.prep, ["--e0", moved, "--range", values.X1, values.X2, "--window", values.XX1, values.XX2,
                                "--flat", values.FLAT, "--kpower", values.KPOWER, "--s", values.S,
                                "--dir", "byprep", "feo_rt1.xdi"], work);
    assert.equal(prep.status, 0, prep.stdout + prep.stderr);
    for (const f of ["feo_rt1.dat", "PARFILE", "feo_rt1.prep.json"])
      assert.ok(fs.readFileSync(path.join(work, "out", f)).equals(fs.readFileSync(path.join(work, "byprep", f))), f);
    const program = run(bin.chiextract, [], path.join(work, "byprep"));
    assert.equal(program.status, 0);
    for (const f of TABLES)
      assert.ok(fs.readFileSync(path.join(work, "out", f)).equals(fs.readFileSync(path.join(work, "byprep", f))), f);
    assertFiguresAreTables(data, path.join(work, "byprep"));
  });

  test("the post-edge range moved: saved as chiextract-prep --post writes it; outside the scan, refused", async () => {
    for (const n of ["PRE1", "PRE2", "POST1", "POST2"])
      assert.ok(await page.$eval(`.control[data-name=${n}]`, (e) => !e.hidden), `${n} is hidden`);
    const before = await page.evaluate(() => window.tune.good);
    // Beyond the end of the data: the preparation's refusal, the figures kept.
    // Pasted whole: typed, "500" on the way could be reduced and drawn.
    await pasteValue(page, "POST2", "5000");
    const refused = await page.evaluate(() => ({
      message: document.getElementById("refusal").textContent,
      marked: document.getElementById("POST2-text").classList.contains("refused"),
      good: window.tune.good,
    }));
    assert.match(refused.message, /^Error: --post \S+ 5000: the range reaches outside the scan of feo_rt1\.xdi/);
    assert.ok(refused.marked);
    assert.deepEqual(refused.good.absorption.mu, before.absorption.mu);
    await typeValue(page, "POST1", "200");
    await typeValue(page, "POST2", "700");
    const shown = await page.evaluate(() => {
      const v = {};
      for (const n of ["E0", "PRE1", "PRE2", "X1", "X2", "XX1", "XX2", "FLAT", "KPOWER", "S"])
        v[n] = document.getElementById(n + "-text").value;
      return { v, refusal: document.getElementById("refusal").textContent, good: window.tune.good };
    });
    assert.equal(shown.refusal, "");
    assert.equal(await page.$$eval(".refused", (e) => e.length), 0, "a control is still marked refused");
    assert.notDeepEqual(shown.good.absorption.mu, before.absorption.mu, "the normalisation did not follow the post-edge range");
    await page.evaluate(() => { window.tune.savedAnswer = undefined; });
    await page.click("#save");
    await page.waitForFunction(() => window.tune.savedAnswer !== undefined);
    assert.equal((await page.evaluate(() => window.tune.savedAnswer)).ok, true);
    // The pre-edge range left as shown is no choice: --pre is not given.
    const v = shown.v;
    const prep = run(bin.prep, ["--e0", v.E0, "--post", "200", "700", "--range", v.X1, v.X2, "--window", v.XX1, v.XX2,
                                "--flat", v.FLAT, "--kpower", v.KPOWER, "--s", v.S, "--dir", "bypost", "feo_rt1.xdi"], work);
    assert.equal(prep.status, 0, prep.stdout + prep.stderr);
    for (const f of ["feo_rt1.dat", "PARFILE", "feo_rt1.prep.json", "feo_rt1.nor"])
      assert.ok(fs.readFileSync(path.join(work, "out", f)).equals(fs.readFileSync(path.join(work, "bypost", f))), f);
    const program = run(bin.chiextract, [], path.join(work, "bypost"));
    assert.equal(program.status, 0);
    for (const f of TABLES)
      assert.ok(fs.readFileSync(path.join(work, "out", f)).equals(fs.readFileSync(path.join(work, "bypost", f))), f);
    assertFiguresAreTables(shown.good, path.join(work, "bypost"));
    await page.screenshot({ path: path.join(process.env.SCREENSHOT_DIR || work, "tune-raw.png") });
  });
});

describe("the command line", () => {
  test("--help and the man page name the same options; a bad path is refused naming it", () => {
    const help = run(bin.tune, ["--help"], tempDir("help"));
    assert.equal(help.status, 0);
    const options = new Set(help.stdout.match(/--[a-z][a-z0-9-]+/g));
    const man = fs.readFileSync(path.join(process.env.MAN_DIR, "chiextract-tune.1"), "utf8").replaceAll("\\", "");
    for (const option of options) assert.ok(man.includes(option), `${option} is not in the man page`);
    for (const option of ["--no-open", "--port", "--idle", "--norm", "--dir", "--e0", "--pre", "--post", "--trans"])
      assert.ok(options.has(option), `${option} is not in --help`);
    const missing = run(bin.tune, ["--no-open", "no_such_folder"], tempDir("missing"));
    assert.equal(missing.status, 1);
    assert.match(missing.stderr, /no_such_folder: no such file or folder/);
    const usage = run(bin.tune, ["--idle", "-3", "x"], tempDir("usage"));
    assert.equal(usage.status, 2);
  });
});
