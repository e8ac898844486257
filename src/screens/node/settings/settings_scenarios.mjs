// The node settings in the screens' browser test: the page and its switches,
// the DNS and port sheet judging while typing, and the subscription page whose
// QR code must scan back to its address.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { bothSizes, check } from '../../testing/screens_browser_kit.mjs';

const textShown = (t) => [...document.querySelectorAll('*')]
  .some((e) => e.childElementCount === 0 && e.textContent === t);

export const scenarios = [
  {
    // About a megabyte of configuration: only the lines near the view are drawn, each in its colours.
    name: 'node-settings-preview', args: ['--route', '/node/settings', '--manual', '--config-preview', '4800'],
    wait: '当前代理配置', sizes: bothSizes,
    after: async (page, shot) => {
      await page.waitForFunction(() => document.querySelector('[data-key="preview_lines"] span'));
      const drawn = () => page.evaluate(() => {
        // The drawn lines, not the spacers that stand for the others.
        const lines = [...document.querySelectorAll('[data-key="preview_lines"] > div')].filter((l) => l.textContent !== '');
        return { count: lines.length, first: lines[0]?.textContent ?? '', coloured: lines.filter((l) => l.querySelector('span')).length,
          colours: new Set([...document.querySelectorAll('[data-key="preview_lines"] span')].map((s) => s.style.color)).size };
      });
      const top = await drawn();
      check(top.count > 10 && top.count < 400, `preview: only the lines near the view are drawn (${top.count})`);
      check(top.coloured === top.count && top.colours >= 3, `preview: each drawn line is coloured (${top.colours} colours)`);
      await shot();
      await page.locator('[data-key="preview_lines"]').evaluate((e) => { e.scrollTop = e.scrollHeight / 2; });
      await page.waitForFunction((before) => {
        const first = [...document.querySelectorAll('[data-key="preview_lines"] > div')].find((l) => l.textContent !== '');
        return first && first.textContent !== before;
      }, top.first);
      const middle = await drawn();
      check(middle.count < 400 && middle.coloured === middle.count, `preview: halfway down, lines near the view again (${middle.count})`);
      await shot('node-settings-preview-middle');
    },
  },
  {
    name: 'node-settings', args: ['--route', '/node/settings', '--manual'], wait: '允许来自局域网的连接', sizes: bothSizes,
    after: async (page, shot) => {
      await page.locator('[data-key="switch_allow_lan"]').click();
      await page.waitForFunction(() =>
        document.querySelector('[data-key="switch_allow_lan"]')?.getAttribute('aria-checked') === 'true');
      check(true, 'settings: the LAN switch turns on');
      check(await page.evaluate(textShown, '已开启: 自愈、TFO、MUX'), 'settings: the advanced options read on when never set');
      await shot();
    },
  },
  {
    name: 'node-settings-dark', args: ['--route', '/node/settings', '--manual'], wait: '允许来自局域网的连接', dark: true,
    after: async (page, shot) => {
      await page.locator('[data-key="row_advanced_options"]').click();
      await page.waitForFunction(textShown, '多路复用(MUX)');
      check(true, 'settings: the advanced options sheet opens');
      await page.waitForTimeout(400);  // the sheet's slide
      await shot();
    },
  },
  {
    name: 'node-settings-network', args: ['--route', '/node/settings', '--manual'], wait: '自定义配置',
    after: async (page, shot) => {
      await page.locator('[data-key="row_advanced_network"]').click();
      await page.waitForSelector('[data-key="dns_field"]');
      await page.locator('[data-key="dns_field"] input').fill('1.2.3');
      await page.waitForFunction(textShown, '请输入有效的 IPv4 地址，如 223.5.5.5');
      check(true, 'settings: an invalid DNS address shows the orange help while typing');
      await page.locator('[data-key="port_field"] input').fill('24567');
      await shot();
    },
  },
  {
    name: 'node-settings-subscribe', args: ['--route', '/node/settings/subscribe', '--manual'], wait: 'Shadowrocket',
    sizes: bothSizes,
    after: async (page, shot) => {
      await shot();
      await page.locator('[data-key="qr_shadowrocket"]').click();
      const qr = page.locator('[data-key="subscribe_qr"]');
      await qr.waitFor();
      await page.waitForTimeout(400);  // the dialog's slide
      await shot('node-settings-subscribe-qr');
      const file = path.join(os.tmpdir(), `zvk-subscribe-qr-${process.pid}.png`);
      await qr.screenshot({ path: file });
      let decoded = '';
      try {
        decoded = execFileSync('zbarimg', ['-q', '--raw', file], { encoding: 'utf8' }).trim();
      } catch (e) {
        decoded = `(zbarimg: ${e.message})`;
      }
      fs.rmSync(file, { force: true });
      check(decoded === 'https://sub.example.com/sub/0123456789abcdef',
            `subscribe: the QR code scans to the subscription address (${decoded})`);
    },
  },
];
