// The troubleshooter in the screens' browser test, over the fixture's runner
// answers (a Windows proxy that is not ours, Clash running): the run ends with
// its finding and the advice, and the proxy fix is confirmed and applied.
import { bothSizes, check } from '../../testing/screens_browser_kit.mjs';

const args = ['--route', '/node/diagnostics?trigger=probe_button', '--service', '--manual', '--diagnostics'];
const finished = async (page) => page.getByText('已完成 15 / 15 项', { exact: true }).waitFor({ timeout: 45000 });
const text = (page, key) => page.locator(`[data-key="${key}"]`).textContent();

export const scenarios = [
  {
    name: 'diagnostics', args, wait: '连接排障', sizes: bothSizes,
    after: async (page, shot) => {
      await finished(page);
      check(await text(page, 'status_W9') === '异常', 'diagnostics: W9 finds the Windows proxy missing');
      check(await text(page, 'status_W8') === '建议', 'diagnostics: Clash running is advice');
      const summary = await text(page, 'diagnostics_summary');
      check(summary.includes('有 1 条建议'), `diagnostics: the summary counts the advice (${summary})`);
      // Screen readers hear the summary change and read the progress.
      const a11y = await page.evaluate(() => {
        const bar = document.querySelector('[data-key="diagnostics_progress"]');
        return [document.querySelector('[data-key="diagnostics_summary"]').getAttribute('aria-live'),
          bar.getAttribute('role'), bar.getAttribute('aria-label'), bar.getAttribute('aria-valuenow')].join(' ');
      });
      check(a11y === 'polite progressbar 检测进度 100', `diagnostics: the summary is announced, the progress labelled (${a11y})`);
      // The content stays within 720 wide, centred.
      const box = await page.locator('[data-key="diagnostics_checks"]').boundingBox();
      const width = page.viewportSize().width;
      check(box.width <= 720 && Math.abs(box.x + box.width / 2 - width / 2) < 20, 'diagnostics: at most 720 wide, centred');
      await shot();
      if (width > 600) return;
      await page.locator('[data-key="fix_W9"]').click();
      await page.locator('[data-key="diagnostics_confirm"]').waitFor();
      check((await text(page, 'confirm_text')).startsWith('会更改当前 Windows 用户的代理设置。'), 'diagnostics: the proxy fix asks first');
      await page.waitForTimeout(500);  // the dialog's fade
      await shot('diagnostics-confirm');
      await page.locator('[data-key="confirm_continue"]').click();
      await page.locator('[data-key="message_W9"]').waitFor();
      check((await text(page, 'message_W9')).startsWith('已修复 Windows 代理设置。'), 'diagnostics: the fix is applied');
      check(await page.locator('[data-key="undo_W9"]').count() === 1, 'diagnostics: the fix can be undone');
      await shot('diagnostics-fixed');
    },
  },
  { name: 'diagnostics-dark', args, wait: '连接排障', dark: true, after: async (page, shot) => { await finished(page); await shot(); } },
];
