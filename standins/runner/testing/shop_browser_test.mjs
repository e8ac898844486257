// The "mine" tab and the plan shop of the whole client, in Debian's Chromium:
// the stand-in service, the runner with the app library. The account card
// and the tray's account lines; a plan bought in the browser (the runner keeps
// the link the client opened, the test opens it to pay, the paying page's next
// poll sees it, the success's "返回" leaves the plan page, the card shows the
// new VIP time); a redemption code; the benefit records paged by scrolling.
// Screenshots go to SHOT_DIR.
//   node shop_browser_test.mjs RUNNER SERVICE NODES NODE_MODULES SHOT_DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { check, runBrowserTest, startStandinWorld, startUntil, until } from './browser_support.mjs';

const [runnerProgram, serviceProgram, nodesProgram, nodeModules, shotDir] = process.argv.slice(2);
fs.mkdirSync(shotDir, { recursive: true });

function get(url) {
  return new Promise((resolve, reject) => {
    const req = http.get(url, { timeout: 8000 }, (res) => {
      let body = '';
      res.on('data', (c) => { body += c; });
      res.on('end', () => resolve({ status: res.statusCode, body }));
    });
    req.on('error', reject);
    req.on('timeout', () => req.destroy(new Error('timed out')));
  });
}

await runBrowserTest(nodeModules, 'zvk-shop-browser-', async ({ browser, work, children }) => {
  const { root, data, env } = await startStandinWorld(nodesProgram, serviceProgram, work, children);
  const runDir = path.join(work, 'run');
  const client = await startUntil(runnerProgram, ['--browser', 'none', '--run-dir', runDir], env, /^URL (\S+)$/m, 'the runner');
  children.push(client.child);
  const state = () => JSON.parse(execFileSync(runnerProgram, ['cli', 'runner.state', '--run-dir', runDir]).toString());

  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: 'zh-CN' });
  const page = await context.newPage();
  page.setDefaultTimeout(60000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(client.match[1]);
  await page.locator('[data-key="guide_start"]').click();
  await page.locator('[data-key="connect_button"]').waitFor();

  // ---- the "mine" tab ----
  await page.locator('[data-key="tab_me"]').click();
  await page.getByText('demo@example.com', { exact: true }).first().waitFor();
  await page.getByText('会员剩余 30 天', { exact: true }).waitFor();
  for (const row of ['服务公告', '代理中心', '权益记录', '常见问题', '共享账号', '设备管理', '关于我们', '使用教程']) {
    check(await page.getByText(row, { exact: true }).count() >= 1, `the menu shows ${row}`);
  }
  check(await page.getByText('*******', { exact: true }).count() === 1, 'the temporary password is masked');
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(shotDir, 'shop-mine.png') });

  // ---- the tray's account lines follow the account ----
  await page.locator('[data-tray="icon"]').click({ button: 'right' });
  await page.locator('.desk-menu [data-tray-key="account_vip_time"]').waitFor();
  const labels = await page.locator('.desk-menu .desk-label').allTextContents();
  check(labels.includes('会员剩余 30 天') && labels.some((l) => l.startsWith('本周期已用')) &&
        labels.some((l) => l.startsWith('同步时间：') && !l.includes('加载中')),
  `the tray shows the plan, the traffic and the sync time (${labels.join(' | ')})`);
  await page.screenshot({ path: path.join(shotDir, 'shop-tray.png') });
  await page.keyboard.press('Escape');
  await page.mouse.click(640, 300);

  // ---- buy in the browser ----
  await page.locator('[data-key="user_info_button"]').click();
  await page.getByText('高级会员(3)', { exact: true }).waitFor();
  await page.locator('[data-key="payment_1"]').click();
  await page.getByText('立即购买 (￥16.83元)', { exact: true }).waitFor();
  check(true, 'the plan page: 支付宝 takes its 85 % of 19.8');
  await page.screenshot({ path: path.join(shotDir, 'shop-plan.png') });
  await page.locator('[data-key="buy_button"]').click();
  await page.getByText('支付中', { exact: true }).waitFor();
  const link = await until(() => state().openedUrls || [], (urls) => urls.some((u) => u.includes('/pay/order?')),
    'the runner got the pay link');
  const payUrl = link.find((u) => u.includes('/pay/order?'));
  check(payUrl.startsWith(root), `the link is the service's pay page (${payUrl})`);
  await page.screenshot({ path: path.join(shotDir, 'shop-paying.png') });
  const paid = await get(payUrl);
  check(paid.status === 200 && paid.body.includes('支付成功'), 'the test pays in its own browser');
  await page.getByText('支付成功！', { exact: true }).waitFor({ timeout: 20000 });
  check(true, 'the next poll sees the payment');
  await page.screenshot({ path: path.join(shotDir, 'shop-paid.png') });
  await page.getByText('返回', { exact: true }).click();
  await page.locator('[data-key="product_home"]').waitFor({ state: 'detached' });
  check(true, '"返回" leaves the plan page');
  await page.getByText('会员剩余 60 天', { exact: true }).waitFor();
  check(true, 'the card shows the new VIP time');

  // ---- a redemption code ----
  await page.locator('[data-key="user_info_button"]').click();
  await page.getByText('用兑换码', { exact: true }).click();
  await page.locator('[data-key="redeem_code_field"] input').fill('ZVKDEMO 07DAYS');
  await page.getByText('确认兑换', { exact: true }).click();
  await page.getByText('兑换成功！', { exact: true }).waitFor();
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(shotDir, 'shop-redeemed.png') });
  await page.getByText('返回我的', { exact: true }).click();
  await page.locator('[data-key="product_home"]').waitFor({ state: 'detached' });
  await page.getByText('会员剩余 67 天', { exact: true }).waitFor();
  check(true, 'a code redeemed; "返回我的" leaves the plan page and the card shows the time');

  // ---- the benefit records, paged by scrolling: the code and the plan on top of the 45 ----
  await page.locator('[data-key="menu_jumpToBill"]').click();
  await page.locator('[data-key="bill_0"]').waitFor();
  const first = await page.locator('[data-key="bill_0"]').innerText();
  const second = await page.locator('[data-key="bill_1"]').innerText();
  check(first.includes('兑换码') && first.includes('+7天') && second.includes('购买套餐'),
    'the redemption and the purchase head the bills');
  for (let i = 0; i < 40 && await page.locator('[data-key="bill_46"]').count() === 0; i++) {
    await page.locator('[data-key="bill_list"]').hover();
    await page.mouse.wheel(0, 1500);
    await page.waitForTimeout(150);
  }
  await page.locator('[data-key="bill_46"]').waitFor();
  await page.getByText('没有更多了', { exact: true }).waitFor();
  check(await page.locator('[data-key="bill_47"]').count() === 0, '47 bills in three pages by scrolling');
  await page.screenshot({ path: path.join(shotDir, 'shop-bills.png') });

  check(errors.length === 0, `no page errors ${errors.join('; ')}`);
  execFileSync(runnerProgram, ['cli', 'runner.quit', '--run-dir', runDir]);
  check(await client.exited === 0, 'the client ends when asked');
});
