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
      await key(page, 'invite_copy').click();
      await shown(page, '邀请内容已复制');
      await shot('account-invite-copied');
    },
  },
];
