// The in-app web page in Chromium: without a web view its error view shows;
// with a stand-in web view, the toolbar's covers and the view that cannot be drawn.
import { check } from '../testing/screens_browser_kit.mjs';

const route = '/misc/webview?title=%E5%B8%AE%E5%8A%A9&url=https%3A%2F%2Fdocs.example%2Fguide';

export const scenarios = [
  {
    name: 'account-webview', args: ['--route', route],
    wait: '网页组件初始化失败，请更新「Android System WebView / Chrome」后重试',
    after: async (page, shot) => {
      check(await page.locator('[data-key="webview_loading"]').count() === 0, 'webview: no cover hides the error');
      await shot();
    },
  },
  {
    name: 'webview-covers', args: ['--route', route, '--webview', 'working'], wait: '示例网页',
    after: async (page, shot) => {
      await page.locator('[aria-label="上一页"]').waitFor();
      check(await page.locator('[data-key="webview_loading"]').count() === 0, 'webview: the first load took the cover away');
      await shot();
      await page.locator('[aria-label="刷新页面"]').click();
      await page.getByText('刷新中', { exact: true }).waitFor();
      await page.waitForTimeout(400);  // the cover's fade
      await shot('webview-reloading');
      await page.getByText('刷新中', { exact: true }).waitFor({ state: 'detached', timeout: 6000 });
      check(true, 'webview: the reload cover goes after 3 s');
      await page.locator('[aria-label="上一页"]').click();
      await page.locator('[data-key="webview_overlay"]').getByText('加载中').waitFor();
      await page.waitForTimeout(400);
      await shot('webview-going-back');
    },
  },
  {
    name: 'webview-load-error', args: ['--route', route, '--webview', 'broken'], wait: 'WebView加载出错',
    after: async (page, shot) => {
      check(await page.getByText('重新加载', { exact: true }).count() === 1, 'webview: the error view offers 重新加载');
      await shot();
    },
  },
];
