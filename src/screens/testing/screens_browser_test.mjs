// The shell's screens in Debian's Chromium: the splash, the guide and the home
// screen in both looks, a connect and a disconnect through the round button,
// the user tab and the upsell dialog, and the screen kit's pieces; each
// screenshot is kept for a person to look at.
//   node screens_browser_test.mjs FIXTURE NODE_MODULES SCREENSHOT_DIR
//
// A row is the fixture's arguments (its route), the text to wait for, the
// pictures that must load, the look, the window sizes (480 x 680 when not
// given) and the steps after the first picture. A screen keeps its rows beside
// its code in a *_scenarios.mjs file exporting `scenarios` (see
// screens_browser_kit.mjs); the shell's screens and the kit's pieces are here.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { bothSizes, check, failed, failureCount } from './screens_browser_kit.mjs';

const [fixture, nodeModules, shotDir] = process.argv.slice(2);
fs.mkdirSync(shotDir, { recursive: true });
const require = createRequire(path.join(nodeModules, 'noop.js'));

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try { fs.accessSync(candidate, fs.constants.X_OK); return candidate; } catch { /* next */ }
  }
  return null;
}
const chromiumPath = process.env.ZVK_CHROMIUM || findOnPath('chromium');

function startFixture(extra) {
  return new Promise((resolve, reject) => {
    const child = spawn(fixture, ['--seconds', '120', ...extra], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error('the fixture printed no address')), 20000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/^URL (\S+)$/m);
      if (m) { clearTimeout(timer); resolve({ child, url: m[1], output: () => out }); }
    });
    child.on('exit', (code) => reject(new Error(`the fixture exited with ${code}`)));
  });
}

const scenarios = [
  { name: 'splash', args: ['--route', '/splash'], pictures: ['assets/images/logo_page.png'] },
  { name: 'splash-dark', args: ['--route', '/splash'], pictures: ['assets/images/logo_page.png'], dark: true },
  {
    name: 'guide', args: ['--route', '/home/guide', '--guide'], wait: '突破封锁', pictures: ['assets/images/lead1.png'],
    after: async (page, shot) => {
      await shot();
      // The right half of the dots goes on, the left half back.
      await page.locator('[data-key="guide_dots_right"]').click();
      await page.getByText('加密访问', { exact: true }).waitFor();
      await page.waitForFunction(() => [...document.images].some((i) => i.getAttribute('src') === 'assets/images/lead2.png' && i.naturalWidth > 0));
      await page.waitForTimeout(400);
      await shot('guide-2');
      await page.locator('[data-key="guide_dots_left"]').click();
      await page.getByText('突破封锁', { exact: true }).waitFor();
      check(true, 'guide: the dots move between the pages');
    },
  },
  { name: 'guide-dark', args: ['--route', '/home/guide', '--guide'], wait: '突破封锁', dark: true, pictures: ['assets/images/lead1.png'] },
  {
    name: 'home-disconnected', args: ['--route', '/home/scaffold', '--manual'], wait: '点击连接',
    pictures: ['assets/images/tab-home-selected.png', 'assets/images/tab-me.png', 'assets/images/flags/hk.png', 'assets/images/flags/ca.png'],
    after: async (page, shot) => {
      await shot();
      await page.locator('[data-key="connect_button"]').click();
      await page.getByText('已连接', { exact: true }).first().waitFor();
      check(true, 'the round button connects');
      await shot('home-connected');
      await page.locator('[data-key="connect_button"]').click();
      await page.getByText('点击连接', { exact: true }).waitFor();
      check(true, 'the round button disconnects');
    },
  },
  { name: 'home-connected-dark', args: ['--route', '/home/scaffold', '--connected'], wait: '已连接', dark: true },
  { name: 'home-user', args: ['--route', '/home/scaffold?tab=1', '--connected'], wait: 'demo@example.com', pictures: ['assets/images/tab-me-selected.png'] },
  { name: 'home-user-dark', args: ['--route', '/home/scaffold?tab=1', '--manual'], wait: 'demo@example.com', dark: true },
  {
    name: 'kit-app-bar', args: ['--route', '/kit/pieces'], wait: '节点设置', sizes: bothSizes,
    after: async (page, shot) => {
      for (const key of ['app_bar_back', 'kit_help', 'app_bar_title']) await page.locator(`[data-key="${key}"]`).waitFor();
      check(true, 'kit: the app bar has its back, its title and its action');
      await shot();
    },
  },
  { name: 'kit-app-bar-dark', args: ['--route', '/kit/pieces'], wait: '节点设置', dark: true },
  {
    name: 'kit-sheet', args: ['--route', '/kit/pieces'], wait: '节点设置', sizes: bothSizes,
    after: async (page, shot) => {
      await page.locator('[data-key="kit_mode"]').click();
      await page.locator('[data-key="mode_sheet"]').waitFor();
      await page.locator('[data-key="sheet_mode_1"]').click();
      await page.waitForTimeout(400);
      await shot();
      await page.locator('[data-key="sheet_done"]').click();
      await page.locator('[data-key="mode_sheet"]').waitFor({ state: 'detached' });
      await page.locator('[data-key="kit_mode"]').getByText('全局代理', { exact: true }).waitFor();
      check(true, 'kit: the sheet is a page whose choice comes back');
    },
  },
  {
    name: 'kit-paged', args: ['--route', '/kit/paged'], wait: '账单 #1001', sizes: bothSizes,
    after: async (page, shot) => {
      await shot();
      await page.locator('[data-key="paged_footer"]').scrollIntoViewIfNeeded();
      await page.locator('[data-key="paged_footer"]').click();
      await page.getByText('账单 #1021', { exact: true }).waitFor();
      check(true, 'kit: the footer loads the next page');
    },
  },
  {
    name: 'home-upsell', args: ['--route', '/home/scaffold', '--connected'], wait: '已连接',
    after: async (page, shot) => {
      await page.getByText('美国 洛杉矶 VIP', { exact: true }).click();
      await page.getByText('切换节点不成功', { exact: true }).waitFor();
      check(true, 'a banned node while connected shows the upsell dialog');
      await shot();
    },
  },
];

// The rows of the screens, in a stable order.
const screensDir = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const rowFiles = fs.readdirSync(screensDir, { recursive: true })
  .filter((f) => f.endsWith('_scenarios.mjs')).sort();
for (const file of rowFiles) {
  const { scenarios: rows } = await import(pathToFileURL(path.join(screensDir, file)).href);
  scenarios.push(...rows);
}

let browser;
const children = [];
try {
  if (!chromiumPath) throw new Error('no chromium on PATH nor in ZVK_CHROMIUM (scripts/install-deps installs it)');
  const { chromium } = require('playwright-core');
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--disable-gpu'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args });
  // ZVK_SCENARIOS=regex runs only the rows whose name matches (a screen's own rows while working on it).
  const only = process.env.ZVK_SCENARIOS ? new RegExp(process.env.ZVK_SCENARIOS) : null;
  for (const s of scenarios.filter((row) => !only || only.test(row.name))) for (const [width, height] of s.sizes || [[480, 680]]) {
    const { child, url, output } = await startFixture(s.args);
    children.push(child);
    const context = await browser.newContext({
      viewport: { width, height }, locale: 'zh-CN', colorScheme: s.dark ? 'dark' : 'light',
    });
    // The first size keeps the row's name; others carry theirs.
    const suffix = s.sizes && (width !== s.sizes[0][0] || height !== s.sizes[0][1]) ? `-${width}x${height}` : '';
    const page = await context.newPage();
    page.setDefaultTimeout(15000);
    const errors = [];
    page.on('pageerror', (err) => errors.push(String(err)));
    await page.goto(url);
    if (s.wait) await page.getByText(s.wait, { exact: true }).first().waitFor();
    // The pictures come from the app's assets under the page's token, not from a fall-back.
    for (const src of s.pictures || []) {
      await page.waitForFunction((want) => [...document.images].some(
        (i) => i.getAttribute('src') === want && i.complete && i.naturalWidth > 0), src);
    }
    if (s.pictures) check(true, `${s.name}: shows ${s.pictures.join(', ')}`);
    // Let animations settle before the picture.
    await page.waitForTimeout(600);
    const shot = (name = s.name) => page.screenshot({ path: path.join(shotDir, `screens-${name}${suffix}.png`) });
    // A row's steps may read what the fixture printed (the stand-in service's root).
    if (s.after) await s.after(page, shot, { output }); else await shot();
    check(errors.length === 0, `${s.name}: no page errors ${errors.join('; ')}`);
    await context.close();
    child.kill('SIGTERM');
  }
} catch (e) {
  console.error(e);
  failed();
} finally {
  if (browser) await browser.close();
  for (const c of children) { try { c.kill('SIGTERM'); } catch { /* gone */ } }
}
process.exit(failureCount() ? 1 : 0);
