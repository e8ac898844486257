// What a person sees of the app through the stand-in runner, in Debian's
// Chromium: the root screen that the real runner and libzvkapp.so bring up,
// the window the app set up, and the init error screen of a failed start with
// its close button. Screenshots go to SHOT_DIR.
//   node runner_browser_test.mjs RUNNER APP_FIXTURE NODE_MODULES SHOT_DIR
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [runnerProgram, fixture, nodeModules, shotDir] = process.argv.slice(2);
fs.mkdirSync(shotDir, { recursive: true });
const require = createRequire(path.join(nodeModules, 'noop.js'));

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try { fs.accessSync(candidate, fs.constants.X_OK); return candidate; } catch { /* next */ }
  }
  return null;
}

function check(condition, what) {
  if (!condition) throw new Error(`failed: ${what}`);
  console.log(`ok - ${what}`);
}

// Starts a program and resolves once it printed its page address.
function startPrinting(program, args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, ...env } });
    let out = '';
    const timer = setTimeout(() => reject(new Error(`${path.basename(program)} printed no address`)), 60000);
    const exited = new Promise((done) => child.on('exit', (code) => done(code)));
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/^URL (\S+)$/m);
      if (m) { clearTimeout(timer); resolve({ child, url: m[1], exited, output: () => out }); }
    });
    child.on('exit', (code) => reject(new Error(`${path.basename(program)} exited with ${code}: ${out}`)));
  });
}

const chromiumPath = process.env.ZVK_CHROMIUM || findOnPath('chromium');
if (!chromiumPath) {
  console.error('no chromium on PATH (scripts/install-deps installs it)');
  process.exit(1);
}
const { chromium } = require('playwright-core');
const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-gpu'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args });
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zvk-runner-browser-'));
const children = [];
let failed = false;
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: 'zh-CN' });

  // ---- the real runner with the app library ----
  const runDir = path.join(work, 'run');
  const runner = await startPrinting(runnerProgram, ['--browser', 'none', '--run-dir', runDir],
    { ZVK_APP_SUPPORT_DIR: path.join(work, 'data'), ZVK_DOCUMENTS_DIR: path.join(work, 'docs') });
  children.push(runner.child);
  const page = await context.newPage();
  page.setDefaultTimeout(20000);
  await page.goto(runner.url);
  await page.getByText('泽卡罗Zevkaro', { exact: true }).waitFor({ state: 'visible' });
  await page.screenshot({ path: path.join(shotDir, 'runner-root.png') });
  check(true, 'the runner shows the app\'s root screen');
  check((fs.statSync(runDir).mode & 0o777) === 0o700, 'the run directory is owner-only');
  const cli = (method, arg) => execFileSync(runnerProgram, ['cli', method, ...(arg ? [arg] : []), '--run-dir', runDir]).toString();
  let state;
  for (let i = 0; i < 100; i++) {
    state = JSON.parse(cli('runner.state'));
    if (state.title) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  check(state.visible && state.title.startsWith('泽卡罗 - V'), 'the window is shown with the app\'s title');
  check(state.limits.min.width === 480 && state.limits.min.height === 650, 'the window has the minimum size');
  check(state.bounds.width === 480 && state.bounds.height === 680, 'the window opens at the default size');
  check(state.preventClose === true, 'closing the window only hides it');
  cli('runner.quit');
  check(await runner.exited === 0, 'the app ends when the runner asks');
  check(fs.existsSync(path.join(work, 'data')), 'the app opened its store');

  // ---- a failed start shows the init error screen ----
  const failing = await startPrinting(fixture, ['--fail-init', '存储初始化失败: box locked\nat open()'], {});
  children.push(failing.child);
  const errorPage = await context.newPage();
  errorPage.setDefaultTimeout(20000);
  await errorPage.goto(failing.url);
  await errorPage.getByText('初始化失败', { exact: true }).waitFor({ state: 'visible' });
  await errorPage.getByText(/错误详情：存储初始化失败: box locked/).waitFor({ state: 'visible' });
  await errorPage.screenshot({ path: path.join(shotDir, 'init-error.png') });
  check(true, 'a failed start shows the init error screen with the error\'s first line');
  await errorPage.getByText('关闭应用', { exact: true }).click();
  check(await failing.exited === 0, '"关闭应用" ends the process with code 0');
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  for (const child of children) if (child.exitCode === null) child.kill('SIGTERM');
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
