// The rules screens in the screens' browser test: the list with its test card,
// the editor of a rule set, the text editor's highlighting and the import sheet.
import { bothSizes, check } from '../../testing/screens_browser_kit.mjs';

const input = (page, key) => page.locator(`[data-key="${key}"] input, [data-key="${key}"] textarea, input[data-key="${key}"], textarea[data-key="${key}"]`).first();

export const scenarios = [
  {
    name: 'rules-list', args: ['--route', '/node/rules', '--manual'], wait: '流媒体', sizes: bothSizes,
    after: async (page, shot) => {
      for (const id of ['d1', 'd2', 'd3', 'd4']) await page.locator(`[data-key="${id}"]`).waitFor();
      check(true, 'rules: the four stored rules are listed');
      await shot();
    },
  },
  { name: 'rules-list-dark', args: ['--route', '/node/rules', '--manual'], wait: '流媒体', dark: true },
  {
    // The most an import leaves: only the rows near the view are drawn, at the
    // top and at the end, and the last row switches and drags as any other.
    name: 'rules-list-2000', args: ['--route', '/node/rules', '--manual', '--rules', '2000'], wait: '流媒体',
    sizes: bothSizes,
    after: async (page, shot) => {
      const drawn = () => page.locator('[data-key="rules_list"] .z-slot').count();
      check(await drawn() < 100, `rules: at 2,000 rules the top draws ${await drawn()} rows`);
      await shot('rules-list-2000-top');
      // The window moves as the view nears its end: scroll on until the last row is drawn.
      const toEnd = () => page.waitForFunction(() => {
        const n = document.querySelector('[data-key="rules_list"]');
        n.scrollTop = n.scrollHeight;
        const last = document.querySelector('[data-key="p1999"]');
        return !!last && last.getBoundingClientRect().bottom <= n.getBoundingClientRect().bottom;
      }, null, { polling: 100, timeout: 15000 });
      await toEnd();
      check(await drawn() < 100, `rules: at the end ${await drawn()} rows are drawn`);
      const toggle = page.locator('[data-key="toggle_p1999"]');
      const was = await toggle.getAttribute('aria-checked');
      await toggle.click();
      await page.waitForFunction((w) => document.querySelector('[data-key="toggle_p1999"]').getAttribute('aria-checked') !== w, was);
      check(!(await page.getByText('编辑规则', { exact: true }).count()), 'rules: the last rule switches, and its row does not open');
      await toEnd();
      await shot('rules-list-2000-end');
      // Drag the last row's handle above the one before it.
      const handle = page.locator('[data-key="p1999"] [data-handle]').first();
      const above = await page.locator('[data-key="p1998"]').boundingBox();
      const box = await handle.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      // Held 200 ms, the handle turns active: larger and in the accent.
      await page.waitForFunction(() => document.querySelector('[data-key="p1999"] [data-handle]')?.classList.contains('z-handle-active'));
      await page.waitForTimeout(200);  // the 150-ms growth
      const grown = await handle.evaluate((n) => new DOMMatrix(getComputedStyle(n.firstElementChild).transform).a);
      check(grown > 1.1, `rules: a held handle grows (${grown})`);
      for (let k = 1; k <= 8; k++) await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - (above.height * k) / 8);
      await page.mouse.up();
      await page.waitForFunction(() => {
        const keys = [...document.querySelectorAll('[data-key="rules_list"] .z-slot > [data-key]')].map((n) => n.dataset.key);
        return keys.indexOf('p1999') >= 0 && keys.indexOf('p1999') < keys.indexOf('p1998');
      });
      check(true, 'rules: the last row drags above the one before it');
      const idle = await page.locator('[data-key="p1999"] [data-handle]').first()
        .evaluate((n) => n.classList.contains('z-handle-active'));
      check(!idle, 'rules: a lifted handle is idle again');
    },
  },
  {
    // A rule carried from the top of 2,000 to their end: held at the list's
    // bottom edge, the list scrolls and draws its next rows until the end.
    name: 'rules-drag-2000-to-end', args: ['--route', '/node/rules', '--manual', '--rules', '2000'], wait: '流媒体',
    after: async (page, shot) => {
      const list = await page.locator('[data-key="rules_list"]').boundingBox();
      const handle = page.locator('[data-key="d1"] [data-handle]').first();
      const box = await handle.boundingBox();
      const x = box.x + box.width / 2;
      await page.mouse.move(x, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(x, list.y + list.height - 6, { steps: 12 });
      await shot('rules-drag-2000-carried');
      await page.waitForFunction(() => {
        const n = document.querySelector('[data-key="rules_list"]');
        const last = document.querySelector('[data-key="p1999"]');
        return n.scrollTop + n.clientHeight >= n.scrollHeight - 2 && !!last &&
          last.getBoundingClientRect().bottom <= n.getBoundingClientRect().bottom + 1;
      }, null, { polling: 200, timeout: 60000 });
      await shot('rules-drag-2000-held-at-end');
      await page.mouse.up();
      await page.waitForFunction(() => {
        const keys = [...document.querySelectorAll('[data-key="rules_list"] .z-slot > [data-key]')].map((n) => n.dataset.key);
        return keys.indexOf('d1') > keys.indexOf('p1999') && keys.indexOf('p1999') >= 0;
      }, null, { timeout: 15000 });
      check(true, 'rules: the first of 2,000 rules is carried to their end');
      await shot('rules-drag-2000-dropped');
    },
  },
  {
    // The application picker no screen opens here: its empty state, the
    // choice counted in the title bar.
    name: 'rules-app-picker', args: ['--route', '/node/rules', '--manual', '--push', '/kit/apps?chosen=com.tencent.mm,org.example.app'],
    wait: '选择应用 (2)',
    after: async (page, shot) => {
      for (const t of ['确定 (2)', '清空选择', '系统应用 0', '暂无应用', '重新加载']) {
        check(await page.getByText(t, { exact: true }).count() > 0, `apps: shows ${t}`);
      }
      await shot();
      await page.getByText('清空选择', { exact: true }).click();
      await page.getByText('确定 (0)', { exact: true }).waitFor();
      await shot('rules-app-picker-cleared');
    },
  },
  {
    name: 'rules-test-panel', args: ['--route', '/node/rules', '--manual'], wait: '流媒体',
    after: async (page, shot) => {
      await input(page, 'rule_test_input').fill('video.example.com');
      await page.locator('[data-key="test_action_display"]').waitFor();
      const shown = await page.locator('[data-key="test_action_display"]').textContent();
      check(shown.includes('日本 东京 02'), `rules: the test card sends video.example.com to the rule's node (${shown})`);
      await page.waitForTimeout(300);
      await shot();
      await input(page, 'rule_test_input').fill('not a target');
      await page.getByText('请输入标准目标', { exact: false }).first().waitFor();
      check(true, 'rules: a malformed target asks for a standard one');
    },
  },
  {
    name: 'rules-editor', args: ['--route', '/node/rules', '--manual'], wait: '流媒体', sizes: bothSizes,
    after: async (page, shot) => {
      await page.locator('[data-key="d1"]').click();
      await page.getByText('编辑规则', { exact: true }).waitFor();
      await page.getByText('video.example.com', { exact: true }).waitFor();
      check(true, 'rules: a press opens the editor with the set\'s conditions');
      await page.waitForTimeout(400);
      await shot();
    },
  },
  {
    name: 'rules-text-editor', args: ['--route', '/node/rules', '--manual'], wait: '流媒体', sizes: bothSizes,
    after: async (page, shot) => {
      await page.locator('[data-key="rules_text_editor"]').click();
      await page.getByText('手动编辑规则', { exact: true }).waitFor();
      await page.locator('[data-key="rules_text"]').waitFor();
      const text = await page.locator('[data-key="rules_text"]').textContent();
      check(text.includes('DOMAIN-SUFFIX,cn.example'), 'rules: the text editor holds the rules as text');
      await page.waitForTimeout(400);
      await shot();
      // Typed lines come back as spliced lines of the highlighting, which must still match the text.
      const area = page.locator('[data-key="rules_text"] textarea');
      await area.click();
      await page.keyboard.press('Control+Home');
      await page.keyboard.type('DOMAIN,typed.example\n');
      await page.keyboard.press('Control+End');
      await page.keyboard.type('\n# ── 规则 ──\nIP-CIDR,10.0.0.0/8');
      await page.keyboard.press('Backspace');
      const shown = () => page.locator('[data-key="rules_text"] pre').evaluate((pre) => pre.textContent.replace(/\n$/, ''));
      await page.waitForFunction(() => {
        const root = document.querySelector('[data-key="rules_text"]');
        return root.querySelector('pre').textContent.replace(/\n$/, '') === root.querySelector('textarea').value;
      });
      const typed = await shown();
      const kinds = await page.locator('[data-key="rules_text"] pre').evaluate((pre) =>
        [...pre.querySelectorAll('span span')].filter((s) => s.textContent === 'DOMAIN' || s.textContent === 'IP-CIDR')
          .map((s) => getComputedStyle(s).color));
      check(typed.startsWith('DOMAIN,typed.example\n') && typed.endsWith('IP-CIDR,10.0.0.0/') && kinds.length >= 2 &&
        new Set(kinds).size === 1, 'rules: typed lines at both ends are highlighted like the others');
    },
  },
  { name: 'rules-text-editor-dark', args: ['--route', '/node/rules', '--manual'], wait: '流媒体', dark: true,
    after: async (page, shot) => {
      await page.locator('[data-key="rules_text_editor"]').click();
      await page.getByText('手动编辑规则', { exact: true }).waitFor();
      await page.waitForTimeout(400);
      await shot();
    },
  },
  {
    name: 'rules-import', args: ['--route', '/node/rules', '--manual'], wait: '流媒体',
    after: async (page, shot) => {
      await page.locator('[data-key="rules_import"]').click();
      await page.locator('[data-key="import_sheet"]').waitFor();
      await page.waitForTimeout(400);
      check(true, 'rules: the import sheet opens');
      await shot();
    },
  },
];

// The editor's two sheets in both looks: the condition sheet checks the value
// as it is typed; the node picker's filter sheet narrows the list at once.
for (const dark of [false, true]) {
  const look = dark ? '-dark' : '';
  scenarios.push(
    {
      name: `rules-condition-sheet${look}`, args: ['--route', '/node/rules', '--manual'], wait: '流媒体', dark,
      sizes: bothSizes,
      after: async (page, shot) => {
        await page.locator('[data-key="d1"]').click();
        await page.getByText('编辑规则', { exact: true }).waitFor();
        await page.locator('[data-key="child_add"]').click();
        await page.locator('[data-key="condition_sheet"]').waitFor();
        await input(page, 'condition_value').fill('not a domain');
        await page.waitForFunction((k) => document.querySelector(`[data-key="${k}"]`)?.textContent.startsWith('请输入有效域名后缀'),
          'condition_hint');
        check(true, `condition sheet${look}: the value is checked as it is typed`);
        await page.waitForTimeout(400);
        await shot();
        await page.locator('[data-key="type_GEOIP"]').click();
        await page.locator('[data-key="geo_CN"]').click();
        await page.locator('[data-key="geo_US"]').click();
        await page.getByText('添加 (2)', { exact: true }).waitFor();
        check(true, `condition sheet${look}: two countries chosen`);
        await shot(`rules-condition-sheet-geo${look}`);
      },
    },
    {
      name: `rules-node-filter-sheet${look}`, args: ['--route', '/node/rules', '--manual'], wait: '流媒体', dark,
      sizes: bothSizes,
      after: async (page, shot) => {
        await page.locator('[data-key="rules_add"]').click();
        await page.getByText('添加规则', { exact: true }).first().waitFor();
        await page.locator('[data-key="action_PROXY_NODE"]').click();
        await page.locator('[data-key="rule_node_picker"]').waitFor();
        const all = await page.locator('[data-key="node_count"]').textContent();
        await page.locator('[data-key="node_filter"]').click();
        await page.locator('[data-key="node_filter_sheet"]').waitFor();
        await page.locator('[data-key^="filter_节点分类_"]').first().click();
        await page.waitForFunction(([k, before]) => document.querySelector(`[data-key="${k}"]`)?.textContent !== before,
          ['node_count', all]);
        check(true, `node picker filter${look}: a chip narrows the list at once`);
        await page.waitForTimeout(400);
        await shot();
        await page.locator('[data-key="filter_reset"]').click();
        await page.waitForFunction(([k, want]) => document.querySelector(`[data-key="${k}"]`)?.textContent === want,
          ['node_count', all]);
        check(true, `node picker filter${look}: the reset shows every node again`);
      },
    },
  );
}
