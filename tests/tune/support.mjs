// What the tune page's tests and its benchmark share: the built programs,
// a server started on a folder, Debian's Chromium driven through
// puppeteer-core, and the tables of a chiextract run read back.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

import puppeteer from "puppeteer-core";

export const bin = {
  tune: process.env.TUNE_BIN,
  chiextract: process.env.CHIEXTRACT_BIN,
  norm: process.env.CHIEXTRACT_NORM_BIN,
  batch: process.env.CHIEXTRACT_BATCH_BIN,
  prep: process.env.CHIEXTRACT_PREP_BIN,
};
export const examples = process.env.EXAMPLES_DIR;
export const rawDir = process.env.RAW_DIR;
export const chromium = process.env.CHROMIUM || "/usr/bin/chromium";

export function tempDir(tag) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `tune-${tag}-`));
}

export function copyFolder(from, to) {
  fs.cpSync(from, to, { recursive: true });
  return to;
}

// Runs a program in `cwd` with standard input closed.
export function run(program, args, cwd) {
  const r = spawnSync(program, args, { cwd, stdio: ["ignore", "pipe", "pipe"], encoding: "utf8" });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

// Starts chiextract-tune on `paths` (from `cwd`); resolves with the page's
// address once it is printed.
export function startServer(paths, cwd, extra = []) {
  const idle = extra.includes("--idle") ? [] : ["--idle", "120"];
  const child = spawn(bin.tune, ["--no-open", ...idle, ...extra, ...paths], {
    cwd, stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => { stderr += d; });
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.once("line", (address) => {
      const url = new URL(address);
      resolve({ child, address, origin: url.origin, token: url.searchParams.get("token"),
                port: Number(url.port), stderr: () => stderr });
    });
    child.once("exit", (code) => reject(new Error(`chiextract-tune exited ${code}: ${stderr}`)));
    child.once("error", (e) => reject(new Error(`chiextract-tune did not start (${bin.tune}): ${e.message}`)));
  });
}

export function stopServer(server) {
  return new Promise((resolve) => {
    if (server.child.exitCode !== null) { resolve(server.child.exitCode); return; }
    server.child.once("exit", (code) => resolve(code));
    server.child.kill("SIGINT");
  });
}

export async function openBrowser() {
  return puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-extensions"],
  });
}

// A page on the server's address, ready once the first spectrum is drawn.
export async function openPage(browser, server, width = 1400, height = 1000) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.setViewport({ width, height });
  await page.goto(server.address);
  await page.waitForFunction(() => window.tune && window.tune.ready, { timeout: 20000 });
  page.errors = errors;
  return page;
}

// Sets a control as a user does: a slider moved (its input event), or a
// text typed into its field (select all, type). Resolves when the page has
// shown the answer to that change.
export async function setSlider(page, name, value) {
  await page.evaluate((n, v) => {
    const s = document.getElementById(n + "-range");
    s.value = v;
    s.dispatchEvent(new Event("input", { bubbles: true }));
  }, name, String(value));
  await settled(page);
}

export async function typeValue(page, name, value) {
  const field = `#${name}-text`;
  await page.click(field, { clickCount: 3 });
  await page.keyboard.press("End");
  await page.keyboard.down("Shift");
  await page.keyboard.press("Home");
  await page.keyboard.up("Shift");
  await page.keyboard.type(String(value));
  await settled(page);
}

// Puts a whole text into a control's field at once, as a paste does.
export async function pasteValue(page, name, value) {
  await page.evaluate((n, v) => {
    const t = document.getElementById(n + "-text");
    t.value = v;
    t.dispatchEvent(new Event("input", { bubbles: true }));
  }, name, String(value));
  await settled(page);
}

export async function settled(page) {
  await page.evaluate(() => window.tune.whenDrawn(window.tune.seq));
}

// A table of the programs: its header and its columns as the text gives
// them (each value's text kept, to compare at the table's 7 digits).
export function readTable(file) {
  const lines = fs.readFileSync(file, "utf8").split("\n").filter((l) => l.length);
  const rows = lines.slice(1).map((l) => l.trim().split(/\s+/));
  return { header: lines[0], columns: rows[0].map((_, c) => rows.map((r) => r[c])) };
}

// The page's float as the tables print it: 7 significant digits.
export function asTable(v) {
  return Number(Math.fround(v).toPrecision(7));
}

// The values of a table's column, and the page's, as numbers at 7 digits;
// the first row where they differ, or -1.
export function firstDifference(tableColumn, pageValues) {
  if (tableColumn.length !== pageValues.length) return -2;
  for (let i = 0; i < tableColumn.length; ++i)
    if (Number(tableColumn[i]) !== asTable(pageValues[i])) return i;
  return -1;
}

// The last measures line of a HISTORY.DAT, as the console shows it.
export function lastMeasures(historyFile) {
  const lines = fs.readFileSync(historyFile, "utf8").split("\n").filter((l) => l.startsWith(" HR="));
  return lines.length ? lines[lines.length - 1].slice(1) : "";
}

export const TABLES = ["HISTORY.DAT", "FT.DAT", "CHI.DAT", "CHIKN.DAT", "BGR.DAT"];
