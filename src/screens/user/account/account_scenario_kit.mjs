// What the account screens' browser rows share: the stand-in service the
// fixture runs (--service), forms filled as a person fills them, and the
// registration that gives a row an account of its own.
import http from 'node:http';

// The stand-in's answer data for a plain GET of its test paths.
export function standinGet(output, pathAndQuery) {
  const root = output().match(/^SERVICE (\S+)$/m)[1];
  return new Promise((resolve, reject) => {
    http.get(`${root}${pathAndQuery}`, (res) => {
      let body = '';
      res.on('data', (c) => { body += c; });
      res.on('end', () => { try { resolve(JSON.parse(body).data); } catch (e) { reject(e); } });
    }).on('error', reject);
  });
}

export const shown = (page, text) => page.getByText(text, { exact: true }).first().waitFor({ state: 'visible' });
export const key = (page, k) => page.locator(`[data-key="${k}"]`).first();

// Scrolls a windowed list to its end, again as its window follows, until the row with that key is drawn.
export async function scrollToRow(page, listKey, rowKey) {
  await page.waitForFunction(([l, r]) => {
    const list = document.querySelector(`[data-key="${l}"]`);
    if (list) list.scrollTop = list.scrollHeight;
    return document.querySelector(`[data-key="${r}"]`) !== null;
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
