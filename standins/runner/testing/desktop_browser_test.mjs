// The client on the stand-in desktop, in Debian's Chromium: the runner's
// window and tray drawn around the app, the window's gestures (move, resize,
// close to the tray), the tray's icon and menu, the dark scheme and the exit.
// Screenshots go to SHOT_DIR.
//   node desktop_browser_test.mjs RUNNER NODE_MODULES SHOT_DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { check, runBrowserTest, startUntil, until } from './browser_support.mjs';

const [runnerProgram, nodeModules, shotDir] = process.argv.slice(2);
fs.mkdirSync(shotDir, { recursive: true });

async function startRunner(args, env) {
  const r = await startUntil(runnerProgram, args, env, /^URL (\S+)$/m, 'the runner');
  return { child: r.child, url: r.match[1], exited: r.exited };
}

await runBrowserTest(nodeModules, 'zvk-desktop-browser-', async ({ browser, work, children }) => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: 'zh-CN' });
  const runDir = path.join(work, 'run');
  const runner = await startRunner(['--browser', 'none', '--run-dir', runDir],
    { ZVK_APP_SUPPORT_DIR: path.join(work, 'data'), ZVK_DOCUMENTS_DIR: path.join(work, 'docs') });
  children.push(runner.child);
  const cli = (method, arg) => execFileSync(runnerProgram, ['cli', method, ...(arg ? [arg] : []), '--run-dir', runDir]).toString();
  const state = () => JSON.parse(cli('runner.state'));

  const page = await context.newPage();
  page.setDefaultTimeout(20000);
  await page.goto(runner.url);
  const win = page.locator('.desk-window');
  await win.waitFor({ state: 'visible' });
  await page.locator('.desk-title-text', { hasText: '泽卡罗 - V' }).waitFor();
  // The window is centred in the viewport above the strip, at its default size.
  const placed = await until(state, (s) => s.title && s.bounds.width === 480 && s.bounds.y === (860 - 40 - 680) / 2,
    'the window is centred on the page\'s display');
  const box = await win.boundingBox();
  check(Math.abs(box.x - placed.bounds.x) < 1 && Math.abs(box.width - 480) < 1 && Math.abs(box.height - 680) < 1,
    'the page draws the window at the runner\'s bounds');
  const inner = await page.evaluate(() => {
    const a = document.getElementById('app');
    return { w: a.clientWidth, h: a.clientHeight };
  });
  check(inner.w === 480 && inner.h === 680 - 32, `the app lays out inside the window below its title bar (${inner.w}x${inner.h})`);
  // The tray, the title bar and the task bar draw the icon the app set on its tray, from the app's assets.
  await page.waitForFunction(() => {
    const icons = [...document.querySelectorAll('.desk-icon')];
    return icons.length === 3 && icons.every((i) => i.getAttribute('src') === 'assets/images/tray_icon.ico'
      && i.complete && i.naturalWidth > 0);
  });
  check(true, 'the tray, window and task bar show the app\'s tray_icon.ico');
  await page.screenshot({ path: path.join(shotDir, 'desktop-light.png') });

  // Moving by the title bar: the runner moves the window and the app saves its bounds.
  const bar = page.locator('.desk-title');
  const barBox = await bar.boundingBox();
  await page.mouse.move(barBox.x + 100, barBox.y + 16);
  await page.mouse.down();
  await page.mouse.move(barBox.x + 60, barBox.y + 6, { steps: 5 });
  await page.mouse.up();
  const moved = await until(state, (s) => s.bounds.x === placed.bounds.x - 40 && s.bounds.y === placed.bounds.y - 10,
    'a drag of the title bar moves the window');
  check(moved.visible, 'the window stays shown while it moves');

  // The resize corner grows the window, within the app's limits.
  const grip = await page.locator('.desk-grip').boundingBox();
  await page.mouse.move(grip.x + 8, grip.y + 8);
  await page.mouse.down();
  await page.mouse.move(grip.x + 408, grip.y + 48, { steps: 5 });
  await page.mouse.up();
  const resized = await until(state, (s) => s.bounds.width === 672 && s.bounds.height === 720,
    'the corner resizes the window, no wider than its maximum');
  await until(() => page.evaluate(() => document.getElementById('app').clientWidth), (w) => w === 672,
    'the app lays out at the new size');

  // The tray: a right press shows the menu the app set, drawn from the runner's model.
  await page.locator('[data-tray="icon"]').click({ button: 'right' });
  await page.locator('.desk-menu [data-tray-key="show_window"]').waitFor({ state: 'visible' });
  const labels = await page.locator('.desk-menu .desk-label').allTextContents();
  check(labels.includes('显示主界面') && labels.includes('退出'), 'a right press on the tray icon shows its menu');
  await page.screenshot({ path: path.join(shotDir, 'desktop-tray-menu.png') });
  await page.mouse.click(200, 200);
  await page.locator('.desk-menu').waitFor({ state: 'hidden' });
  check(true, 'a press elsewhere closes the tray menu');

  // Closing hides to the tray: only the strip is left, and the process runs on.
  await page.locator('.desk-close').click();
  await win.waitFor({ state: 'hidden' });
  await until(state, (s) => !s.visible, 'closing the window hides it');
  check(runner.child.exitCode === null, 'the client keeps running in the tray');
  await page.screenshot({ path: path.join(shotDir, 'desktop-hidden.png') });

  // A press on the tray icon restores it where it was.
  await page.locator('[data-tray="icon"]').click();
  await win.waitFor({ state: 'visible' });
  const back = await until(state, (s) => s.visible, 'a tray press restores the window');
  check(back.bounds.x === resized.bounds.x && back.bounds.width === 672, 'the window comes back at its bounds');

  // The same through the menu: hide, then "显示主界面".
  await page.locator('.desk-close').click();
  await win.waitFor({ state: 'hidden' });
  await page.locator('[data-tray="icon"]').click({ button: 'right' });
  await page.locator('.desk-menu [data-tray-key="show_window"]').click();
  await win.waitFor({ state: 'visible' });
  check(true, '"显示主界面" restores the window');

  // The bounds were saved: the last position, 300 ms after the last change.
  await page.waitForTimeout(400);

  // Dark: the page follows the system's scheme and the title bar follows the app.
  await page.emulateMedia({ colorScheme: 'dark' });
  await until(state, (s) => s.titleBarDark === true, 'a dark system scheme darkens the title bar');
  await page.locator('.desk-window.dark').waitFor();
  await page.screenshot({ path: path.join(shotDir, 'desktop-dark.png') });
  await page.emulateMedia({ colorScheme: 'light' });
  await until(state, (s) => s.titleBarDark === false, 'a light scheme lightens it again');

  // "退出" ends the app, and with it the runner.
  await page.locator('[data-tray="icon"]').click({ button: 'right' });
  await page.locator('.desk-menu [data-tray-key="exit_app"]').click();
  check(await runner.exited === 0, '"退出" ends the client');

  // The next start opens where the window was left.
  const again = await startRunner(['--browser', 'none', '--run-dir', path.join(work, 'run2')],
    { ZVK_APP_SUPPORT_DIR: path.join(work, 'data'), ZVK_DOCUMENTS_DIR: path.join(work, 'docs') });
  children.push(again.child);
  const cli2 = () => JSON.parse(execFileSync(runnerProgram, ['cli', 'runner.state', '--run-dir', path.join(work, 'run2')]).toString());
  const page2 = await context.newPage();
  await page2.goto(again.url);
  await until(cli2, (s) => s.visible && s.bounds.width === 672 && s.bounds.height === 720 && s.bounds.x === resized.bounds.x,
    'the next start restores the saved bounds');
  execFileSync(runnerProgram, ['cli', 'runner.quit', '--run-dir', path.join(work, 'run2')]);
  check(await again.exited === 0, 'the second run ends when asked');
});
