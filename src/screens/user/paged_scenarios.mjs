// The paged lists in Chromium against the stand-in service: the benefit
// records paged by scrolling to their end, the traffic records' days opening,
// the messages in the dark look, and the empty list with its reload button.
import { bothSizes, check } from '../testing/screens_browser_kit.mjs';
import { key, shown } from './account/account_scenario_kit.mjs';

const open = (route) => ['--route', '/home/scaffold?tab=1', '--push', route, '--service', '--manual'];

// Scrolls the benefit records to their end until the footer says so.
const billsToEnd = (name) => async (page, shot) => {
  await shown(page, '签到天数');
  await shot();
  await page.waitForFunction(() => {
    const list = document.querySelector('[data-key="bill_list_rows"]');
    list.scrollTop = list.scrollHeight;
    return [...document.querySelectorAll('.z-text')].some((e) => e.textContent === '没有更多了');
  }, null, { polling: 200 });
  await shot(`${name}-end`);
};

export const scenarios = [
  // The stand-in answers at once; the kit's page takes 300 ms a page, long
  // enough to see the footer of the same list while the next page loads.
  ...[false, true].map((dark) => ({
    name: `kit-paged-loading${dark ? '-dark' : ''}`, args: ['--route', '/kit/paged'], wait: '账单 #1001', dark,
    after: async (page, shot) => {
      await key(page, 'paged_footer').scrollIntoViewIfNeeded();
      await key(page, 'paged_footer').click();
      // The footer's word gives way to its spinner.
      await page.waitForFunction(() => !document.querySelector('[data-key="paged_footer"]')?.textContent.includes('上滑加载更多'));
      await shot();
      await shown(page, '账单 #1021');
    },
  })),
  {
    name: 'account-bills', args: open('/user/bill'), wait: '权益记录', sizes: bothSizes,
    after: async (page, shot) => {
      await billsToEnd('account-bills')(page, shot);
      check(await key(page, 'bill_44').count() === 1, 'bills: all 45 rows by scrolling');
    },
  },
  {
    name: 'account-bills-dark', args: open('/user/bill'), wait: '权益记录', dark: true,
    after: billsToEnd('account-bills-dark'),
  },
  ...[false, true].map((dark) => ({
    name: `account-flow-records${dark ? '-dark' : ''}`, args: open('/user/flow-records'), wait: '流量记录', dark,
    after: async (page, shot) => {
      await shown(page, '12月31日');
      await page.getByText('12月31日', { exact: true }).click();
      await page.waitForFunction(() => document.querySelector('[data-key="day_0"] [aria-expanded="true"]') !== null,
        null, { polling: 100 });
      // The panel's opening runs 500 ms.
      await page.waitForFunction(() => [...document.querySelectorAll('[data-key="day_0"] *')]
        .every((e) => e.getAnimations().every((a) => a.playState !== 'running')));
      await shot();
    },
  })),
  {
    name: 'account-messages-dark', args: open('/user/message'), wait: '系统通知 45', dark: true,
    after: async (page, shot) => {
      await shot();
      // All read, then only the unread: the empty list and its reload button.
      await key(page, 'all_read').click();
      await page.getByText('是的', { exact: true }).click();
      await page.waitForFunction(() => document.querySelector('[data-key="all_read"]')?.innerText === '全部已读(0)');
      await key(page, 'only_unread').click();
      await shown(page, '暂无数据');
      check(await key(page, 'paged_empty').count() === 1, 'messages: nothing unread shows the empty list');
      // The switch's slide and the toast's fade end first.
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
      await shot('account-messages-dark-empty');
    },
  },
];
