// Browser tests of the web surface: Debian's Chromium, driven by playwright-core,
// against the fixture program. What a person sees and does: a tap, Chinese
// text typed into a field, a route pushed and popped with its result, a dialog,
// a toast, and screenshots; and that a wrong token or a foreign Origin is refused.
//   node browser_test.mjs FIXTURE NODE_MODULES SCREENSHOT_DIR
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import crypto from 'node:crypto';

const [fixture, nodeModules, shotDir] = process.argv.slice(2);
fs.mkdirSync(shotDir, { recursive: true });

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try { fs.accessSync(candidate, fs.constants.X_OK); return candidate; } catch { /* next */ }
  }
  return null;
}

const chromiumPath = process.env.ZVK_CHROMIUM || findOnPath('chromium');
const require = createRequire(path.join(nodeModules, 'noop.js'));

function startFixture(extra = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(fixture, ['--seconds', '150', ...extra], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error('the fixture printed no address')), 10000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/^URL (\S+)$/m);
      if (m) { clearTimeout(timer); resolve({ child, url: m[1] }); }
    });
    child.on('exit', (code) => reject(new Error(`the fixture exited with ${code}`)));
  });
}

// A raw WebSocket handshake: resolves to the HTTP status (101 when upgraded).
function handshake(port, pathName, headers) {
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port, path: pathName,
      headers: Object.assign({
        Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': crypto.randomBytes(16).toString('base64'),
      }, headers),
    });
    req.on('upgrade', (res, socket) => { socket.destroy(); resolve(res.statusCode); });
    req.on('response', (res) => { res.resume(); resolve(res.statusCode); });
    req.on('error', reject);
    req.setTimeout(5000, () => req.destroy(new Error('handshake timed out')));
    req.end();
  });
}

function get(port, pathName, headers = {}) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: pathName, headers }, (res) => {
      res.resume();
      resolve(res.statusCode);
    }).on('error', reject);
  });
}

function check(condition, what) {
  if (!condition) throw new Error(`failed: ${what}`);
  console.log(`ok - ${what}`);
}

// The node list's size: 5,000 rows whose rates change every 40 ms while the
// user types, taps a star and scrolls. Times are printed and kept in
// bench-list.json beside the screenshots; the benchmarks hold the goals.
async function benchList(context) {
  const bench = await startFixture(['--route', '/bench/list?rows=5000&tick=40']);
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  const errors = [];
  page.on('pageerror', (err) => errors.push(String(err)));
  const figures = {};
  try {
    await page.goto(bench.url);
    await page.locator('[data-key="n0"]').waitFor({ state: 'visible' });
    figures.firstPaintMs = Math.round(await page.evaluate(() => performance.now()));
    figures.domNodes = await page.evaluate(() => document.getElementsByTagName('*').length);
    await page.getByText('共 5000 个节点', { exact: true }).waitFor();
    check(true, `the 5,000-row page paints (${figures.firstPaintMs} ms, ${figures.domNodes} DOM nodes)`);
    await page.screenshot({ path: path.join(shotDir, 'bench-list.png') });

    // Every value the field shows, sampled each frame: it must never blank or go back.
    const field = page.getByPlaceholder('搜索节点');
    await field.evaluate((input) => {
      window.__seen = [];
      const sample = () => {
        if (window.__seen[window.__seen.length - 1] !== input.value) window.__seen.push(input.value);
        window.__sampling = requestAnimationFrame(sample);
      };
      sample();
    });
    await field.click();
    await page.keyboard.type('hongkong', { delay: 20 });
    await page.getByText('搜索: hongkong', { exact: true }).waitFor();
    await page.getByText('共 625 个节点', { exact: true }).waitFor();
    await page.waitForTimeout(200);  // rows keep changing meanwhile
    const seen = await page.evaluate(() => { cancelAnimationFrame(window.__sampling); return window.__seen; });
    check(await field.inputValue() === 'hongkong', 'the field holds exactly "hongkong" while rows update');
    const steady = seen.every((v, i) => 'hongkong'.startsWith(v) && (i === 0 || v.length > seen[i - 1].length));
    check(steady, `the field never blanked or replayed (${JSON.stringify(seen)})`);

    // A star tap, timed in the page from the click to the changed star.
    figures.starTapMs = Math.round(await page.evaluate(() => new Promise((resolve) => {
      const star = document.querySelector('[data-key="n0"] [aria-label="收藏"]');
      const start = performance.now();
      const wait = () => {
        if (document.querySelector('[data-key="n0"] [aria-label="取消收藏"]')) resolve(performance.now() - start);
        else requestAnimationFrame(wait);
      };
      star.click();
      wait();
    })));
    check(true, `a star tap shows (${figures.starTapMs} ms)`);

    await page.getByLabel('清除').click();
    await page.getByText('共 5000 个节点', { exact: true }).waitFor();
    // The user scrolls the list to its end: the page asks for the last window.
    await page.locator('[data-key="nodes"]').evaluate((list) => { list.scrollTop = list.scrollHeight; });
    await page.getByText('德国 Germany 625', { exact: true }).waitFor({ state: 'visible' });
    check(true, 'scrolling to the end shows the last row');
    await page.screenshot({ path: path.join(shotDir, 'bench-list-end.png') });
    await page.locator('[data-key="nodes"]').evaluate((list) => { list.scrollTop = 0; });
    await page.getByText('香港 HongKong 1', { exact: true }).waitFor({ state: 'visible' });
    await page.getByText('到底部', { exact: true }).click();
    await page.getByText('德国 Germany 625', { exact: true }).waitFor({ state: 'visible' });
    check(true, 'scrolling to the last row by its index shows it');
    check(errors.length === 0, `no script errors in the large page ${errors.join('; ')}`);
    fs.writeFileSync(path.join(shotDir, 'bench-list.json'), JSON.stringify(figures, null, 2));
    console.log(`figures ${JSON.stringify(figures)}`);
  } finally {
    await page.close();
    bench.child.kill('SIGTERM');
  }
}

const { child, url } = await startFixture();
const { port, pathname } = new URL(url);
const token = pathname.split('/')[1];
const origin = `http://127.0.0.1:${port}`;
let browser;
let failed = false;
try {
  // ---- refusals first, with a positive control beside each ----
  check(await get(port, `/${token}/`) === 200, 'the page loads with the token');
  check(await get(port, '/wrongtoken0000/') === 403, 'a wrong token is refused');
  check(await get(port, '/') === 403, 'no token is refused');
  check(await get(port, `/${token}/`, { Host: `evil.example:${port}` }) === 403, 'a foreign Host is refused');
  check(await handshake(port, `/${token}/ws`, { Origin: origin }) === 101, 'the socket opens with token and Origin');
  check(await handshake(port, `/${'0'.repeat(token.length)}/ws`, { Origin: origin }) === 403, 'a socket with a wrong token is refused');
  check(await handshake(port, `/${token}/ws`, { Origin: 'http://evil.example' }) === 403, 'a socket from a foreign Origin is refused');
  check(await handshake(port, `/${token}/ws`, {}) === 403, 'a socket without Origin is refused');

  // ---- the fixture in Chromium ----
  if (!chromiumPath) throw new Error('no chromium on PATH nor in ZVK_CHROMIUM (scripts/install-deps installs it)');
  const { chromium } = require('playwright-core');
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--disable-gpu'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  // launch() gives a fresh, empty profile.
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args });
  const context = await browser.newContext({ viewport: { width: 480, height: 680 }, locale: 'zh-CN' });
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  const pageErrors = [];
  page.on('pageerror', (err) => pageErrors.push(String(err)));
  // The address without its slash lands inside the token's folder, so the page's files load.
  await page.goto(url.replace(/\/$/, ''));
  check(page.url() === url, 'the bare token address is redirected into its folder');

  const shown = (text) => page.getByText(text, { exact: true }).waitFor({ state: 'visible' });

  await shown('点击次数: 0');
  await page.getByText('点我', { exact: true }).click();
  await shown('点击次数: 1');
  check(true, 'a tap reaches the page and the count shows');

  const field = page.getByPlaceholder('输入名字');
  await field.fill('泽卡罗');
  await shown('你好, 泽卡罗');
  await field.click();
  await page.keyboard.insertText('用户');  // what an input method commits
  await shown('你好, 泽卡罗用户');
  check(true, 'Chinese text typed into the field reaches the state');

  await page.screenshot({ path: path.join(shotDir, 'fixture-home.png') });

  await page.getByText('打开详情', { exact: true }).click();
  await shown('来源: home');
  await page.getByText('选择蓝色', { exact: true }).click();
  await shown('详情结果: {"color":"blue"}');
  check(true, 'a pushed route pops with its result');

  await page.getByText('打开详情', { exact: true }).click();
  await shown('来源: home');
  await page.getByLabel('返回').click();
  await shown('详情结果: 无结果');
  check(true, 'the back button pops without a result');

  await page.getByText('删除', { exact: true }).click();
  await shown('确定删除这条规则？');
  await page.screenshot({ path: path.join(shotDir, 'fixture-dialog.png') });
  await page.getByText('确定', { exact: true }).click();
  await shown('对话框: yes');
  await page.getByText('删除', { exact: true }).click();
  await shown('确定删除这条规则？');
  await page.keyboard.press('Escape');
  await shown('对话框: 已取消');
  check(true, 'a dialog gives its answer, and Escape dismisses it');

  await page.getByText('提示', { exact: true }).click();
  await shown('已保存');
  await page.getByText('已保存', { exact: true }).waitFor({ state: 'detached', timeout: 5000 });
  check(true, 'a toast shows and goes by itself');

  await page.getByLabel('全部元素').click();
  await shown('全部元素');
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(shotDir, 'fixture-gallery.png'), fullPage: true });
  const plainLine = await page.getByText('12:00:01 INFO  启动完成').evaluate((n) => getComputedStyle(n).color);
  check(plainLine === 'rgba(255, 255, 255, 0.7)', `a log line without a colour takes the canvas's text colour (${plainLine})`);
  // A reorderable column: the first row dragged below the second.
  const [firstRow, secondRow] = await page.locator('.z-reorder > *').all();
  await secondRow.scrollIntoViewIfNeeded();
  const handle = await firstRow.locator('[data-handle]').boundingBox();
  const past = await secondRow.boundingBox();
  const x = handle.x + handle.width / 2;
  const y = handle.y + handle.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let k = 1; k <= 8; k++) await page.mouse.move(x, y + (past.height * 1.2 * k) / 8);
  await page.mouse.up();
  await page.waitForFunction(() => {
    const rows = [...document.querySelectorAll('.z-reorder > *')].map((n) => n.innerText.trim());
    return rows.length >= 2 && rows[0].startsWith('日本 02') && rows[1].startsWith('香港 01');
  }, null, { timeout: 5000 }).catch(() => {});
  const rows = (await page.locator('.z-reorder > *').allInnerTexts()).map((t) => t.trim());
  check(rows[0].startsWith('日本 02') && rows[1].startsWith('香港 01'), `a row drags below the next (${rows.join(' | ')})`);
  const drawn = await page.locator('.z-icon svg path').count();
  check(drawn > 0, 'icons are drawn as vector shapes');
  check(pageErrors.length === 0, `no script errors in the page ${pageErrors.join('; ')}`);

  await benchList(context);
} catch (err) {
  failed = true;
  console.error(String(err && err.stack || err));
} finally {
  if (browser) await browser.close();
  child.kill('SIGTERM');
}
process.exit(failed ? 1 : 0);
