// The invitation page in Chromium against the stand-in service: the poster's
// QR code read back from the screenshot with zbarimg is the invitation link.
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { check } from '../testing/screens_browser_kit.mjs';
import { key, shown } from './account/account_scenario_kit.mjs';

export const scenarios = [
  {
    name: 'account-invite', args: ['--route', '/home/scaffold?tab=1', '--push', '/user/invite', '--service', '--manual'],
    wait: '好友邀请',
    after: async (page, shot) => {
      await shot();
      const qr = path.join(os.tmpdir(), `zvk-invite-qr-${process.pid}.png`);
      await key(page, 'invite_qr').screenshot({ path: qr });
      let decoded = '';
      try { decoded = execFileSync('zbarimg', ['--raw', '-q', qr], { encoding: 'utf8' }).trim(); } catch { /* no code found */ }
      check(decoded.endsWith('/i/ZVKDEMO'), `invite: the QR code reads as the invitation link (${decoded})`);
      // A long press on the code offers 复制; the toast names the code.
      const code = key(page, 'invite_code');
      const at = await code.boundingBox();
      await page.mouse.move(at.x + at.width / 2, at.y + at.height / 2);
      await page.mouse.down();
      await page.getByText('复制', { exact: true }).waitFor();
      await page.mouse.up();
      await shot('account-invite-code-menu');
      await page.getByText('复制', { exact: true }).click();
      await shown(page, '已复制: ZVKDEMO');
      await page.waitForTimeout(400);  // the toast's fade
      await shot('account-invite-code-copied');
      await key(page, 'invite_copy').click();
      await shown(page, '邀请内容已复制');
      // The copied invitation can be selected in part.
      const selectable = await key(page, 'invite_copied').evaluate((n) => getComputedStyle(n).userSelect);
      check(selectable === 'text', `invite: the copied text is selectable (${selectable})`);
      await shot('account-invite-copied');
    },
  },
];
