// The account forms in Chromium against the stand-in service: a registration,
// a switch while connected (toast, connection stopped, the card shows the new
// account), a password change then a sign-in with it, and a reset with the
// code the service mailed.
import { check } from '../../testing/screens_browser_kit.mjs';
import { fillForm, key, register, resetPassword, shown, standinGet } from './account_scenario_kit.mjs';

export const scenarios = [
  {
    name: 'account-register', args: ['--route', '/home/scaffold?tab=1', '--push', '/user/account/switch', '--service', '--manual'],
    wait: '登录或注册，以切换账号',
    after: async (page, shot) => {
      await fillForm(page, 'newuser@example.com', 'Abc12345', '未注册');
      check(await page.getByPlaceholder('邀请码(选填)').inputValue() === 'ZVKDEMO', 'register: the invitation code is filled in');
      await shot('account-register-form');
      await key(page, 'reg_submit').click();
      await shown(page, '当前账号: newuser@example.com');
      await shot();
      await page.getByText('返回我的', { exact: true }).click();
      await shown(page, 'newuser@example.com');
      check(true, 'register: the new account is the current one');
    },
  },
  {
    name: 'account-switch-connected', args: ['--route', '/home/scaffold', '--connected', '--service'], wait: '已连接',
    after: async (page, shot) => {
      await key(page, 'tab_me').click();
      await key(page, 'menu_jumpToSwitchAccount').click();
      await shown(page, '登录或注册，以切换账号');
      await register(page, 'second@example.com', 'Second123');
      await shown(page, '当前账号已切换，请重新连接VPN');
      await shown(page, 'second@example.com');
      await shot();
      check(true, 'switch while connected: the toast, and the card shows the new account');
      await key(page, 'tab_nodes').click();
      await shown(page, '点击连接');
      check(true, 'switch while connected: the connection was stopped');
    },
  },
  {
    name: 'account-change-password',
    args: ['--route', '/home/scaffold?tab=1', '--push', '/user/account/change-password', '--push', '/user/account/switch', '--service', '--manual'],
    wait: '登录或注册，以切换账号',
    after: async (page, shot) => {
      await register(page, 'changer@example.com', 'Old12345');
      await shown(page, '当前账号: changer@example.com');
      await page.getByPlaceholder('请输入您的旧密码').fill('Old12345');
      await page.getByPlaceholder('请输入您的新密码').fill('New12345');
      await shot('account-change-password-form');
      await key(page, 'change_password_submit').click();
      await shown(page, '已提交');
      await shot();
      await page.getByText('返回我的', { exact: true }).click();
      await key(page, 'menu_jumpToSwitchAccount').click();
      await fillForm(page, 'changer@example.com', 'New12345', '已注册');
      await key(page, 'reg_submit').click();
      await shown(page, '当前账号: changer@example.com');
      check(true, 'change password: the new password signs in');
    },
  },
  {
    name: 'account-reset-password',
    args: ['--route', '/home/scaffold?tab=1', '--push', '/user/account/switch', '--service', '--manual'],
    wait: '登录或注册，以切换账号',
    after: async (page, shot, { output }) => {
      await register(page, 'forgot@example.com', 'Old12345');
      await key(page, 'menu_jumpToSwitchAccount').click();
      await resetPassword(page, (n) => shot(`account-${n}`), 'forgot@example.com', 'Reset678',
        async (address) => (await standinGet(output, `/standin/email-code?email=${encodeURIComponent(address)}`)).code);
      check(true, 'reset password: the mailed code resets it and the new password signs in');
    },
  },
];
