// The Windows client under wine, in Debian's Chromium outside it: the Windows
// stand-in runner loads app.dll and starts the Windows stand-in core
// (zevkarosox64.exe); the trojan nodes with their echo and the stand-in
// service stay the Debian programs. Fresh start, guide, home with the
// service's groups, connect (the echo sees the node), the settings page's LAN
// switch restarts the core, disconnect, exit from the tray, and no process
// of the client is left in wine's process list. Screenshots go to SHOT_DIR.
//   node windows_client_browser_test.mjs WINE RUNNER_EXE APP_DLL CORE_EXE SERVICE NODES NODE_MODULES SHOT_DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { check, mixedPort, nodeInUse, portOpen, runBrowserTest, sleep, startStandinWorld, startUntil, throughProxy, until } from './browser_support.mjs';

const [wine, runnerExe, appDll, coreExe, serviceProgram, nodesProgram, nodeModules, shotDir] = process.argv.slice(2);
fs.mkdirSync(shotDir, { recursive: true });
// Wine's drive Z: is the root of this machine's file system.
const windowsPath = (p) => `Z:${path.resolve(p)}`;
const wineEnv = { WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=;winemenubuilder.exe=d', ...process.env };

// The image names of wine's processes, from its debugger's process list (wine 8's
// tasklist prints nothing). The debugger lists itself, which tells a list read
// from one that failed: started while the last client process ends, it may meet
// a wine server that is going away, and it is asked again.
async function wineProcesses() {
  for (let attempt = 0; attempt < 20; attempt++) {
    try {
      const out = execFileSync(wine, ['winedbg', '--command', 'info proc'], { env: wineEnv, stdio: ['ignore', 'pipe', 'ignore'] })
        .toString();
      const list = [...out.matchAll(/([0-9a-f]{8})\s+\d+\s+(?:\\_ )?'([^']+)'/g)].map((m) => ({ pid: parseInt(m[1], 16), name: m[2] }));
      if (list.some((p) => /^winedbg\.exe$/i.test(p.name))) return list;
    } catch { /* asked again */ }
    await sleep(250);
  }
  throw new Error('failed: wine\'s process list could not be read');
}
const clientProcesses = async () => (await wineProcesses()).map((p) => p.name).filter((n) => /^(zevkaro-runner|zevkarosox64)\.exe$/i.test(n));
const corePids = async () => (await wineProcesses()).filter((p) => /^zevkarosox64\.exe$/i.test(p.name)).map((p) => p.pid);

await runBrowserTest(nodeModules, 'zvk-windows-client-', async ({ browser, work, children }) => {
  const world = await startStandinWorld(nodesProgram, serviceProgram, work, children);
  const { echoPort } = world;
  // The app's files and the trust it reads are Windows paths under wine.
  const env = { ...wineEnv, ...world.env };
  for (const key of ['ZVK_APP_SUPPORT_DIR', 'ZVK_DOCUMENTS_DIR', 'ZVK_STANDIN_TRUST', 'SSL_CERT_FILE']) env[key] = windowsPath(env[key]);
  env.ZVK_STANDIN_HOSTS = JSON.stringify({ 'echo.zevkaro.test': '127.0.0.1' });
  env.ZVK_LOOPBACK_ONLY = '1';
  const runDir = path.join(work, 'run1');
  const runner = await startUntil(wine,
    [runnerExe, '--browser', 'none', '--run-dir', windowsPath(runDir), '--app', windowsPath(appDll), '--core', windowsPath(coreExe)],
    env, /^URL (\S+)\r?$/m, 'the Windows runner');
  children.push(runner.child);
  const url = runner.match[1];
  check(new URL(url).hostname === '127.0.0.1', `the Windows runner serves the page on loopback (${new URL(url).origin})`);

  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: 'zh-CN' });
  const page = await context.newPage();
  page.setDefaultTimeout(90000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);

  // ---- fresh start: the guide, then home with the service's groups ----
  await page.getByText('突破封锁', { exact: true }).waitFor();
  await page.screenshot({ path: path.join(shotDir, 'windows-guide.png') });
  check(true, 'a first start shows the guide');
  await page.locator('[data-key="guide_start"]').click();
  await page.locator('[data-key="connect_button"]').waitFor();
  await page.getByText('精选线路').first().waitFor();
  await page.getByText('备用线路').first().waitFor();
  check(true, 'home shows the node groups the service hands out');

  // ---- connect through the Windows core: global mode, 香港 01 ----
  const buttonText = () => page.locator('[data-key="connect_button"]').textContent();
  await until(buttonText, (t) => t === '点击连接' || t === '已连接', 'the connection settles', 1200);
  if ((await buttonText()) === '已连接') {
    await page.locator('[data-key="connect_button"]').click();
    await until(buttonText, (t) => t === '点击连接', 'the connect-on-open connection ends', 1200);
  }
  await page.getByText('香港 01', { exact: true }).first().click();
  await page.locator('[data-key="node_mode_selector"]').click();
  await page.locator('[data-key="proxy_mode_sheet"]').waitFor();
  await page.locator('[data-key="mode_3"]').click();
  await page.locator('[data-key="proxy_mode_sheet"]').waitFor({ state: 'detached' });
  if ((await buttonText()) !== '已连接') await page.locator('[data-key="connect_button"]').click();
  await page.getByText('已连接', { exact: true }).first().waitFor();
  const port = mixedPort(runDir);
  await until(() => throughProxy(port, echoPort), (b) => b === 'direct', 'a web server is reached through the Windows core', 600);
  check(true, 'a web server is reached through the Windows core\'s mixed port');
  await until(() => nodeInUse(runDir, echoPort), (b) => b === 'node:127.0.0.2', 'the echo sees 香港 01 carry the traffic', 600);
  check(true, 'connected: the echo sees the node picked, through the Windows core');
  await page.screenshot({ path: path.join(shotDir, 'windows-connected.png') });
  const running = await clientProcesses();
  check(running.includes('zevkaro-runner.exe') && running.includes('zevkarosox64.exe'),
    `wine's process list shows the runner and its core while connected (${running.join(', ')})`);

  // ---- settings: the LAN switch restarts the Windows core, and back ----
  const mixedListen = () => JSON.parse(fs.readFileSync(path.join(runDir, 'psox_config.json'), 'utf8'))
    .inbounds.find((i) => i.type === 'mixed').listen;
  await page.locator('[data-key="node_settings"]').click();
  await page.getByText('允许来自局域网的连接', { exact: true }).waitFor();
  await page.screenshot({ path: path.join(shotDir, 'windows-settings.png') });
  for (const [on, listen] of [[true, '0.0.0.0'], [false, '127.0.0.1']]) {
    const before = await corePids();
    check(before.length === 1, `one Windows core runs before the LAN switch (${before.join(', ')})`);
    await page.locator('[data-key="switch_allow_lan"]').click();
    await until(mixedListen, (l) => l === listen, `the running core listens on ${listen} after the LAN switch`, 600);
    await until(() => throughProxy(mixedPort(runDir), echoPort), (b) => b === 'direct',
      `the restarted Windows core carries traffic (LAN ${on ? 'on' : 'off'})`, 600);
    const after = await corePids();
    check(after.length === 1 && after[0] !== before[0], `the LAN switch replaced the core (${before[0]} by ${after.join(', ')})`);
  }
  check(true, 'the LAN switch restarts the Windows core to take it, on and off');
  await page.keyboard.press('Escape');
  await page.locator('[data-key="node_probe"]').waitFor();

  // ---- disconnect: no core is left ----
  await page.locator('[data-key="connect_button"]').click();
  await page.getByText('点击连接', { exact: true }).first().waitFor();
  await until(() => portOpen(port), (open) => open === false, 'no core is left after the disconnect', 600);
  check(!(await clientProcesses()).includes('zevkarosox64.exe'), 'after the disconnect wine runs no zevkarosox64.exe');

  // ---- exit from the tray: nothing of the client is left ----
  await page.locator('[data-tray="icon"]').click({ button: 'right' });
  await page.locator('.desk-menu [data-tray-key="exit_app"]').click();
  check(await runner.exited === 0, '"退出" ends the Windows client');
  await page.getByText('泽卡罗已退出', { exact: true }).waitFor();
  const left = await clientProcesses();
  check(left.length === 0, `wine's process list holds no process of the client (${left.join(', ') || 'none'})`);
  check(errors.length === 0, `no page errors ${errors.join('; ')}`);
});
