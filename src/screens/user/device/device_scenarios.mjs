// The device page in Chromium against the stand-in service: the groups, a
// name holding markup shown as text, and a kick-out with ban and its two toasts.
import { check } from '../../testing/screens_browser_kit.mjs';
import { key, shown } from '../account/account_scenario_kit.mjs';

export const scenarios = [
  {
    name: 'account-devices', args: ['--route', '/home/scaffold?tab=1', '--push', '/user/device-management', '--service', '--manual'],
    wait: '设备管理',
    after: async (page, shot) => {
      await shown(page, '已拉黑设备(1)');
      await shown(page, '苹果<b>旧平板</b>');
      check(true, 'devices: a name holding markup is text');
      await shot();
      await key(page, 'kick_d6e4f5a7b8c90a1b2c3d4e5f60718293').click();
      await shown(page, '确定要踢出此设备吗？');
      await page.getByText('同时拉黑设备（设备将无法登录此账号）', { exact: true }).click();
      await shot('account-devices-kick');
      await page.getByText('确定', { exact: true }).click();
      // The service's message and the page's own toast come together: one above the other.
      const toasts = await (await page.waitForFunction(() => {
        const box = (t) => [...document.querySelectorAll('.z-layer.toast .z-text')].find((e) => e.textContent === t)
          ?.getBoundingClientRect();
        const a = box('已踢出并禁止登录');
        const b = box('拉黑完成');
        return a && b && { a: [a.top, a.bottom], b: [b.top, b.bottom] };
      })).jsonValue();
      await page.waitForFunction(() => [...document.querySelectorAll('.z-layer.toast .z-animated')]
        .every((e) => e.getAnimations().every((a) => a.playState !== 'running')));
      await shot('account-devices-toasts');
      check(toasts.a[1] <= toasts.b[0] || toasts.b[1] <= toasts.a[0],
        `devices: two toasts at once are both readable (${toasts.a} and ${toasts.b})`);
      await shown(page, '已拉黑设备(2)');
      check(true, 'devices: a kick-out with ban blacklists the device');
      await shot('account-devices-banned');
    },
  },
  {
    name: 'account-devices-dark', args: ['--route', '/home/scaffold?tab=1', '--push', '/user/device-management', '--service', '--manual'],
    wait: '设备管理', dark: true,
    after: async (page, shot) => {
      await shown(page, '已拉黑设备(1)');
      await shot();
    },
  },
];
