// The node tab in the screens' browser test: a press selects a node (the card
// names it) and a mode chip takes the selection.
import { bothSizes, check } from '../../testing/screens_browser_kit.mjs';

// A selected chip is drawn bold.
const chipSelected = (key) => {
  const chip = document.querySelector(`[data-key="${key}"]`);
  return !!chip && getComputedStyle(chip).fontWeight === '600';
};

export const scenarios = [
  {
    name: 'node-tab', args: ['--route', '/home/scaffold', '--manual'], wait: '点击连接', sizes: bothSizes,
    pictures: ['assets/images/flags/hk.png'],
    after: async (page, shot) => {
      await page.locator('[data-key="node_2"]').click();
      await page.waitForFunction(() => [...document.querySelectorAll('*')]
        .filter((e) => e.childElementCount === 0 && e.textContent === '日本 东京 02').length === 2);
      check(true, 'node tab: a press selects the node and the card names it');
      await page.locator('[data-key="mode_2"]').click();
      await page.waitForFunction(chipSelected, 'mode_2');
      check(!(await page.evaluate(chipSelected, 'mode_1')), 'node tab: one mode chip is selected');
      await shot();
    },
  },
];
