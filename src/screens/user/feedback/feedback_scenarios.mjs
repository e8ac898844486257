// The feedback page in Chromium against the stand-in service: a type chosen,
// the report sent, and the diagnostic report the service recorded.
import { check } from '../../testing/screens_browser_kit.mjs';
import { sendFeedback, standinGet } from '../account/account_scenario_kit.mjs';

export const scenarios = [
  {
    name: 'account-feedback', args: ['--route', '/home/scaffold?tab=1', '--push', '/user/feedback', '--service', '--manual'],
    wait: '问题反馈',
    after: async (page, shot, { output }) => {
      const context = await sendFeedback(page, (n) => shot(`account-${n}`), () => standinGet(output, '/standin/client-logs'));
      check(!!context && context.message_id >= 17, 'feedback: the diagnostic report names the stored feedback');
    },
  },
];
