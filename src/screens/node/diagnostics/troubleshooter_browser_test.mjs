// The troubleshooter in the whole client, in Debian's Chromium: trojan nodes,
// the stand-in service, the runner with the app library and the stand-in core.
// A connect whose core never opens its mixed port fails and shows the failure
// toast; its "连接排障" opens the troubleshooter, whose run ends with its main
// finding; that finding's fix is applied (the core works again by then) and
// the row says what came of it. Screenshots go to SHOT_DIR.
//   node troubleshooter_browser_test.mjs RUNNER SERVICE NODES NODE_MODULES SHOT_DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { check, runBrowserTest, startStandinWorld, startUntil, until } from '../../../../standins/runner/testing/browser_support.mjs';

const [runnerProgram, serviceProgram, nodesProgram, nodeModules, shotDir] = process.argv.slice(2);
fs.mkdirSync(shotDir, { recursive: true });

await runBrowserTest(nodeModules, 'zvk-troubleshooter-browser-', async ({ browser, work, children }) => {
  const world = await startStandinWorld(nodesProgram, serviceProgram, work, children);
  // The service over TLS: the troubleshooter's check of the official API probes https roots only.
  const env = { ...world.env, ZVK_STANDIN_ROOT: world.tlsRoot };
  const runDir = path.join(work, 'run');
  const runner = await startUntil(runnerProgram, ['--browser', 'none', '--run-dir', runDir], env, /^URL (\S+)$/m, 'the runner');
  const diag = (argument) => JSON.parse(execFileSync(runnerProgram, ['cli', 'runner.diag', JSON.stringify(argument), '--run-dir', runDir]).toString());
  children.push(runner.child);
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: 'zh-CN' });
  const page = await context.newPage();
  page.setDefaultTimeout(60000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const shot = (name) => page.screenshot({ path: path.join(shotDir, `troubleshooter-${name}.png`) });

  await page.goto(runner.match[1]);
  await page.locator('[data-key="guide_start"]').click();
  await page.locator('[data-key="connect_button"]').waitFor();
  await page.getByText('精选线路').first().waitFor();
  await page.getByText('香港 01', { exact: true }).first().click();
  const buttonText = () => page.locator('[data-key="connect_button"]').textContent();
  await until(buttonText, (t) => t === '点击连接' || t === '已连接', 'the connection settles');

  // ---- connected: the runner set the Windows proxy to the core, so the run finds it in order;
  // scripted off, the run offers its fix ----
  if ((await buttonText()) !== '已连接') await page.locator('[data-key="connect_button"]').click();
  await until(buttonText, (t) => t === '已连接', 'the client connects');
  await page.locator('[data-key="node_probe"]').click();
  await page.locator('[data-key="probe_sheet"]').getByText('连接排障', { exact: true }).click();
  await page.locator('[data-key="node_diagnostics"]').waitFor();
  const runEnds = async () => {
    await page.getByText('已完成 15 / 15 项', { exact: true }).waitFor({ timeout: 45000 });
    await page.locator('[data-key="diagnostics_restart"]:not(.disabled)').waitFor();
  };
  await runEnds();
  const proxyRow = await page.locator('[data-key="status_W9"]').textContent();
  check(proxyRow === '正常', `connected, the Windows proxy check is in order (${proxyRow})`);
  diag({ systemProxy: { enabled: false, server: '' } });
  await page.locator('[data-key="diagnostics_restart"]').click();
  await page.getByText('已完成 15 / 15 项', { exact: true }).waitFor({ state: 'detached' });
  await runEnds();
  check(await page.locator('[data-key="fix_W9"]').count() === 1, 'the Windows proxy turned off while connected is found and its fix offered');
  await page.locator('[data-key="app_bar_back"]').click();
  await page.locator('[data-key="node_diagnostics"]').waitFor({ state: 'detached' });
  await page.locator('[data-key="connect_button"]').click();
  await until(buttonText, (t) => t === '点击连接', 'the connection ends');

  // ---- a core that never opens its mixed port: the connect fails, the toast offers the troubleshooter ----
  const faults = path.join(runDir, 'standin-core-faults.json');
  fs.writeFileSync(faults, JSON.stringify({ closed_inbounds: true }));
  await page.locator('[data-key="connect_button"]').click();
  await page.locator('[data-key="diagnostics_toast"]').waitFor({ timeout: 90000 });
  check(await buttonText() === '点击连接', 'the failed connect leaves the client disconnected');
  await shot('toast');
  check(true, `the failure toast shows: ${await page.locator('[data-key="diagnostics_toast"]').textContent()}`);
  // The core works again before anything is fixed, so a fix's reconnect can succeed; the
  // Windows proxy holds a server without a port, which the run finds and fixes.
  fs.rmSync(faults);
  diag({ systemProxy: { enabled: true, server: '127.0.0.1' } });

  // ---- "连接排障": the screen runs its fifteen checks and states the main finding ----
  await page.locator('[data-key="diagnostics_toast_button"]').click();
  await page.locator('[data-key="node_diagnostics"]').waitFor();
  await page.getByText('连接排障', { exact: true }).first().waitFor();
  check(await page.locator('[data-key^="check_W"]').count() === 15, 'fifteen check rows');
  await page.getByText('已完成 15 / 15 项', { exact: true }).waitFor({ timeout: 45000 });
  const summary = await page.locator('[data-key="diagnostics_summary"]').textContent();
  const rows = await page.evaluate(() => [...document.querySelectorAll('[data-key^="status_W"]')]
    .map((e) => `${e.dataset.key.slice(7)}:${e.textContent}`));
  console.log(`rows: ${rows.join(' ')}`);
  check(summary && !summary.startsWith('正在'), `the run ends with its finding: ${summary}`);
  await shot('finished');

  check(summary.startsWith('Windows 保存的代理现在无法使用'), 'the main finding is the broken Windows proxy');

  // ---- its fix: confirmed, applied, the connection comes up, the row says so ----
  await page.locator('[data-key="fix_W9"]').click();
  await page.locator('[data-key="diagnostics_confirm"]').waitFor();
  await page.waitForTimeout(500);  // the dialog's fade
  await shot('confirm');
  await page.locator('[data-key="confirm_continue"]').click();
  await page.locator('[data-key="message_W9"]').waitFor({ timeout: 90000 });
  await page.locator('[data-key="diagnostics_restart"]:not(.disabled)').waitFor({ timeout: 60000 });
  const message = await page.locator('[data-key="message_W9"]').textContent();
  check(message.startsWith('已修复 Windows 代理设置。'), `the proxy fix was applied: ${message.replace(/\n/g, ' / ')}`);
  check(message.includes('已连接。'), 'the fix reconnected');
  const proxy = diag({});
  check(JSON.stringify(proxy).includes('diagFixProxy'), 'the runner was asked to fix the Windows proxy');
  check(await page.locator('[data-key="undo_W9"]').count() === 1, 'the fix can be undone');
  await shot('fixed');

  // ---- back home ----
  await page.locator('[data-key="app_bar_back"]').click();
  await page.locator('[data-key="node_diagnostics"]').waitFor({ state: 'detached' });
  check(true, 'back leaves the troubleshooter');
  check(errors.length === 0, `no page errors ${errors.join('; ')}`);
});
