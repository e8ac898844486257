// The user tab in the screens' browser test: an entry opens its screen and
// the way back returns to the tab.
import { check } from '../testing/screens_browser_kit.mjs';

export const scenarios = [
  {
    name: 'user-tab-entry', args: ['--route', '/home/scaffold?tab=1', '--manual'], wait: 'demo@example.com',
    after: async (page, shot) => {
      await page.locator('[data-key="entry_/user/bill"]').click();
      await page.locator('[data-key="app_bar_back"]').waitFor();
      await shot();
      await page.locator('[data-key="app_bar_back"]').click();
      await page.getByText('demo@example.com', { exact: true }).waitFor();
      check(true, 'user tab: an entry opens its screen and back returns');
    },
  },
];
