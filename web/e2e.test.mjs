// A caller plays from a browser: karov-board with its web page on the
// loopback, the real door behind it, and headless Chromium driven by
// Playwright as the caller. The caller loads the page, gives a name, sees
// the title and the main menu, types the help command and sees the help screen; a second browser
// beyond the only node hears that all nodes are busy; a caller on a phone's
// narrow screen sees the whole 80 by 25 screen, smaller, and is hung up on
// when the board stops. The page's files are served with their types, and
// nothing else is; no page asks for anything the board does not have (the
// favicon included) or logs an error.
//
// Environment: KAROV_BOARD, KAROV_DOOR, KAROV_DATA (the shipped game files),
// KAROV_WEB_DIR (the page's files), KAROV_NODE_MODULES (where playwright-core
// is). Exits 77 (skipped) when Chromium, playwright-core or the page's npm
// files are missing.
import { spawn, execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const kSkip = 77;
const kWholeTestMs = 60000;
const kStepMs = 15000;
const kCallerName = "Tess Harlan";
const kChromiumFlags = [
  "--headless",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

function skip(why) {
  console.log(`SKIP: ${why}`);
  process.exit(kSkip);
}

function need(name) {
  const value = process.env[name];
  if (!value) skip(`${name} is not set`);
  return value;
}

function onPath(program) {
  try {
    return execFileSync("sh", ["-c", `command -v ${program}`], { encoding: "utf8" }).trim();
  } catch {
    return "";
  }
}

const board = need("KAROV_BOARD");
const door = need("KAROV_DOOR");
const data = need("KAROV_DATA");
const webDir = need("KAROV_WEB_DIR");
const modules = need("KAROV_NODE_MODULES");

const chromiumPath = onPath("chromium");
if (!chromiumPath) skip("chromium is not on PATH");
for (const file of ["xterm.js", "xterm.css", "fonts/dejavu-mono-400.woff2"]) {
  if (!fs.existsSync(path.join(webDir, file))) skip(`${file} is missing (run scripts/web.sh)`);
}
let chromium;
try {
  ({ chromium } = createRequire(path.join(modules, "noop.js"))("playwright-core"));
} catch {
  skip(`playwright-core is not in ${modules} (run scripts/web.sh)`);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), "karov-web-"));
const game = path.join(work, "game");
fs.cpSync(data, game, { recursive: true });
const callLog = path.join(work, "calls.log");

let boardProcess = null;
let context = null;

async function cleanUp() {
  if (context) await context.close().catch(() => {});
  if (boardProcess && boardProcess.exitCode === null) boardProcess.kill("SIGKILL");
  fs.rmSync(work, { recursive: true, force: true });
}

const watchdog = setTimeout(async () => {
  console.error("FAIL: the browser test took longer than a minute");
  await cleanUp();
  process.exit(1);
}, kWholeTestMs);

// Starts the board with one node and resolves with the page's address.
function startBoard() {
  boardProcess = spawn(board, [
    "--web=127.0.0.1:0",
    "--listen=127.0.0.1:0",
    "--nodes=1",
    `--game-dir=${game}`,
    `--nodes-dir=${path.join(work, "nodes")}`,
    `--door=${door}`,
    `--web-dir=${webDir}`,
    `--log=${callLog}`,
    "--hangup-grace=0.5",
  ], { stdio: ["ignore", "ignore", "pipe"] });
  return new Promise((resolve, reject) => {
    let said = "";
    boardProcess.stderr.on("data", (chunk) => {
      said += chunk;
      const found = said.match(/web page on (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (found) resolve(new URL(found[1]));
    });
    boardProcess.on("exit", (code) => reject(new Error(`karov-board ended (${code}): ${said}`)));
  });
}

// Sends one raw request and resolves with the status line and headers.
function rawRequest(url, requestLine) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(url.port), url.hostname);
    let answer = "";
    socket.setTimeout(kStepMs, () => socket.destroy(new Error("no answer")));
    socket.on("connect", () => {
      socket.write(`${requestLine}\r\nHost: ${url.host}\r\nConnection: close\r\n\r\n`);
    });
    socket.on("data", (chunk) => {
      answer += chunk.toString("latin1");
      if (answer.includes("\r\n\r\n")) {
        socket.destroy();
        resolve(answer.slice(0, answer.indexOf("\r\n\r\n")));
      }
    });
    socket.on("error", reject);
  });
}

function check(ok, what) {
  if (!ok) throw new Error(what);
  console.log(`ok - ${what}`);
}

async function checkFiles(url) {
  const cases = [
    ["GET / HTTP/1.1", "200", "text/html"],
    ["GET /xterm.js HTTP/1.1", "200", "text/javascript"],
    ["GET /xterm.css HTTP/1.1", "200", "text/css"],
    ["GET /fonts/dejavu-mono-400.woff2 HTTP/1.1", "200", "font/woff2"],
    ["GET /favicon.svg HTTP/1.1", "200", "image/svg+xml"],
    ["GET /../../../etc/passwd HTTP/1.1", "404", null],
    ["GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1", "404", null],
    ["GET /copy_assets.cmake HTTP/1.1", "404", null],
    ["POST /index.html HTTP/1.1\r\nContent-Length: 0", "405", null],
  ];
  for (const [request, status, type] of cases) {
    const head = await rawRequest(url, request);
    const line = request.split("\r\n")[0];
    check(head.startsWith(`HTTP/1.1 ${status}`), `${line} answers ${status}`);
    const typeText = type && type.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    if (type) check(new RegExp(`^content-type: ${typeText}`, "im").test(head), `${line} is ${type}`);
  }
}

// The terminal's screen as text, one line per row.
async function screen(page) {
  return page.evaluate(() => {
    const buffer = window.karov.term.buffer.active;
    const rows = [];
    for (let y = 0; y < window.karov.term.rows; y++) {
      rows.push(buffer.getLine(buffer.viewportY + y).translateToString(true));
    }
    return rows.join("\n");
  });
}

async function waitForScreen(page, text) {
  try {
    await page.waitForFunction((wanted) => {
      const term = window.karov && window.karov.term;
      if (!term) return false;
      const buffer = term.buffer.active;
      for (let y = 0; y < term.rows; y++) {
        const line = buffer.getLine(buffer.viewportY + y);
        if (line && line.translateToString(true).includes(wanted)) return true;
      }
      return false;
    }, text, { timeout: kStepMs, polling: 100 });
  } catch (e) {
    throw new Error(`"${text}" never showed; the screen was:\n${await screen(page)}`);
  }
  console.log(`ok - the screen shows "${text}"`);
}

// What went wrong in the pages the test opens: answers of 400 and above, and
// errors in the browser's console.
const troubles = [];

async function openPage(viewport) {
  const page = await context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  page.on("response", (r) => {
    if (r.status() >= 400) troubles.push(`${r.status()} for ${r.url()}`);
  });
  page.on("console", (m) => {
    if (m.type() === "error") troubles.push(`console: ${m.text()}`);
  });
  return page;
}

// Where the terminal's cells are on the page, and how far the page reaches.
async function layout(page) {
  return page.evaluate(() => {
    const cells = document.querySelector(".xterm-screen").getBoundingClientRect();
    return {
      left: cells.left, right: cells.right, top: cells.top, bottom: cells.bottom,
      pageWidth: document.documentElement.scrollWidth,
      pageHeight: document.documentElement.scrollHeight,
      cols: window.karov.term.cols, rows: window.karov.term.rows,
      fontSize: window.karov.term.options.fontSize,
    };
  });
}

async function main() {
  const url = await startBoard();
  await checkFiles(url);

  const runningAsRoot = typeof process.getuid === "function" && process.getuid() === 0;
  context = await chromium.launchPersistentContext(path.join(work, "profile"), {
    executablePath: chromiumPath,
    headless: true,
    chromiumSandbox: !runningAsRoot,
    args: kChromiumFlags,
    timeout: kStepMs,
  });
  const caller = await openPage(null);
  await caller.goto(url.href, { timeout: kStepMs });
  await waitForScreen(caller, "Your first and last name:");
  check(await caller.evaluate(() => document.fonts.check('16px "DejaVu Mono"')),
        "the page's font is loaded");
  await caller.keyboard.type(kCallerName);
  await caller.keyboard.press("Enter");
  await waitForScreen(caller, "Press (Enter) to continue");
  await caller.keyboard.press("Enter");
  await waitForScreen(caller, `WELCOME To ZEPHRANE ACADEMY,  ${kCallerName.toUpperCase()}`);
  await caller.keyboard.press("Enter");
  await waitForScreen(caller, "Your Choice");

  // The only node is taken: a second caller is turned away.
  const second = await openPage(null);
  await second.goto(url.href, { timeout: kStepMs });
  await waitForScreen(second, "All nodes are busy");
  await second.waitForFunction(() => document.getElementById("status").textContent
    .includes("hung up"), null, { timeout: kStepMs });
  console.log("ok - the second caller is hung up on");
  await second.close();

  await caller.keyboard.type("h");
  await caller.keyboard.press("Enter");
  await waitForScreen(caller, "ZEPHRANE ACADEMY");
  // The help screen's frame arrives as UTF-8 box drawing.
  check((await screen(caller)).includes("╔═"), "the frame is drawn with box-drawing characters");
  await caller.screenshot({ path: path.join(os.tmpdir(), "karov-web-help.png") });

  await caller.close();
  // The browser left: the call ends and is logged with the caller's name.
  const deadline = Date.now() + kStepMs;
  const logged = () => fs.existsSync(callLog) && fs.readFileSync(callLog, "utf8").includes(
    `caller "${kCallerName.toUpperCase()}"`);
  while (!logged() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  check(logged(), "the call is logged once the browser has gone");

  // A phone 390 CSS pixels wide: all 80 columns and 25 rows are on the
  // screen, smaller, and the page does not scroll.
  const phoneSize = { width: 390, height: 844 };
  const late = await openPage(phoneSize);
  await late.goto(url.href, { timeout: kStepMs });
  await waitForScreen(late, "Your first and last name:");
  const seen = await layout(late);
  check(seen.cols === 80 && seen.rows === 25, `the phone's terminal is 80 by 25 (${seen.cols}x${seen.rows})`);
  check(seen.left >= 0 && seen.right <= phoneSize.width && seen.top >= 0 &&
        seen.bottom <= phoneSize.height,
        `the whole screen is inside the phone's ${phoneSize.width}x${phoneSize.height} ` +
        `(${JSON.stringify(seen)})`);
  check(seen.pageWidth <= phoneSize.width, `the page does not scroll sideways (${seen.pageWidth})`);
  check(seen.fontSize < 16 && seen.right - seen.left > phoneSize.width * 0.8,
        `the screen is smaller and fills the width (font ${seen.fontSize})`);
  check(await late.evaluate(async () =>
    (await fetch(document.querySelector('link[rel="icon"]').href)).ok), "the page's favicon is served");
  await late.screenshot({ path: path.join(os.tmpdir(), "karov-web-phone.png") });

  // Told to stop with a caller at the name prompt, the board hangs up on
  // the caller and ends in order.
  const ended = new Promise((resolve) => boardProcess.on("exit", (code) => resolve(code)));
  boardProcess.kill("SIGTERM");
  await late.waitForFunction(() => document.getElementById("status").textContent
    .includes("hung up"), null, { timeout: kStepMs });
  console.log("ok - the caller is hung up on when the board stops");
  const code = await Promise.race([ended, new Promise((r) => setTimeout(() => r("late"), kStepMs))]);
  check(code === 0, `the board ends with exit code 0 (${code})`);
  check(troubles.length === 0, `no page met a missing file or an error (${troubles.join("; ")})`);
}

let failed = false;
try {
  await main();
} catch (e) {
  failed = true;
  console.error(`FAIL: ${e.stack || e}`);
  if (fs.existsSync(callLog)) console.error(fs.readFileSync(callLog, "utf8"));
}
clearTimeout(watchdog);
await cleanUp();
console.log(failed ? "0 passed, 1 failed" : "1 passed, 0 failed");
process.exit(failed ? 1 : 0);
