// The app's own pictures where the screens place them, in both looks and both
// window sizes: the logo and the selected node's badge on the node list, the
// mode pictures, the avatar and card on the "mine" tab, the invitation's art.
import { bothSizes, check } from './testing/screens_browser_kit.mjs';

const img = (name) => `assets/images/${name}`;

// The badge lies over the selected row's upper left corner.
async function badgeOnCorner(page, what) {
  const at = await page.evaluate(() => {
    const badge = document.querySelector('[data-key="node_chosen_1"]');
    const row = document.querySelector('[data-key="node_1"]');
    if (!badge || !row) return null;
    const b = badge.getBoundingClientRect(), r = row.getBoundingClientRect();
    return { dx: b.left - r.left, dy: b.top - r.top, w: b.width };
  });
  check(!!at && Math.abs(at.dx) < 1 && Math.abs(at.dy) < 1 && Math.abs(at.w - 24) < 1,
    `${what}: the badge lies over the selected row's corner (${JSON.stringify(at)})`);
}

async function modeSheet(page, shot, what) {
  await page.locator('[data-key="node_mode_selector"]').click();
  await page.locator('[data-key="proxy_mode_sheet"]').waitFor();
  for (const name of ['smart_mode.png', 'global_mode.png', 'manual_mode.png']) {
    await page.waitForFunction((want) => [...document.images].some(
      (i) => i.getAttribute('src') === want && i.complete && i.naturalWidth > 0), img(name));
  }
  check(true, `${what}: the mode sheet shows the three mode pictures`);
  await page.waitForTimeout(350);
  await shot();
}

async function copied(page, shot, what) {
  await shot();
  await page.locator('[data-key="invite_copy"]').click();
  await page.getByText('邀请内容已复制', { exact: true }).waitFor();
  await page.waitForFunction((want) => [...document.images].some(
    (i) => i.getAttribute('src') === want && i.complete && i.naturalWidth > 0), img('wechat_white.png'));
  check(true, `${what}: the WeChat button shows its picture`);
  await page.waitForTimeout(400);
  await shot(`${what}-copied`);
}

export const scenarios = [];
for (const dark of [false, true]) {
  const look = dark ? '-dark' : '';
  scenarios.push(
    {
      name: `pictures-home${look}`, args: ['--route', '/node/home', '--manual'], wait: '香港 01 · IPLC', dark, sizes: bothSizes,
      pictures: [img(dark ? 'index_logo_dark.png' : 'index_logo.png'), img('node_chosen.png'), img('star.png'), img('flags/hk.png')],
      after: async (page, shot) => {
        await badgeOnCorner(page, `pictures-home${look}`);
        await shot();
      },
    },
    {
      name: `pictures-mode-sheet${look}`, args: ['--route', '/node/home', '--manual'], wait: '香港 01 · IPLC', dark, sizes: bothSizes,
      after: (page, shot) => modeSheet(page, shot, `pictures-mode-sheet${look}`),
    },
    {
      name: `pictures-mine${look}`, args: ['--route', '/home/scaffold?tab=1', '--manual'], wait: 'demo@example.com', dark,
      sizes: bothSizes,
      pictures: [img('default_head.png'), img('user_info_bg.png'), img('menuicon/more_icon.png'), img('menuicon/gift_icon.png')],
    },
    {
      name: `pictures-invite${look}`, args: ['--route', '/home/scaffold?tab=1', '--push', '/user/invite', '--service', '--manual'],
      wait: '好友邀请', dark, sizes: bothSizes,
      pictures: [img('index_logo.png'), img('invite-title.png'), img('invite-main.png'), img('default_head.png')],
      after: (page, shot) => copied(page, shot, `pictures-invite${look}`),
    },
  );
}
