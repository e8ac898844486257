// What the account screens' browser rows share (and the whole client's run of
// them, standins/runner/testing/account_browser_test.mjs): the stand-in
// service's test paths, forms filled as a person fills them, the registration
// that gives a row an account of its own, and the walks through the feedback,
// message and reset pages. A walk waits on what it needs and throws when it
// does not come; what it saw goes back for the caller's checks.
import http from 'node:http';

// The stand-in's answer data for a plain GET of one of its test paths under its plain root.
export function standinAt(root, pathAndQuery) {
  return new Promise((resolve, reject) => {
    const req = http.get(`${root}${pathAndQuery}`, { timeout: 8000 }, (res) => {
      let body = '';
      res.on('data', (c) => { body += c; });
      res.on('end', () => { try { resolve(JSON.parse(body).data); } catch (e) { reject(e); } });
    });
    req.on('error', reject);
    req.on('timeout', () => req.destroy(new Error('timed out')));
  });
}

// The same for the fixture's in-process service, whose root it printed as "SERVICE <root>".
export function standinGet(output, pathAndQuery) {
  return standinAt(output().match(/^SERVICE (\S+)$/m)[1], pathAndQuery);
}

export const shown = (page, text) => page.getByText(text, { exact: true }).first().waitFor({ state: 'visible' });
export const key = (page, k) => page.locator(`[data-key="${k}"]`).first();

// Scrolls a windowed list to its end, again as its window follows, until the
// row with that key is drawn and in the list's view.
export async function scrollToRow(page, listKey, rowKey) {
  await page.waitForFunction(([l, r]) => {
    const list = document.querySelector(`[data-key="${l}"]`);
    if (!list) return false;
    list.scrollTop = list.scrollHeight;
    const row = document.querySelector(`[data-key="${r}"]`);
    return row !== null && row.getBoundingClientRect().bottom <= list.getBoundingClientRect().bottom + 1;
  }, [listKey, rowKey], { polling: 100 });
}

// Types the address and leaves the field (the existence check runs), then the password.
export async function fillForm(page, address, password, mark) {
  await page.getByPlaceholder('请输入您的邮箱或手机号').fill(address);
  await page.getByPlaceholder('请输入您的密码').click();
  await shown(page, mark);
  await page.getByPlaceholder('请输入您的密码').fill(password);
}

// Registers the address on the open form and closes its page with "返回我的".
export async function register(page, address, password) {
  await fillForm(page, address, password, '未注册');
  await key(page, 'reg_submit').click();
  await shown(page, `当前账号: ${address}`);
  await page.getByText('返回我的', { exact: true }).click();
  await key(page, 'notice_dialog').waitFor({ state: 'detached' });
}

// On the open feedback page: a connection problem sent, then the diagnostic
// report's context the service recorded for it (null when none came).
export async function sendFeedback(page, shot, clientLogs) {
  await key(page, 'feedback_type').click();
  await page.getByText('连接问题', { exact: true }).click();
  await page.getByPlaceholder('请详细描述问题，如需上传截图请在移动端操作').fill('连接后打不开网页');
  await shot('feedback-form');
  await key(page, 'feedback_submit').click();
  await shown(page, '反馈已提交');
  await shot('feedback-sent');
  for (let i = 0; i < 100; i++) {
    const diag = (await clientLogs()).find((r) => r.type === 'feedback_diag');
    if (diag) return typeof diag.context === 'string' ? JSON.parse(diag.context) : diag.context;
    await page.waitForTimeout(100);
  }
  return null;
}

// On the open message page of an account with the stand-in's 45 messages: the
// newest opened (its tap marks it read), then the further pages to the end.
// The mark-all-read button's texts before and after the tap.
export async function readMessages(page, shot) {
  await shown(page, '系统通知 45');
  await shot('messages');
  const before = await key(page, 'all_read').innerText();
  await key(page, 'message_45').click();
  await page.waitForFunction((b) => document.querySelector('[data-key="all_read"]').innerText !== b, before);
  await shot('messages-read');
  for (const next of ['系统通知 25', '系统通知 5']) {
    await scrollToRow(page, 'message_rows', 'paged_footer');
    await key(page, 'paged_footer').click();
    await shown(page, next);
  }
  await scrollToRow(page, 'message_rows', 'paged_footer');
  await shown(page, '没有更多了');
  await shown(page, '<b>不是粗体</b> <a href="javascript:alert(1)">链接</a>');
  return { before, after: await key(page, 'all_read').innerText() };
}

// From the switch page: the address's password reset with the code the service
// mailed (mailedCode(address) reads it), then a sign-in with the new password.
export async function resetPassword(page, shot, address, password, mailedCode) {
  await key(page, 'forget_password_link').click();
  await shown(page, '通过邮箱或手机验证码找回');
  await page.getByPlaceholder('请输入您的邮箱或手机号').fill(address);
  await page.getByPlaceholder('请输入验证码').click();
  await shown(page, '已注册');
  await key(page, 'fetch_code').click();
  await shown(page, '59秒后获取');
  await page.getByPlaceholder('请输入验证码').fill(await mailedCode(address));
  await page.getByPlaceholder('请输入您的新密码').fill(password);
  await shot('reset-form');
  await key(page, 'reset_submit').click();
  await shown(page, `请牢记新密码: ${password}`);
  await shot('reset-done');
  await page.getByText('返回', { exact: true }).click();
  await key(page, 'notice_dialog').waitFor({ state: 'detached' });
  await fillForm(page, address, password, '已注册');
  await key(page, 'reg_submit').click();
  await shown(page, `当前账号: ${address}`);
}
