// The in-app web page in Chromium: without a web view its error view shows.
import { check } from '../testing/screens_browser_kit.mjs';

export const scenarios = [
  {
    name: 'account-webview', args: ['--route', '/misc/webview?title=%E5%B8%AE%E5%8A%A9&url=https%3A%2F%2Fdocs.example%2Fguide'],
    wait: '网页组件初始化失败，请更新「Android System WebView / Chrome」后重试',
    after: async (page, shot) => {
      check(await page.locator('[data-key="webview_loading"]').count() === 0, 'webview: no cover hides the error');
      await shot();
    },
  },
];
