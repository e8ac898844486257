// The whole client as scripts/run starts it, in Debian's Chromium: trojan nodes
// with an address echo, the stand-in service handing them out, the runner with
// the app library and the stand-in core. Guide, home with the node groups and
// the account, connect (the echo sees the node), switch, disconnect (no core
// left), the tray, hide and restore, dark, exit; a second run skips the guide
// and connects by itself. Screenshots go to SHOT_DIR.
//   node client_browser_test.mjs RUNNER SERVICE NODES NODE_MODULES SHOT_DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { check, mixedPort, nodeInUse, portOpen, runBrowserTest, startStandinWorld, startUntil, throughProxy, until } from './browser_support.mjs';

const [runnerProgram, serviceProgram, nodesProgram, nodeModules, shotDir] = process.argv.slice(2);
fs.mkdirSync(shotDir, { recursive: true });

await runBrowserTest(nodeModules, 'zvk-client-browser-', async ({ browser, work, children }) => {
  const { echoPort, data, env } = await startStandinWorld(nodesProgram, serviceProgram, work, children);
  const startClient = async (runDir) => {
    const r = await startUntil(runnerProgram, ['--browser', 'none', '--run-dir', runDir], env, /^URL (\S+)$/m, 'the runner');
    children.push(r.child);
    return { ...r, url: r.match[1], runDir, state: () => JSON.parse(execFileSync(runnerProgram, ['cli', 'runner.state', '--run-dir', runDir]).toString()) };
  };
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: 'zh-CN' });

  // ---- first run: the guide, then home ----
  const first = await startClient(path.join(work, 'run1'));
  const page = await context.newPage();
  page.setDefaultTimeout(60000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(first.url);
  await page.getByText('突破封锁', { exact: true }).waitFor();
  await page.waitForTimeout(400);
  await page.screenshot({ path: path.join(shotDir, 'client-guide.png') });
  check(true, 'a first start shows the guide');
  await page.locator('[data-key="guide_start"]').click();
  await page.locator('[data-key="connect_button"]').waitFor();
  await page.getByText('精选线路').first().waitFor();
  await page.getByText('备用线路').first().waitFor();
  check(true, 'home shows the node groups the service hands out');
  await page.screenshot({ path: path.join(shotDir, 'client-home.png') });

  // ---- taps while the page changes under them: each acts once ----
  // A press held while the page changes, released where it was made.
  const press = async (locator, meanwhile) => {
    const box = await locator.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await meanwhile();
    await page.mouse.up();
  };
  // A node row pressed while the page redraws it (the system turns dark: every colour of the row
  // changes), released once the dark page is there.
  const tapped = page.locator('[data-key^="node_"][role="button"]', { hasText: '新加坡 03' }).first();
  const marks = () => tapped.locator('[data-key^="node_chosen_"]').count();
  check(await marks() === 0, 'the row to press is not the selected one');
  await press(tapped, async () => {
    await page.emulateMedia({ colorScheme: 'dark' });
    await until(first.state, (s) => s.titleBarDark === true, 'the page turns dark under the press');
    await page.emulateMedia({ colorScheme: 'light' });
    await until(first.state, (s) => s.titleBarDark === false, 'and light again');
  });
  await until(marks, (n) => n === 1, 'the row pressed while the page redrew it is selected');
  check(true, 'a node row pressed while the page redrew it is selected');
  // A mode row pressed while the sheet slides in (held half-way there for the press), released
  // once the sheet has slid on and another row lies under the pointer.
  const sheetAnimations = (what) => page.waitForFunction((what) => {
    const sheet = document.querySelector('[data-key="proxy_mode_sheet"]');
    const layer = sheet && sheet.closest('.z-layer');
    if (!layer) return false;
    const running = layer.getAnimations({ subtree: true });
    if (what === 'halt') {
      if (!running.some((a) => a.currentTime >= 60)) return false;
      running.forEach((a) => a.pause());
      return true;
    }
    running.forEach((a) => a.play());
    return Promise.all(running.map((a) => a.finished)).then(() => true);
  }, what);
  for (const [mode, name] of [[1, null], [3, '全局代理']]) {
    await page.locator('[data-key="node_mode_selector"]').click();
    await sheetAnimations('halt');
    await press(page.locator(`[data-key="mode_${mode}"]`), () => sheetAnimations('resume'));
    await page.locator('[data-key="proxy_mode_sheet"]').waitFor({ state: 'detached' });
    const shown = await page.locator('[data-key="node_mode_name"]').textContent();
    check(name ? shown === name : shown !== '全局代理', `a mode row pressed as the sheet slid in chooses its mode (${shown})`);
  }

  // ---- by keyboard: pick a node and global mode (smart mode sends loopback direct), connect ----
  // Tab reaches every control that takes a click; Enter or Space works it, and the focus shows.
  const tabTo = async (what, test) => {
    for (let i = 0; i < 120; i++) {
      await page.keyboard.press('Tab');
      const focused = await page.evaluate(() => {
        const a = document.activeElement;
        return a ? { text: a.textContent || '', key: a.dataset.key || '', outline: getComputedStyle(a).outlineStyle } : null;
      });
      if (focused && test(focused)) {
        check(focused.outline !== 'none', `${what} shows the focus`);
        return;
      }
    }
    throw new Error(`failed: Tab never reaches ${what}`);
  };
  await tabTo('the node row 香港 01', (f) => f.text.includes('香港 01') && f.text.length < 80);
  await page.keyboard.press('Enter');
  await tabTo('the proxy-mode selector', (f) => f.key === 'node_mode_selector');
  await page.keyboard.press('Enter');
  await page.locator('[data-key="proxy_mode_sheet"]').waitFor();
  // While the sheet is open, Tab and Shift+Tab go round its own rows only.
  const inSheet = () => page.evaluate(() => !!document.activeElement?.closest('[data-key="proxy_mode_sheet"]'));
  for (const key of ['Tab', 'Shift+Tab']) {
    const left = [];
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press(key);
      if (!(await inSheet())) left.push(i + 1);
    }
    check(left.length === 0, `${key} keeps the focus inside the open sheet (left it at presses ${left.join(', ')})`);
  }
  await tabTo('the mode row 全局代理', (f) => f.key === 'mode_3');
  await page.keyboard.press(' ');
  await page.locator('[data-key="proxy_mode_sheet"]').waitFor({ state: 'detached' });
  await until(() => page.evaluate(() => document.activeElement?.dataset.key ?? ''), (k) => k === 'node_mode_selector',
    'the closed sheet gives the focus back to the selector that opened it');
  check(true, 'the closed sheet gives the focus back to the selector that opened it');
  await page.locator('[data-key="node_mode_name"]').getByText('全局代理', { exact: true }).waitFor();
  check(true, 'a node row and a mode row take Enter and Space');
  // The search filters the list as typed, and clears again.
  await page.locator('[data-key="node_search"] input').fill('新加坡');
  await page.waitForFunction(() => /^1\//.test(document.querySelector('[data-key="node_count"]')?.textContent ?? ''));
  await page.locator('[data-key="node_search"] input').fill('');
  await page.getByText('备用线路').first().waitFor();
  check(true, 'the search filters the node list');
  // Connect-on-open fires once the home screen has asked the runner, if a node is selected by
  // then: a node picked quickly enough connects by itself. Start the port test disconnected.
  const buttonText = () => page.locator('[data-key="connect_button"]').textContent();
  await until(buttonText, (t) => t === '点击连接' || t === '已连接', 'the connection settles');
  if ((await buttonText()) === '已连接') {
    await page.locator('[data-key="connect_button"]').click();
    await until(buttonText, (t) => t === '点击连接', 'the connect-on-open connection ends');
  }
  // The default mixed port is held (by this test, or another client on this machine): the
  // one press picks new ports and starts again, looking busy, until it connects.
  const holder = net.createServer();
  const held = await new Promise((resolve) => {
    holder.once('error', () => resolve(false));
    holder.listen(10793, '127.0.0.1', () => resolve(true));
  });
  await tabTo('the connect button', (f) => f.key === 'connect_button');
  await page.keyboard.press('Enter');
  await page.getByText('已连接', { exact: true }).first().waitFor();
  // Whether the client's own port check or the runner's refusal found the taken port depends on
  // timing; either way the one press ends on other ports. When another program held the port
  // instead of this test, it may have let it go meanwhile, and the default port is right.
  const port = mixedPort(first.runDir);
  check(!held || Number(port) !== 10793, 'one press connects on new ports while the default one is taken');
  holder.close();
  await until(() => throughProxy(port, echoPort), (b) => b === 'direct', 'a web server is reached through the mixed port');
  check(true, 'a web server is reached through the mixed port');
  await until(() => nodeInUse(first.runDir, echoPort), (b) => b === 'node:127.0.0.2', 'the echo sees 香港 01 carry the traffic');
  check(true, 'connected: the echo sees the node picked');
  await page.screenshot({ path: path.join(shotDir, 'client-connected.png') });

  // The probe sheet through the running connection: the exit address and its place are the node's.
  const probeShows = async (address, place, shot, service = '运行中') => {
    await page.locator('[data-key="node_probe"]').click();
    await page.locator('[data-key="probe_sheet"]').waitFor();
    await page.getByText('重新探测', { exact: true }).waitFor();
    const probed = await page.evaluate(() => ['probe_service', 'probe_latency', 'probe_exit_ip', 'probe_location1']
      .map((k) => document.querySelector(`[data-key="${k}"]`)?.textContent ?? ''));
    check(probed[0] === service && /ms$/.test(probed[1]) && probed[2] === address && probed[3] === place,
      `the probe sheet shows the exit through ${address} (${probed.join(' | ')})`);
    await page.screenshot({ path: path.join(shotDir, shot) });
    await page.locator('[data-key="probe_close"]').click();
    await page.locator('[data-key="probe_sheet"]').waitFor({ state: 'detached' });
  };
  await probeShows('127.0.0.2', '中国 香港', 'client-probe-first.png');

  // ---- switch to a node of the other group ----
  const other = '新加坡 03';
  const otherAddress = 'node:127.0.0.4';
  await page.getByText(other, { exact: true }).first().click();
  await until(() => nodeInUse(first.runDir, echoPort), (b) => b === otherAddress,
    `a switch to ${other} moves the traffic to it`);
  check(true, `switched: the echo sees ${otherAddress}`);

  // ---- the probe follows the switch ----
  await probeShows('127.0.0.4', '新加坡', 'client-probe.png');

  // ---- settings: LAN access restarts the running core to take it, and back ----
  const mixedListen = () => {
    const config = JSON.parse(fs.readFileSync(path.join(first.runDir, 'psox_config.json'), 'utf8'));
    return config.inbounds.find((i) => i.type === 'mixed').listen;
  };
  await page.locator('[data-key="node_settings"]').click();
  await page.getByText('允许来自局域网的连接', { exact: true }).waitFor();
  await page.screenshot({ path: path.join(shotDir, 'client-settings.png') });
  for (const [on, listen] of [[true, '0.0.0.0'], [false, '127.0.0.1']]) {
    await page.locator('[data-key="switch_allow_lan"]').click();
    await until(mixedListen, (l) => l === listen, `the running core listens on ${listen} after the LAN switch`);
    await until(() => throughProxy(mixedPort(first.runDir), echoPort), (b) => b === 'direct',
      `the restarted core carries traffic (LAN ${on ? 'on' : 'off'})`);
  }
  check(true, 'the LAN switch restarts the running core to take it, on and off');

  // ---- the core log page shows the running core's lines ----
  await page.locator('[data-key="row_log"]').click();
  await page.locator('[data-key="node_log"]').waitFor();
  if (await page.getByText('日志展示已关闭', { exact: true }).count()) await page.locator('[data-key="log_enabled"]').click();
  await page.getByText('日志展示已关闭', { exact: true }).waitFor({ state: 'detached' });
  // The core logs each connection from INFO on: the chip restarts it at that level.
  const coreLevel = () => JSON.parse(fs.readFileSync(path.join(first.runDir, 'psox_config.json'), 'utf8')).log.level;
  await page.locator('[data-key="level_info"]').click();
  await until(coreLevel, (l) => l === 'info', 'the level chip restarts the core at INFO');
  await until(() => throughProxy(mixedPort(first.runDir), echoPort), (b) => b === 'direct', 'the core at INFO carries traffic');
  await page.locator('[data-key="log_clear"]').click();
  await page.getByText('暂无日志', { exact: true }).waitFor();
  await throughProxy(mixedPort(first.runDir), echoPort);
  const asked = Date.now();
  await page.locator('[data-key="log_canvas"]').getByText(/inbound connection/).first().waitFor({ timeout: 2000 });
  check(true, `a request's line is on the log page within 2 s (${Date.now() - asked} ms)`);
  await page.screenshot({ path: path.join(shotDir, 'client-log.png') });
  await page.keyboard.press('Escape');
  await page.locator('[data-key="row_log"]').waitFor();

  // ---- the rules export writes its file into the documents folder (none there yet) ----
  check(!fs.existsSync(env.ZVK_DOCUMENTS_DIR), 'a fresh profile has no documents folder yet');
  await page.locator('[data-key="row_custom_rules"]').click();
  await page.locator('[data-key="rules_import"]').click();
  await page.locator('[data-key="preset_广告拦截"]').click();
  await page.getByText('广告拦截', { exact: true }).first().waitFor();
  await page.locator('[data-key="rules_export"]').click();
  await page.locator('[data-key="export_save"]').click();
  const saved = page.getByText(/^(已保存到 |导出失败: )/).first();
  await saved.waitFor();
  const savedText = await saved.textContent();
  await page.screenshot({ path: path.join(shotDir, 'client-export.png') });
  check(savedText.startsWith('已保存到 '), `the export is saved (${savedText})`);
  const exported = savedText.slice('已保存到 '.length);
  check(path.dirname(exported) === env.ZVK_DOCUMENTS_DIR && /^custom_rules_[-0-9]{19}\.txt$/.test(path.basename(exported)) &&
    fs.readFileSync(exported, 'utf8').length > 0, `the exported file is there to read back (${exported})`);
  await page.keyboard.press('Escape');
  await page.locator('[data-key="row_log"]').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('[data-key="node_probe"]').waitFor();

  // ---- the account on the user tab ----
  await page.getByText('demo@example.com').first().waitFor().catch(async () => {
    await page.getByText('我的', { exact: true }).first().click();
    await page.getByText('demo@example.com').first().waitFor();
  });
  check(true, 'the account\'s e-mail is shown');

  // ---- the "mine" tab's last row, just scrolled into view at the end, lies clear of the connect button ----
  await page.locator('[data-key="tab_me"]').click();
  const list = page.locator('[data-key="user_home_list"]');
  const listBox = await list.boundingBox();
  await page.mouse.move(listBox.x + listBox.width / 2, listBox.y + listBox.height / 2);
  await page.mouse.wheel(0, 5000);
  await until(() => list.evaluate((n) => n.scrollTop + n.clientHeight >= n.scrollHeight - 1), (end) => end,
    'the wheel scrolls the list to its end');
  const lastRow = list.locator('[role="button"]').last();
  const rowName = (await lastRow.textContent()).trim();
  const rowBox = await lastRow.boundingBox();
  const buttonBox = await page.locator('[data-key="connect_button"]').boundingBox();
  await page.mouse.click(rowBox.x + rowBox.width / 2, rowBox.y + rowBox.height / 2);
  check(rowBox.y + rowBox.height <= buttonBox.y,
    `the last row (${rowName}) ends above the button (${JSON.stringify({ rowBox, buttonBox })})`);
  // It copies the support address.
  await page.getByText(/已复制/).first().waitFor();
  await page.screenshot({ path: path.join(shotDir, 'client-mine-end.png') });
  check(await buttonText() === '已连接', `a click on the last row (${rowName}) just after the scroll works it, not the button`);

  // ---- the tray mirrors it all and disconnects ----
  await page.locator('[data-tray="icon"]').click({ button: 'right' });
  await page.locator('.desk-menu [data-tray-key="account_email"]').waitFor();
  const labels = await page.locator('.desk-menu .desk-label').allTextContents();
  check(labels.includes('泽卡罗：已连接') && labels.includes('邮箱：demo@example.com') && labels.includes('断开连接'),
    `the tray menu shows the connection and the account (${labels.join(' | ')})`);
  await page.screenshot({ path: path.join(shotDir, 'client-tray.png') });
  await page.locator('.desk-menu [data-tray-key="toggle_proxy"]').click();
  await page.getByText('点击连接', { exact: true }).first().waitFor();
  await until(() => portOpen(port), (open) => open === false, 'no core is left after the disconnect');
  check(true, 'the tray disconnects and no core is left');
  // Disconnected, the probe goes direct: the machine's own address.
  await page.locator('[data-key="tab_nodes"]').click();
  await probeShows('127.0.0.1', '中国 上海', 'client-probe-direct.png', '未连接');

  // ---- connect again from the tray; hide and restore ----
  await page.locator('[data-tray="icon"]').click({ button: 'right' });
  await page.locator('.desk-menu [data-tray-key="toggle_proxy"]').click();
  await page.getByText('已连接', { exact: true }).first().waitFor();
  check(true, 'the tray connects');
  await page.locator('.desk-close').click();
  await page.locator('.desk-window').waitFor({ state: 'hidden' });
  check(first.child.exitCode === null && (await portOpen(mixedPort(first.runDir))), 'hidden, the client stays connected');
  // The tray icon is the app's picture, drawn while the window is hidden.
  check(await page.evaluate(() => {
    const icon = document.querySelector('[data-tray="icon"] img');
    return !!icon && icon.complete && icon.naturalWidth > 0 && icon.getBoundingClientRect().width === 16;
  }), 'hidden, the tray icon keeps its picture');
  await page.locator('[data-tray="icon"]').screenshot({ path: path.join(shotDir, 'client-tray-hidden.png') });
  await page.locator('[data-tray="icon"]').click();
  await page.locator('.desk-window').waitFor();
  check(true, 'the tray restores the window');

  // ---- dark ----
  await page.emulateMedia({ colorScheme: 'dark' });
  await until(first.state, (s) => s.titleBarDark === true, 'a dark system scheme darkens the title bar');
  await page.waitForTimeout(400);
  await page.screenshot({ path: path.join(shotDir, 'client-dark.png') });
  await page.emulateMedia({ colorScheme: 'light' });

  // ---- exit from the tray: the core stops with the client ----
  const lastPort = mixedPort(first.runDir);
  await page.locator('[data-tray="icon"]').click({ button: 'right' });
  await page.locator('.desk-menu [data-tray-key="exit_app"]').click();
  check(await first.exited === 0, '"退出" ends the client');
  check(!(await portOpen(lastPort)), 'no core is left after the exit');
  // The page outlives the client: it says so and shows no connection state.
  await page.getByText('泽卡罗已退出', { exact: true }).waitFor();
  check(await page.getByText('已连接', { exact: true }).count() === 0 && await page.getByText('连接中…').count() === 0,
    'after the exit the page says the client ended and shows no connection state');
  await page.screenshot({ path: path.join(shotDir, 'client-ended.png') });
  check(errors.length === 0, `no page errors ${errors.join('; ')}`);

  // ---- second run: no guide, and it connects by itself ----
  const second = await startClient(path.join(work, 'run2'));
  const page2 = await context.newPage();
  page2.setDefaultTimeout(60000);
  await page2.goto(second.url);
  await page2.locator('[data-key="connect_button"]').waitFor();
  check(await page2.getByText('突破封锁', { exact: true }).count() === 0, 'a second start skips the guide');
  await page2.getByText('已连接', { exact: true }).first().waitFor();
  await until(() => nodeInUse(second.runDir, echoPort), (b) => b === otherAddress,
    'the second start connects by itself to the node last used');
  check(true, 'a second start connects by itself');
  await page2.screenshot({ path: path.join(shotDir, 'client-second-run.png') });
  // An 800x600 screen: the window's connect button can be brought above the task-bar strip.
  await page2.setViewportSize({ width: 800, height: 600 });
  const connectButton = page2.locator('[data-key="connect_button"]');
  await connectButton.scrollIntoViewIfNeeded();
  const box = await connectButton.boundingBox();
  check(box && box.y + box.height <= 600 - 40, `at 800x600 the connect button is above the strip (${JSON.stringify(box)})`);
  await page2.screenshot({ path: path.join(shotDir, 'client-800x600.png') });
  execFileSync(runnerProgram, ['cli', 'runner.quit', '--run-dir', second.runDir]);
  check(await second.exited === 0, 'the second run ends when asked');
});
