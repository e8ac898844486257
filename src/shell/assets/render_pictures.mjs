// Renders the drawings (drawings/*.svg, drawn for this project) into the PNG
// pictures the screens name (images/...), in Debian's Chromium. Run it after
// changing a drawing and commit both; the build embeds only the PNGs.
//   node src/shell/assets/render_pictures.mjs build/dev/ui-web-npm/node_modules
import { readdirSync, readFileSync, mkdirSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const modules = process.argv[2];
if (!modules) {
  console.error('usage: node render_pictures.mjs NODE_MODULES_DIR');
  process.exit(2);
}
const { chromium } = await import(join(modules, 'playwright-core', 'index.mjs'));
const here = dirname(fileURLToPath(import.meta.url));
const drawings = join(here, 'drawings');
const images = join(here, 'images');

// Small pictures get more pixels per point so they stay sharp on dense screens.
const scaleOf = (name) => (name.startsWith('logo_page') || name.startsWith('lead') ? 2 : 3);

function svgFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return svgFiles(path);
    return name.endsWith('.svg') ? [path] : [];
  });
}

const browser = await chromium.launch({ executablePath: process.env.ZVK_CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
try {
  for (const file of svgFiles(drawings)) {
    const svg = readFileSync(file, 'utf8');
    const width = Number(/width="([\d.]+)"/.exec(svg)[1]);
    const height = Number(/height="([\d.]+)"/.exec(svg)[1]);
    const name = relative(drawings, file).replace(/\.svg$/, '.png');
    const page = await browser.newPage({ viewport: { width, height }, deviceScaleFactor: scaleOf(name) });
    await page.setContent(`<html><body style="margin:0;background:transparent">${svg}</body></html>`);
    await page.evaluate(() => document.fonts.ready);
    const out = join(images, name);
    mkdirSync(dirname(out), { recursive: true });
    await page.screenshot({ path: out, omitBackground: true, clip: { x: 0, y: 0, width, height } });
    await page.close();
    console.log(`${name} ${width}x${height} @${scaleOf(name)}x`);
  }
} finally {
  await browser.close();
}
