// The custom rules of the whole client, in Debian's Chromium, connected through
// the stand-in runner and core to the stand-in nodes: a rule set for the echo
// server's name made in the editor and its condition sheet, rejected by the
// restarted core and then sent direct; a name no rule matches tested by the
// core itself in smart mode; the highlighted text editor; a preset imported;
// an export imported back from the disk. Screenshots go to SHOT_DIR.
//   node rules_browser_test.mjs RUNNER SERVICE NODES NODE_MODULES SHOT_DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { check, mixedPort, runBrowserTest, startStandinWorld, startUntil, until } from './browser_support.mjs';

const [runnerProgram, serviceProgram, nodesProgram, nodeModules, shotDir] = process.argv.slice(2);
fs.mkdirSync(shotDir, { recursive: true });

// The echo's name: the stand-in core knows it from its hosts map, so rules on it take effect.
const echoName = 'echo.zevkaro.test';

// The echo asked for by name through the mixed port, as a browser set to the proxy asks:
// {status, body}, or the error when the connection failed.
function byNameThroughProxy(port, echoPort) {
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port, method: 'GET', path: `http://${echoName}:${echoPort}/`,
      headers: { Host: `${echoName}:${echoPort}` }, timeout: 8000 }, (res) => {
      let body = '';
      res.on('data', (c) => { body += c; });
      res.on('end', () => resolve({ status: res.statusCode, body }));
    });
    req.on('error', (e) => resolve({ error: e.message }));
    req.on('timeout', () => req.destroy(new Error('timed out')));
    req.end();
  });
}

// The core starts the runner has made, one line each.
const starts = (runDir) => {
  try {
    return fs.readFileSync(path.join(runDir, 'startup_timing.log'), 'utf8').split('\n').filter(Boolean).length;
  } catch {
    return 0;
  }
};

await runBrowserTest(nodeModules, 'zvk-rules-browser-', async ({ browser, work, children }) => {
  const world = await startStandinWorld(nodesProgram, serviceProgram, work, children);
  const { echoPort } = world;
  const env = { ...world.env, ZVK_STANDIN_HOSTS: JSON.stringify({ [echoName]: '127.0.0.1' }) };
  // The system has a documents folder; the export writes there.
  fs.mkdirSync(env.ZVK_DOCUMENTS_DIR, { recursive: true });
  const runDir = path.join(work, 'run');
  const runner = await startUntil(runnerProgram, ['--browser', 'none', '--run-dir', runDir], env, /^URL (\S+)$/m, 'the runner');
  children.push(runner.child);
  const cli = (method, argument) =>
    execFileSync(runnerProgram, ['cli', method, ...(argument ? [JSON.stringify(argument)] : []), '--run-dir', runDir]);

  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: 'zh-CN' });
  const page = await context.newPage();
  page.setDefaultTimeout(Number(process.env.ZVK_STEP_MS || 60000));
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const key = (k) => page.locator(`[data-key="${k}"]`);
  const field = (k) => page.locator(`[data-key="${k}"] input, [data-key="${k}"] textarea`).first();
  const toast = (text) => page.getByText(text, { exact: false }).first().waitFor();
  try {
    await steps();
  } catch (e) {
    // What the page showed when a step failed.
    await page.screenshot({ path: path.join(shotDir, 'client-rules-failed.png') }).catch(() => {});
    throw e;
  }

  async function steps() {

    // ---- home: a node, global mode, connected ----
    await page.goto(runner.match[1]);
    await key('guide_start').click();
    await key('connect_button').waitFor();
    const chooseMode = async (mode, name) => {
      await key('node_mode_selector').click();
      await key('proxy_mode_sheet').waitFor();
      await key(`mode_${mode}`).click();
      await key('proxy_mode_sheet').waitFor({ state: 'detached' });
      await key('node_mode_name').getByText(name, { exact: true }).waitFor();
    };
    await page.getByText('香港 01', { exact: true }).first().click();
    await chooseMode(3, '全局代理');
    const buttonText = () => key('connect_button').textContent({ timeout: 1000 });
    await until(buttonText, (t) => t === '点击连接' || t === '已连接', 'the connection settles');
    if ((await buttonText()) !== '已连接') await key('connect_button').click();
    await until(buttonText, (t) => t === '已连接', 'the client connects');
    check(true, 'connected in global mode');

    // ---- the node settings lead to the rules ----
    const openRules = async () => {
      await key('node_settings').click();
      await key('row_custom_rules').click();
      await key('rules_add').waitFor();
    };
    await openRules();
    check(true, 'the node settings lead to the rules');

    // ---- a REJECT rule set for the echo's name, made in the editor and its condition sheet ----
    await key('rules_add').click();
    await page.getByText('添加规则', { exact: true }).waitFor();
    check(true, 'the add button opens the editor');
    await field('rule_name').fill('回声测试');
    await key('child_add').click();
    await key('condition_sheet').waitFor();
    await key('type_DOMAIN').click();
    await field('condition_value').fill(echoName);
    await key('condition_save').click();
    await key('condition_sheet').waitFor({ state: 'detached' });
    await page.getByText(echoName, { exact: true }).first().waitFor();
    check(true, 'the condition sheet adds the echo\'s name');
    await key('action_REJECT').click();
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(shotDir, 'client-rules-editor.png') });
    const before = starts(runDir);
    await key('rule_save').click();
    await key('rules_add').waitFor();
    await page.getByText('回声测试', { exact: true }).first().waitFor();
    await until(() => starts(runDir), (n) => n === before + 1, 'the saved rule restarts the running core');
    await until(() => byNameThroughProxy(mixedPort(runDir), echoPort), (r) => r.status === 403 || r.error,
      'the restarted core refuses the echo\'s name');
    const refused = await byNameThroughProxy(mixedPort(runDir), echoPort);
    check(refused.status === 403 || !!refused.error, `the echo's name is refused through the mixed port (${JSON.stringify(refused)})`);
    check(starts(runDir) === before + 1, 'one save, one restart');
    await page.screenshot({ path: path.join(shotDir, 'client-rules-list.png') });

    // ---- made DIRECT: the echo sees the request come from this machine, not through a node ----
    await page.getByText('回声测试', { exact: true }).first().click();
    await page.getByText('编辑规则', { exact: true }).waitFor();
    await key('action_DIRECT').click();
    const beforeDirect = starts(runDir);
    await key('rule_save').click();
    await key('rules_add').waitFor();
    await until(() => starts(runDir), (n) => n === beforeDirect + 1, 'the edited rule restarts the running core');
    const direct = await until(() => byNameThroughProxy(mixedPort(runDir), echoPort), (r) => r.status === 200,
      'the echo answers once the rule sends its name direct');
    check(direct.body === 'direct', `made DIRECT, the echo is reached from 127.0.0.1, not a node (${direct.body})`);

    // ---- smart mode: a name no rule matches is tested by the core ----
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await key('node_mode_selector').waitFor();
    await chooseMode(1, '智能代理');
    await until(buttonText, (t) => t === '已连接', 'connected in smart mode');
    await openRules();
    await field('rule_test_input').fill('nomatch.zevkaro.test');
    await until(() => key('test_result').textContent({ timeout: 1000 }), (t) => typeof t === 'string' && t.includes('核心实测'),
      'a name no rule matches is tested by the running core');
    const tested = await key('test_result').textContent();
    check(tested.includes('核心实测'), `a name no rule matches tests as 核心实测 (${tested})`);
    await page.screenshot({ path: path.join(shotDir, 'client-rules-test.png') });
    await field('rule_test_input').fill('');

    // ---- the text editor, highlighted ----
    await key('rules_text_editor').click();
    await page.getByText('手动编辑规则', { exact: true }).waitFor();
    await key('rules_text').locator('pre span span').first().waitFor();
    const colours = await key('rules_text').evaluate((el) =>
      [...new Set([...el.querySelectorAll('pre span span')].map((s) => getComputedStyle(s).color))]);
    const shownText = await key('rules_text').locator('pre').textContent();
    check(shownText.includes(`DOMAIN,${echoName}`) && colours.length >= 3,
      `the text editor shows the rules highlighted in ${colours.length} colours`);
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(shotDir, 'client-rules-text.png') });
    await page.keyboard.press('Escape');
    await key('rules_add').waitFor();

    // ---- a preset imported ----
    await key('rules_import').click();
    await key('import_sheet').waitFor();
    await key('preset_广告拦截').click();
    await toast('已导入规则「广告拦截」');
    await page.getByText('广告拦截', { exact: true }).first().waitFor();
    check(true, 'a preset from the service is imported');

    // ---- export, then the file imported back in place of the list ----
    await key('rules_export').click();
    await key('export_save').click();
    const saved = page.getByText(/^(已保存到|导出失败)/).first();
    await saved.waitFor();
    const file = (await saved.textContent()).replace(/^已保存到 /, '');
    check(!file.startsWith('导出失败'), `the export is saved (${file})`);
    const exported = fs.readFileSync(file, 'utf8');
    check(file.startsWith(env.ZVK_DOCUMENTS_DIR) && exported.includes(`DOMAIN,${echoName}`) && exported.includes('广告拦截'),
      `the export is written to the documents folder (${path.basename(file)})`);
    const rowsBefore = await page.locator('[data-key^="toggle_"]').count();
    cli('runner.fileDialog', { path: file });
    await key('rules_import').click();
    await key('import_local').click();
    await key('import_replace').click();
    await toast(`已导入 ${rowsBefore} 条规则`);
    const dialogs = JSON.parse(cli('runner.state').toString()).fileDialogs || [];
    check(dialogs.some((d) => d.kind === 'open'), 'the local import asks the open-file dialog');
    await page.getByText('回声测试', { exact: true }).first().waitFor();
    await page.getByText('广告拦截', { exact: true }).first().waitFor();
    check(await page.locator('[data-key^="toggle_"]').count() === rowsBefore, 'the exported list comes back whole');
    await until(() => byNameThroughProxy(mixedPort(runDir), echoPort), (r) => r.status === 200 && r.body === 'direct',
      'the re-imported rule still sends the echo\'s name direct');
    check(true, 're-imported, the rule still sends the echo\'s name direct');

    check(errors.length === 0, `no page errors ${errors.join('; ')}`);
    cli('runner.quit');
    check(await runner.exited === 0, 'the client ends when asked');
  }
});
