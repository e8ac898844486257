// The message page in Chromium against the stand-in service: paging to the
// end, a message holding markup shown as text, and a tap that marks one read.
import { check } from '../../testing/screens_browser_kit.mjs';
import { key, shown } from '../account/account_scenario_kit.mjs';

export const scenarios = [
  {
    name: 'account-messages', args: ['--route', '/home/scaffold?tab=1', '--push', '/user/message', '--service', '--manual'],
    wait: '系统通知 45',
    after: async (page, shot) => {
      await shot();
      const before = await key(page, 'all_read').innerText();
      await key(page, 'message_45').click();
      await page.waitForFunction((b) => document.querySelector('[data-key="all_read"]').innerText !== b, before);
      check(true, `messages: a tap marks one read (${before} -> ${await key(page, 'all_read').innerText()})`);
      await shot('account-messages-read');
      for (const next of ['系统通知 25', '系统通知 5']) {
        await key(page, 'paged_footer').evaluate((e) => { e.scrollIntoView(); e.click(); });
        await shown(page, next);
      }
      await shown(page, '没有更多了');
      await shown(page, '<b>不是粗体</b> <a href="javascript:alert(1)">链接</a>');
      const rows = await page.evaluate(() => [...document.querySelectorAll('[data-key^="message_"]')]
        .filter((e) => /^message_\d+$/.test(e.dataset.key)).length);
      check(rows === 45, `messages: 45 rows after two more pages (${rows})`);
      await shot('account-messages-end');
    },
  },
];
