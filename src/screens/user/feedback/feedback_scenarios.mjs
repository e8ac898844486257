// The feedback page in Chromium against the stand-in service: a type chosen,
// the report sent, and the diagnostic report the service recorded.
import { check } from '../../testing/screens_browser_kit.mjs';
import { key, shown, standinGet } from '../account/account_scenario_kit.mjs';

export const scenarios = [
  {
    name: 'account-feedback', args: ['--route', '/home/scaffold?tab=1', '--push', '/user/feedback', '--service', '--manual'],
    wait: '问题反馈',
    after: async (page, shot, { output }) => {
      await key(page, 'feedback_type').click();
      await page.getByText('连接问题', { exact: true }).click();
      await page.getByPlaceholder('请详细描述问题，如需上传截图请在移动端操作').fill('连接后打不开网页');
      await shot('account-feedback-form');
      await key(page, 'feedback_submit').click();
      await shown(page, '反馈已提交');
      await shot();
      let reports = [];
      for (let i = 0; i < 50 && !reports.some((r) => r.type === 'feedback_diag'); i++) {
        reports = await standinGet(output, '/standin/client-logs');
        await page.waitForTimeout(100);
      }
      const diag = reports.find((r) => r.type === 'feedback_diag');
      const context = diag && (typeof diag.context === 'string' ? JSON.parse(diag.context) : diag.context);
      check(!!context && context.message_id >= 17, 'feedback: the diagnostic report names the stored feedback');
    },
  },
];
