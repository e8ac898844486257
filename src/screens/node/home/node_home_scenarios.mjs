// The node list in the screens' browser test: a press selects a node (its row
// turns orange), the search filters as typed, the filter sheet and the mode
// sheet drop in and take effect.
import { bothSizes, check } from '../../testing/screens_browser_kit.mjs';

// The colour of the text with exactly that content inside the keyed element.
const textColour = ([key, text]) => {
  const root = document.querySelector(`[data-key="${key}"]`);
  const leaf = root && [...root.querySelectorAll('*')].find((e) => e.childElementCount === 0 && e.textContent === text);
  return leaf ? getComputedStyle(leaf).color : '';
};

export const scenarios = [
  {
    name: 'node-tab', args: ['--route', '/home/scaffold', '--manual'], wait: '点击连接', sizes: bothSizes,
    pictures: ['assets/images/flags/hk.png'],
    after: async (page, shot) => {
      // The look decides the marked colour; the page only has to change it for the pressed row alone.
      const unmarked = await page.evaluate(textColour, ['node_2', '日本 东京 02']);
      await page.locator('[data-key="node_2"]').click();
      await page.waitForFunction(([key, text, before]) => {
        const root = document.querySelector(`[data-key="${key}"]`);
        const leaf = root && [...root.querySelectorAll('*')].find((e) => e.childElementCount === 0 && e.textContent === text);
        return !!leaf && getComputedStyle(leaf).color !== before;
      }, ['node_2', '日本 东京 02', unmarked]);
      check(unmarked !== '', 'node tab: a press marks the row');
      check(await page.evaluate(textColour, ['node_1', '香港 01 · IPLC']) === unmarked, 'node tab: one row is marked');
      check((await page.locator('[data-key="node_announcement"]').count()) === 1, 'node tab: the announcement strip');
      await shot();
    },
  },
  {
    name: 'node-search', args: ['--route', '/node/home', '--manual'], wait: '香港 01 · IPLC',
    after: async (page, shot) => {
      await page.locator('[data-key="node_search"] input').fill('新加坡');
      await page.waitForFunction((k) => document.querySelector(`[data-key="${k}"]`)?.textContent === '1/5', 'node_count');
      check(true, 'node list: the search filters as typed');
      await shot();
    },
  },
  {
    name: 'node-filter-sheet', args: ['--route', '/node/home', '--manual'], wait: '香港 01 · IPLC', sizes: bothSizes,
    pictures: ['assets/images/flags/jp.png'],
    after: async (page, shot) => {
      await page.locator('[data-key="node_filter"]').click();
      await page.locator('[data-key="node_filter_sheet"]').waitFor();
      await page.locator('[data-key="filter_category_美洲线路"]').click();
      await page.waitForFunction((k) => document.querySelector(`[data-key="${k}"]`)?.textContent === '3/5', 'node_count');
      check(true, 'filter sheet: a chip filters the list at once');
      await shot();
      await page.locator('[data-key="filter_reset"]').click();
      await page.waitForFunction((k) => document.querySelector(`[data-key="${k}"]`)?.textContent === '5/5', 'node_count');
      check(true, 'filter sheet: the reset selects everything again');
      await page.locator('[data-key="filter_close"]').click();
      await page.locator('[data-key="node_filter_sheet"]').waitFor({ state: 'detached' });
    },
  },
  {
    name: 'node-mode-sheet', args: ['--route', '/node/home', '--manual'], wait: '香港 01 · IPLC', sizes: bothSizes,
    after: async (page, shot) => {
      await page.locator('[data-key="node_mode_selector"]').click();
      await page.locator('[data-key="proxy_mode_sheet"]').waitFor();
      await page.waitForTimeout(350);
      await shot();
      await page.locator('[data-key="mode_3"]').click();
      await page.locator('[data-key="proxy_mode_sheet"]').waitFor({ state: 'detached' });
      await page.waitForFunction((k) => document.querySelector(`[data-key="${k}"]`)?.textContent === '全局代理', 'node_mode_name');
      check(true, 'mode sheet: a pick is stored and named in the app bar');
      // The close mark slides the card up and out, and the scrim fades, over 260 ms.
      await page.locator('[data-key="node_mode_selector"]').click();
      await page.locator('[data-key="proxy_mode_sheet"]').waitFor();
      await page.waitForTimeout(350);
      await page.locator('[data-key="mode_close"]').click();
      await page.waitForFunction(() => {
        const content = document.querySelector('.z-layer.leaving > .z-content');
        return content && new DOMMatrix(getComputedStyle(content).transform).m42 < 0;
      });
      check(true, 'mode sheet: a dismissal slides it out');
      await page.locator('[data-key="proxy_mode_sheet"]').waitFor({ state: 'detached' });
    },
  },
  { name: 'node-list-dark', args: ['--route', '/node/home', '--manual'], wait: '香港 01 · IPLC', dark: true },
];

// The probe sheet over the fixture's loopback probe pages.
scenarios.push({
  name: 'node-probe-sheet', args: ['--route', '/node/home', '--manual'], wait: '香港 01 · IPLC', sizes: bothSizes,
  after: async (page, shot) => {
    await page.locator('[data-key="node_probe"]').click();
    await page.locator('[data-key="probe_sheet"]').waitFor();
    await page.getByText('重新探测', { exact: true }).waitFor();
    await page.waitForFunction((k) => document.querySelector(`[data-key="${k}"]`)?.textContent === '127.0.0.1', 'probe_exit_ip');
    check(true, 'probe sheet: the exit IP of a direct probe');
    await page.waitForTimeout(300);
    await shot();
    await page.locator('[data-key="probe_close"]').click();
    await page.locator('[data-key="probe_sheet"]').waitFor({ state: 'detached' });
  },
});

// The three sheets of the list in the dark look.
scenarios.push(
  {
    name: 'node-filter-sheet-dark', args: ['--route', '/node/home', '--manual'], wait: '香港 01 · IPLC', dark: true,
    sizes: bothSizes,
    after: async (page, shot) => {
      await page.locator('[data-key="node_filter"]').click();
      await page.locator('[data-key="node_filter_sheet"]').waitFor();
      await page.locator('[data-key="filter_category_美洲线路"]').click();
      await page.waitForFunction((k) => document.querySelector(`[data-key="${k}"]`)?.textContent === '3/5', 'node_count');
      check(true, 'filter sheet (dark): a chip filters the list at once');
      await page.waitForTimeout(300);
      await shot();
    },
  },
  {
    name: 'node-mode-sheet-dark', args: ['--route', '/node/home', '--manual'], wait: '香港 01 · IPLC', dark: true,
    sizes: bothSizes,
    after: async (page, shot) => {
      await page.locator('[data-key="node_mode_selector"]').click();
      await page.locator('[data-key="proxy_mode_sheet"]').waitFor();
      await page.waitForTimeout(350);
      await shot();
    },
  },
  {
    name: 'node-probe-sheet-dark', args: ['--route', '/node/home', '--manual'], wait: '香港 01 · IPLC', dark: true,
    sizes: bothSizes,
    after: async (page, shot) => {
      await page.locator('[data-key="node_probe"]').click();
      await page.locator('[data-key="probe_sheet"]').waitFor();
      await page.waitForFunction((k) => document.querySelector(`[data-key="${k}"]`)?.textContent === '127.0.0.1', 'probe_exit_ip');
      check(true, 'probe sheet (dark): the exit IP of a direct probe');
      await page.waitForTimeout(300);
      await shot();
    },
  },
);

// A dialog dismissed by a tap outside fades out before it goes.
scenarios.push({
  name: 'node-announcement-dialog', args: ['--route', '/node/home', '--manual'], wait: '香港 01 · IPLC',
  after: async (page, shot) => {
    await page.locator('[data-key="node_announcement"]').click();
    await page.getByText('查看更多', { exact: true }).waitFor();
    await page.waitForTimeout(350);
    await shot();
    await page.mouse.click(4, 4);
    await page.waitForFunction(() => {
      const layer = document.querySelector('.z-layer.leaving');
      return layer && layer.classList.contains('overlay') && Number(getComputedStyle(layer).opacity) < 1;
    });
    check(true, 'announcement dialog: a tap outside fades it out');
    await page.getByText('查看更多', { exact: true }).waitFor({ state: 'detached' });
  },
});
