// The "mine" tab in the screens' browser test: the card with its masked
// password, the server's menu, a fixed row that opens its screen and comes
// back, the FAQ, and the plan page from the card's buy button.
import { bothSizes, check } from '../testing/screens_browser_kit.mjs';

export const scenarios = [
  {
    name: 'user-tab', args: ['--route', '/home/scaffold?tab=1', '--manual'], wait: 'demo@example.com', sizes: bothSizes,
    after: async (page, shot) => {
      check(await page.getByText('*******', { exact: true }).isVisible(), 'user tab: the password is masked');
      await page.locator('[data-key="user_info_password_line"]').click();
      await page.getByText('Tmp12345', { exact: true }).waitFor();
      check(true, 'user tab: a tap shows the password');
      for (const t of ['服务公告', '好友邀请', '权益记录', '常见问题', '设备管理', '关于我们', '客服邮箱']) {
        check(await page.getByText(t, { exact: true }).count() === 1, `user tab: the menu row ${t}`);
      }
      check(await page.locator('[data-key="unread_badge"]').isVisible(), 'user tab: the bell counts the unread messages');
      await shot();
    },
  },
  {
    name: 'user-tab-entry', args: ['--route', '/home/scaffold?tab=1', '--manual'], wait: 'demo@example.com',
    after: async (page, shot) => {
      await page.locator('[data-key="menu_jumpToBill"]').click();
      await page.locator('[data-key="app_bar_back"]').waitFor();
      await page.locator('[data-key="app_bar_back"]').click();
      await page.getByText('demo@example.com', { exact: true }).waitFor();
      check(true, 'user tab: an entry opens its screen and back returns');
      await page.locator('[data-key="menu_jumpToFaq"]').click();
      await page.getByText('新手入门：问题 1', { exact: true }).waitFor();
      check(await page.getByText('这是「新手入门」第 1 个问题的解答。', { exact: true }).isVisible(), 'faq: the first answer is open');
      await shot('faq');
      await page.locator('[data-key="app_bar_back"]').click();
      await page.locator('[data-key="user_info_button"]').click();
      await page.getByText('高级会员(2)', { exact: true }).waitFor();
      check(await page.getByText('立即购买 (￥10.49元)', { exact: true }).isVisible(), 'plan page: the price with the discount');
      await shot('plan');
    },
  },
  {
    name: 'plan-page', args: ['--route', '/product/home', '--manual'], wait: '高级会员(2)', sizes: bothSizes,
    after: async (page, shot) => {
      await page.locator('[data-key="payment_1"]').click();
      await page.getByText('立即购买 (￥12.35元)', { exact: true }).waitFor();
      check(true, 'plan page: another method, another price');
      await page.locator('[data-key="product_tab_0"]').click();
      await page.getByText('立即购买 (￥25.5元)', { exact: true }).waitFor();
      check(true, 'plan page: the first group');
      await shot();
      await page.locator('[data-key="privilege_compare"]').click();
      await page.getByText('VIP特权对比', { exact: true }).waitFor();
      await page.getByText('推荐使用支付宝，到账最快。', { exact: true }).waitFor();
      check(true, 'plan page: the comparison');
      await shot('compare');
    },
  },
  {
    name: 'credential-card', args: ['--route', '/home/scaffold?tab=1', '--manual'], wait: 'demo@example.com',
    after: async (page, shot) => {
      await page.locator('[data-key="user_info_save"]').click();
      await page.getByText('保存到本地', { exact: true }).waitFor();
      await page.getByText('账号信息，请妥善保管，勿外泄', { exact: true }).waitFor();
      check(true, 'user tab: the credentials card');
      await page.waitForTimeout(400);
      await shot();
    },
  },
];
