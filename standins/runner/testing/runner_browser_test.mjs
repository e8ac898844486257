// What a person sees of the app through the stand-in runner, in Debian's
// Chromium: the root screen that the real runner and libzvkapp.so bring up,
// the window the app set up, and the init error screen of a failed start with
// its close button. Screenshots go to SHOT_DIR.
//   node runner_browser_test.mjs RUNNER APP_FIXTURE NODE_MODULES SHOT_DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { check, runBrowserTest, startUntil } from './browser_support.mjs';

const [runnerProgram, fixture, nodeModules, shotDir] = process.argv.slice(2);
fs.mkdirSync(shotDir, { recursive: true });

// Starts a program and resolves once it printed its page address.
async function startPrinting(program, args, env) {
  const r = await startUntil(program, args, env, /^URL (\S+)$/m);
  return { child: r.child, url: r.match[1], exited: r.exited, output: r.output };
}

await runBrowserTest(nodeModules, 'zvk-runner-browser-', async ({ browser, work, children }) => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: 'zh-CN' });

  // ---- the real runner with the app library ----
  const runDir = path.join(work, 'run');
  const runner = await startPrinting(runnerProgram, ['--browser', 'none', '--run-dir', runDir],
    { ZVK_APP_SUPPORT_DIR: path.join(work, 'data'), ZVK_DOCUMENTS_DIR: path.join(work, 'docs') });
  children.push(runner.child);
  const page = await context.newPage();
  page.setDefaultTimeout(20000);
  await page.goto(runner.url);
  await page.getByText('突破封锁', { exact: true }).waitFor({ state: 'visible' });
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
});
