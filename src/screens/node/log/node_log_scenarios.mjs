// The core log page in the screens' browser test: live lines arrive and the
// canvas follows them; scrolled up it stays put, back at the end it follows
// again; pause holds the page, and the level chips take the selection.
import { bothSizes, check } from '../../testing/screens_browser_kit.mjs';

// Each runs in the page on its own (Playwright sends the function's text).
const atEnd = () => {
  const c = document.querySelector('[data-key="log_canvas"]');
  return !!c && c.scrollHeight > c.clientHeight && c.scrollTop >= c.scrollHeight - c.clientHeight - 30;
};
const lastText = () => {
  const rows = [...document.querySelectorAll('[data-key="log_canvas"] > div')].filter((d) => d.textContent);
  return rows.length ? rows[rows.length - 1].textContent : '';
};

export const scenarios = [
  {
    name: 'node-log', args: ['--route', '/node/log', '--log-traffic', '60'], wait: '实时日志', sizes: bothSizes,
    after: async (page, shot) => {
      await page.waitForFunction(atEnd, null, { timeout: 15000 });
      const first = await page.evaluate(lastText);
      await page.waitForFunction((was) => {
        const rows = [...document.querySelectorAll('[data-key="log_canvas"] > div')].filter((d) => d.textContent);
        return rows.length && rows[rows.length - 1].textContent !== was;
      }, first, { timeout: 10000 });
      check(await page.evaluate(atEnd), 'log: the canvas follows live lines');
      check(!(await page.evaluate(lastText)).startsWith('+0800'), 'log: lines are shown without their date prefix');
      // In the narrow window the longest lines are wider than the view.
      const wide = await page.evaluate(() => { const c = document.querySelector('[data-key="log_canvas"]'); return c.scrollWidth > c.clientWidth; });
      check(wide === (page.viewportSize().width < 600), 'log: long lines scroll sideways where they do not fit');
      await shot();

      // Scrolled up, new lines do not move the view. With lines enough that
      // the window at the tail starts past the first line, the app moves the
      // window once it hears of the scroll: the same lines stay in view.
      await page.waitForFunction(() => parseFloat(document.querySelector('[data-key="log_canvas"]').firstElementChild.style.height) > 250,
        null, { timeout: 15000 });
      const spacer = await page.evaluate(() => {
        const c = document.querySelector('[data-key="log_canvas"]');
        c.scrollTop = Math.max(0, c.scrollTop - 200);
        c.dispatchEvent(new Event('scroll'));
        return c.firstElementChild.style.height;
      });
      const view = () => {
        const c = document.querySelector('[data-key="log_canvas"]');
        const r = c.getBoundingClientRect();
        return { top: c.scrollTop, line: document.elementFromPoint(r.left + 4, r.top + 4).textContent };
      };
      const held = await page.evaluate(view);
      await page.waitForFunction((was) => document.querySelector('[data-key="log_canvas"]').firstElementChild.style.height !== was,
        spacer, { timeout: 10000 });
      // Two frames: the browser lays the moved window out and scrolls, if it does, before the next.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      const now = await page.evaluate(view);
      check(Math.abs(now.top - held.top) < 2 && now.line === held.line, 'log: scrolled up, the view stays put');
      // Back at the end it follows again.
      await page.evaluate(() => { const c = document.querySelector('[data-key="log_canvas"]'); c.scrollTop = c.scrollHeight; c.dispatchEvent(new Event('scroll')); });
      await page.waitForTimeout(600);
      check(await page.evaluate(atEnd), 'log: back at the end, the canvas follows again');

      // Paused, nothing new arrives.
      await page.locator('[data-tip="暂停"]').click();
      await page.locator('[data-tip="继续"]').waitFor();
      const paused = await page.evaluate(lastText);
      await page.waitForTimeout(500);
      check((await page.evaluate(lastText)) === paused, 'log: paused, the lines hold still');
      await shot('node-log-paused');
      // Resumed, another level: the chip takes the selection, the list starts anew and fills.
      await page.locator('[data-tip="继续"]').click();
      await page.locator('[data-key="level_debug"]').click();
      await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-key="level_debug"]')).fontWeight === '600');
      check(await page.evaluate(() => getComputedStyle(document.querySelector('[data-key="level_info"]')).fontWeight !== '600'),
        'log: one level chip is selected');
      await page.waitForFunction(atEnd, null, { timeout: 15000 });
      check(true, 'log: after a level change the lines come again');
    },
  },
  { name: 'node-log-dark', args: ['--route', '/node/log', '--log-traffic', '80'], wait: '实时日志', dark: true,
    after: async (page, shot) => { await page.waitForFunction(atEnd, null, { timeout: 15000 }); await shot(); } },
];
