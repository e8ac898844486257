// The account pages of the whole client, in Debian's Chromium: the stand-in
// service, the runner with the app library, and the core it starts. On the
// demo account: a device kicked out with ban, feedback sent (the service
// records its diagnostic report), the messages paged and marked. Then a
// registration, a sign-in to another account while connected (the toast, the
// connection stopped, the card shows it), a password change and a sign-in with
// it, and a reset with the code the service mailed. Screenshots go to SHOT_DIR.
//   node account_browser_test.mjs RUNNER SERVICE NODES NODE_MODULES SHOT_DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { check, mixedPort, portOpen, runBrowserTest, startStandinWorld, startUntil, until } from './browser_support.mjs';
import { fillForm, key, readMessages, register, resetPassword, sendFeedback, shown, standinAt } from
  '../../../src/screens/user/account/account_scenario_kit.mjs';

const [runnerProgram, serviceProgram, nodesProgram, nodeModules, shotDir] = process.argv.slice(2);
fs.mkdirSync(shotDir, { recursive: true });

await runBrowserTest(nodeModules, 'zvk-account-browser-', async ({ browser, work, children }) => {
  const { root, env } = await startStandinWorld(nodesProgram, serviceProgram, work, children);
  const runDir = path.join(work, 'run');
  const client = await startUntil(runnerProgram, ['--browser', 'none', '--run-dir', runDir], env, /^URL (\S+)$/m, 'the runner');
  children.push(client.child);

  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: 'zh-CN' });
  const page = await context.newPage();
  page.setDefaultTimeout(60000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const shot = async (name) => {
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(shotDir, `account-client-${name}.png`) });
  };
  // Leaves a pushed page by the back action, back on the "mine" tab.
  const backToMine = async () => {
    await page.keyboard.press('Escape');
    await key(page, 'menu_jumpToSwitchAccount').waitFor();
  };
  const buttonText = () => key(page, 'connect_button').textContent();
  try {
    await walkThrough();
  } catch (e) {
    await page.screenshot({ path: path.join(shotDir, 'account-client-failed.png') });  // what the step waited on
    throw e;
  }
  check(errors.length === 0, `no page errors ${errors.join('; ')}`);
  execFileSync(runnerProgram, ['cli', 'runner.quit', '--run-dir', runDir]);
  check(await client.exited === 0, 'the client ends when asked');

  async function walkThrough() {
    await page.goto(client.match[1]);
    await key(page, 'guide_start').click();
    await key(page, 'connect_button').waitFor();
    await key(page, 'tab_me').click();
    await shown(page, 'demo@example.com');

    // ---- devices: a kick-out with ban ----
    await key(page, 'menu_jumpToDeviceManagement').click();
    await shown(page, '已拉黑设备(1)');
    await shown(page, '苹果<b>旧平板</b>');
    check(true, 'devices: the groups, a name holding markup shown as text');
    await key(page, 'kick_d6e4f5a7b8c90a1b2c3d4e5f60718293').click();
    await shown(page, '确定要踢出此设备吗？');
    await page.getByText('同时拉黑设备（设备将无法登录此账号）', { exact: true }).click();
    await page.getByText('确定', { exact: true }).click();
    await shown(page, '已拉黑设备(2)');
    check(await key(page, 'kick_d6e4f5a7b8c90a1b2c3d4e5f60718293').count() === 0, 'devices: the kicked device left its group, banned');
    await shot('devices');
    await backToMine();

    // ---- feedback, and the report the service records ----
    await key(page, 'menu_jumpToFeedback').click();
    const diagContext = await sendFeedback(page, shot, () => standinAt(root, '/standin/client-logs'));
    check(diagContext && diagContext.message_id >= 17, `feedback: the report names the stored feedback (${diagContext?.message_id})`);
    await page.getByText('返回', { exact: true }).click();
    await key(page, 'menu_jumpToSwitchAccount').waitFor();

    // ---- messages: paged to the end, one marked read, the bell follows ----
    const badge = async () => Number((await key(page, 'unread_badge').textContent()).replace(/\D/g, '') || 0);
    await key(page, 'unread_badge').waitFor();
    const unreadBefore = await badge();
    await key(page, 'unread_message').click();
    const read = await readMessages(page, shot);
    check(read.after !== read.before, `messages: a tap marks one read (${read.before} -> ${read.after})`);
    check(true, 'messages: three pages to the end, markup shown as text');
    await shot('messages-end');
    await backToMine();
    await until(badge, (n) => n === unreadBefore - 1, `the bell shows one unread fewer than ${unreadBefore}`);
    check(true, `messages: the bell fell from ${unreadBefore} to ${unreadBefore - 1}`);

    // ---- register, and a second account ----
    await key(page, 'menu_jumpToSwitchAccount').click();
    await shown(page, '登录或注册，以切换账号');
    await fillForm(page, 'alpha@example.com', 'Alpha123', '未注册');
    check(await page.getByPlaceholder('邀请码(选填)').inputValue() === 'ZVKDEMO', 'register: the invitation code is filled in');
    await shot('register');
    await key(page, 'reg_submit').click();
    await shown(page, '当前账号: alpha@example.com');
    await page.getByText('返回我的', { exact: true }).click();
    await shown(page, 'alpha@example.com');
    check(true, 'register: the card shows the new account');
    await key(page, 'menu_jumpToSwitchAccount').click();
    await register(page, 'beta@example.com', 'Beta1234');
    await shown(page, 'beta@example.com');

    // ---- connected, sign in to the other account ----
    await key(page, 'tab_nodes').click();
    await page.getByText('香港 01').first().click();
    await until(buttonText, (t) => t === '点击连接' || t === '已连接', 'the connection settles');
    if ((await buttonText()) === '点击连接') await key(page, 'connect_button').click();
    await until(buttonText, (t) => t === '已连接', 'connected');
    const port = mixedPort(runDir);
    check(await portOpen(port), `connected: the core listens on ${port}`);
    await key(page, 'tab_me').click();
    await key(page, 'menu_jumpToSwitchAccount').click();
    await fillForm(page, 'alpha@example.com', 'Alpha123', '已注册');
    await key(page, 'reg_submit').click();
    await shown(page, '当前账号已切换，请重新连接VPN');
    await shown(page, '当前账号: alpha@example.com');
    await shot('switched');
    await page.getByText('返回我的', { exact: true }).click();
    await shown(page, 'alpha@example.com');
    check(await page.getByText('beta@example.com', { exact: true }).count() === 0, 'switch while connected: the toast, the card shows the account');
    await key(page, 'tab_nodes').click();
    await until(buttonText, (t) => t === '点击连接', 'the button shows the connection stopped');
    await until(() => portOpen(port), (open) => open === false, 'switch while connected: no core is left');
    check(true, 'switch while connected: the connection stopped and no core is left');

    // ---- change the password, sign in with it ----
    await key(page, 'tab_me').click();
    await key(page, 'menu_jumpToChangePassword').click();
    await page.getByPlaceholder('请输入您的旧密码').fill('Alpha123');
    await page.getByPlaceholder('请输入您的新密码').fill('Alpha999');
    await key(page, 'change_password_submit').click();
    await shown(page, '已提交');
    await shot('password-changed');
    await page.getByText('返回我的', { exact: true }).click();
    await key(page, 'menu_jumpToSwitchAccount').click();
    await fillForm(page, 'alpha@example.com', 'Alpha123', '已注册');
    await key(page, 'reg_submit').click();
    await shown(page, '账号或密码错误');
    check(await page.getByPlaceholder('请输入您的密码').inputValue() === 'Alpha123', 'the old password is refused and stays typed');
    await page.getByPlaceholder('请输入您的密码').fill('Alpha999');
    await key(page, 'reg_submit').click();
    await shown(page, '当前账号: alpha@example.com');
    await page.getByText('返回我的', { exact: true }).click();
    await key(page, 'notice_dialog').waitFor({ state: 'detached' });
    check(true, 'change password: the new password signs in');

    // ---- reset it with the mailed code ----
    await key(page, 'menu_jumpToSwitchAccount').click();
    await resetPassword(page, shot, 'alpha@example.com', 'Reset678', async (address) => {
      const mailed = await until(() => standinAt(root, `/standin/email-code?email=${encodeURIComponent(address)}`),
        (d) => d && d.code, 'the service mailed a code');
      return mailed.code;
    });
    await page.getByText('返回我的', { exact: true }).click();
    await shown(page, 'alpha@example.com');
    await shot('reset-signed-in');
    check(true, 'reset password: the mailed code resets it and the new password signs in');
  }
});
