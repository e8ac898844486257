// The message page in Chromium against the stand-in service: paging to the
// end, a message holding markup shown as text, a tap that marks one read,
// rows that stay put on screen while the window moves, and a divider under
// every row but the last, drawn whole at both window sizes.
import { bothSizes, check } from '../../testing/screens_browser_kit.mjs';
import { key, readMessages, shown } from '../account/account_scenario_kit.mjs';

export const scenarios = [
  {
    name: 'account-messages', args: ['--route', '/home/scaffold?tab=1', '--push', '/user/message', '--service', '--manual'],
    wait: '系统通知 45',
    after: async (page, shot) => {
      const read = await readMessages(page, (n) => shot(`account-${n}`));
      check(read.after !== read.before, `messages: a tap marks one read (${read.before} -> ${read.after})`);
      const rows = await page.evaluate(() => [...document.querySelectorAll('[data-key^="message_"]')]
        .filter((e) => /^message_\d+$/.test(e.dataset.key)).length);
      check(rows > 0 && rows < 45, `messages: with one open, only the rows near the view are drawn (${rows} of 45)`);
      await shot('account-messages-end');
      // From the top, with the first message open: a scroll moves the rows by just that
      // much, also when the window moves and drawn rows give way to estimated ones.
      await key(page, 'message_rows').evaluate((e) => { e.scrollTop = 0; });
      await shown(page, '本月套餐已续期，感谢您的支持。服务条款有更新，请在官网查看详情。');
      const windowOf = () => page.evaluate(() => {
        const slots = document.querySelectorAll('[data-key="message_rows"] > [data-slot]');
        return `${slots[0]?.dataset.slot}|${slots[slots.length - 1]?.dataset.slot}`;
      });
      for (let step = 0; step < 4; step++) {
        const before = await page.evaluate(() => {
          const list = document.querySelector('[data-key="message_rows"]');
          const low = list.getBoundingClientRect().top + list.clientHeight * 0.9;
          const row = [...list.querySelectorAll('[data-key^="message_"]')].find((e) => e.getBoundingClientRect().bottom > low);
          return { key: row.dataset.key, top: row.getBoundingClientRect().top, by: Math.round(list.clientHeight * 0.8) };
        });
        const shownWindow = await windowOf();
        await key(page, 'message_rows').evaluate((e, by) => e.scrollBy(0, by), before.by);
        await page.waitForFunction((w) => {
          const slots = document.querySelectorAll('[data-key="message_rows"] > [data-slot]');
          return `${slots[0]?.dataset.slot}|${slots[slots.length - 1]?.dataset.slot}` !== w;
        }, shownWindow);
        const top = await page.evaluate((k) => document.querySelector(`[data-key="${k}"]`)?.getBoundingClientRect().top, before.key);
        check(top !== undefined && Math.abs(before.top - before.by - top) < 1.5,
          `messages: the window moved, and a ${before.by} px scroll moved ${before.key} by as much (${before.top} -> ${top})`);
      }
    },
  },
  {
    name: 'account-messages-dividers', args: ['--route', '/home/scaffold?tab=1', '--push', '/user/message', '--service', '--manual'],
    wait: '系统通知 45', sizes: bothSizes,
    after: async (page, shot) => {
      await shot();
      // A line of a fraction of a device pixel is drawn on a pixel row or on none, by where it falls.
      const heights = await page.evaluate(() => [...document.querySelectorAll('[data-key^="message_slot_"]')]
        .filter((slot) => slot.children.length > 1)
        .map((slot) => slot.lastElementChild.getBoundingClientRect().height * window.devicePixelRatio));
      check(heights.length > 1 && heights.every((h) => h >= 1 && Math.abs(h - Math.round(h)) < 0.01),
        `messages: every divider is whole device pixels thick (${[...new Set(heights)].join(', ')})`);
    },
  },
];
