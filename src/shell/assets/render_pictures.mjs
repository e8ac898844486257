// Renders the drawings (drawings/*.svg, drawn for this project) into the
// pictures the screens name (images/...), in Debian's Chromium, and the flags
// from the flag-icons package (MIT). Run it after changing a drawing or the
// package's version and commit both; the build embeds only images/.
//   node src/shell/assets/render_pictures.mjs build/dev/ui-web-npm/node_modules
//
// A drawing shows the app's mark with <zvk-mark x=".." y=".." size=".."/>: the
// one mark of drawings/parts/mark.svg, so the logo, the splash, the tray icon
// and the invitation agree. tray_icon.svg becomes images/tray_icon.ico.
import { readdirSync, readFileSync, writeFileSync, mkdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const modules = process.argv[2] && resolve(process.argv[2]);
if (!modules) {
  console.error('usage: node render_pictures.mjs NODE_MODULES_DIR');
  process.exit(2);
}
const { chromium } = await import(join(modules, 'playwright-core', 'index.mjs'));
const here = dirname(fileURLToPath(import.meta.url));
const drawings = join(here, 'drawings');
const images = join(here, 'images');
const flagIcons = join(modules, 'flag-icons');

// Small pictures get more pixels per point so they stay sharp on dense screens;
// the large ones keep two, which is what a 200 % screen shows.
const scaleOf = (name) => (/^(logo_page|lead)/.test(name) ? 2 : name.startsWith('user_info_bg') ? 1.5 : 3);

// The sizes Windows asks a tray or window icon for (100 % to 200 % scaling,
// the large icon view, the file manager's largest view).
const ICON_SIZES = [16, 20, 24, 32, 48, 256];

// Flags are drawn 24 x 18 points, the 4:3 of flag-icons, for the node rows
// (24 wide), the app bar (21 high) and the filter chips (16); two pixels a
// point keep 253 of them small.
const FLAG = { width: 24, height: 18, scale: 2 };
// Codes flag-icons draws that are no ISO 3166-1 country but a node may name.
const EXTRA_FLAGS = ['eu', 'un', 'xk'];

const markSvg = readFileSync(join(drawings, 'parts', 'mark.svg'), 'utf8');
const markBody = markSvg.replace(/^[\s\S]*?<svg[^>]*>/, '').replace(/<\/svg>\s*$/, '').replace(/<!--[\s\S]*?-->/g, '');
let marks = 0;
function withMark(svg) {
  return svg.replace(/<zvk-mark\s+x="([\d.]+)"\s+y="([\d.]+)"\s+size="([\d.]+)"\s*\/>/g, (_, x, y, size) => {
    // Each copy has its own gradient id: the first element with an id wins.
    const id = `markFill${++marks}`;
    const body = markBody.replaceAll('markFill', id);
    return `<svg x="${x}" y="${y}" width="${size}" height="${size}" viewBox="0 0 32 32">${body}</svg>`;
  });
}

function svgFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'parts' ? [] : svgFiles(path);
    return name.endsWith('.svg') ? [path] : [];
  });
}

const sizeOf = (svg) => ({
  width: Number(/width="([\d.]+)"/.exec(svg)[1]),
  height: Number(/height="([\d.]+)"/.exec(svg)[1]),
});

// Chromium compresses its screenshots for speed; the committed pictures are
// packed again at zlib's best, pixels unchanged.
function packed(png) {
  const chunks = [];
  const idat = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    if (type === 'IDAT') idat.push(png.subarray(at + 8, at + 8 + length));
    else chunks.push({ type, data: png.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  const data = zlib.deflateSync(zlib.inflateSync(Buffer.concat(idat)), { level: 9, memLevel: 9 });
  const chunk = ({ type, data: body }) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), body])), 0);
    return Buffer.concat([head, body, crc]);
  };
  const end = chunks.findIndex((c) => c.type === 'IEND');
  const ordered = [...chunks.slice(0, end), { type: 'IDAT', data }, ...chunks.slice(end)];
  return Buffer.concat([png.subarray(0, 8), ...ordered.map(chunk)]);
}

async function renderPng(page, svg, out, { width, height }) {
  await page.setViewportSize({ width, height });
  await page.setContent(`<html><body style="margin:0;background:transparent">${svg}</body></html>`);
  await page.evaluate(() => document.fonts.ready);
  mkdirSync(dirname(out), { recursive: true });
  writeFileSync(out, packed(await page.screenshot({ omitBackground: true, clip: { x: 0, y: 0, width, height } })));
}

// Each size drawn from the vector on a canvas of its own: RGBA pixels for the
// small sizes, a PNG for 256 (the .ico stores those compressed).
async function iconFrames(page, svg) {
  await page.setContent('<html><body></body></html>');
  return page.evaluate(async ({ svg, sizes }) => {
    const frames = [];
    for (const size of sizes) {
      const sized = svg.replace(/width="[\d.]+"/, `width="${size}"`).replace(/height="[\d.]+"/, `height="${size}"`);
      const img = new Image();
      img.src = `data:image/svg+xml;base64,${btoa(unescape(encodeURIComponent(sized)))}`;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = size;
      const g = canvas.getContext('2d');
      g.drawImage(img, 0, 0, size, size);
      if (size >= 256) {
        frames.push({ size, png: canvas.toDataURL('image/png').split(',')[1] });
      } else {
        frames.push({ size, rgba: Array.from(g.getImageData(0, 0, size, size).data) });
      }
    }
    return frames;
  }, { svg, sizes: ICON_SIZES });
}

// The .ico container: a directory of entries, then each image: a 32-bit DIB
// (bottom-up BGRA with its AND mask, for every Windows that reads icons) or a
// PNG.
function icoFile(frames) {
  const images = frames.map(({ size, rgba, png }) => {
    if (png) return packed(Buffer.from(png, 'base64'));
    const maskRow = Math.ceil(size / 32) * 4;
    const dib = Buffer.alloc(40 + size * size * 4 + maskRow * size);
    dib.writeUInt32LE(40, 0);
    dib.writeInt32LE(size, 4);
    dib.writeInt32LE(size * 2, 8);  // the colour rows and the mask rows
    dib.writeUInt16LE(1, 12);
    dib.writeUInt16LE(32, 14);
    dib.writeUInt32LE(size * size * 4 + maskRow * size, 20);
    for (let y = 0; y < size; y++) {
      const row = size - 1 - y;  // bottom-up
      for (let x = 0; x < size; x++) {
        const from = (y * size + x) * 4;
        const to = 40 + (row * size + x) * 4;
        dib[to] = rgba[from + 2];
        dib[to + 1] = rgba[from + 1];
        dib[to + 2] = rgba[from];
        dib[to + 3] = rgba[from + 3];
        if (rgba[from + 3] === 0) {
          const m = 40 + size * size * 4 + row * maskRow + (x >> 3);
          dib[m] |= 0x80 >> (x & 7);
        }
      }
    }
    return dib;
  });
  const head = Buffer.alloc(6 + 16 * frames.length);
  head.writeUInt16LE(0, 0);
  head.writeUInt16LE(1, 2);  // an icon, not a cursor
  head.writeUInt16LE(frames.length, 4);
  let offset = head.length;
  frames.forEach(({ size }, i) => {
    const at = 6 + 16 * i;
    head.writeUInt8(size >= 256 ? 0 : size, at);  // 0 means 256
    head.writeUInt8(size >= 256 ? 0 : size, at + 1);
    head.writeUInt16LE(1, at + 4);
    head.writeUInt16LE(32, at + 6);
    head.writeUInt32LE(images[i].length, at + 8);
    head.writeUInt32LE(offset, at + 12);
    offset += images[i].length;
  });
  return Buffer.concat([head, ...images]);
}

// A flag of flag-icons in the frame the drawn flags had: rounded corners and a
// faint edge, so white flags stand out on a white row.
function framedFlag(code) {
  const text = readFileSync(join(flagIcons, 'flags', '4x3', `${code}.svg`), 'utf8');
  const root = /<svg\b[^>]*>/.exec(text);
  const tag = root[0].replace(/\s(width|height)="[^"]*"/g, '').replace('<svg', `<svg width="${FLAG.width}" height="${FLAG.height}"`);
  const inner = tag + text.slice(root.index + root[0].length);
  const { width: w, height: h } = FLAG;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">`
    + `<defs><clipPath id="frame"><rect width="${w}" height="${h}" rx="2"/></clipPath></defs>`
    + `<g clip-path="url(#frame)">${inner}</g>`
    + `<rect x="0.25" y="0.25" width="${w - 0.5}" height="${h - 0.5}" rx="1.8" fill="none" stroke="#000" stroke-opacity="0.12" stroke-width="0.5"/></svg>`;
}

const countries = JSON.parse(readFileSync(join(flagIcons, 'country.json'), 'utf8'));
const flagCodes = countries.filter((c) => c.iso || EXTRA_FLAGS.includes(c.code)).map((c) => c.code);

const browser = await chromium.launch({ executablePath: process.env.ZVK_CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
try {
  const pages = {};
  const pageAt = async (scale) => (pages[scale] ??= await browser.newPage({ viewport: { width: 16, height: 16 }, deviceScaleFactor: scale }));
  for (const file of svgFiles(drawings)) {
    const svg = withMark(readFileSync(file, 'utf8'));
    const size = sizeOf(svg);
    const name = relative(drawings, file).replace(/\.svg$/, '');
    if (name === 'tray_icon') {
      const ico = icoFile(await iconFrames(await pageAt(1), svg));
      writeFileSync(join(images, 'tray_icon.ico'), ico);
      console.log(`tray_icon.ico ${ICON_SIZES.join(',')} ${ico.length} bytes`);
      continue;
    }
    await renderPng(await pageAt(scaleOf(name)), svg, join(images, `${name}.png`), size);
    console.log(`${name}.png ${size.width}x${size.height} @${scaleOf(name)}x`);
  }
  const flagPage = await pageAt(FLAG.scale);
  for (const code of flagCodes) {
    await renderPng(flagPage, framedFlag(code), join(images, 'flags', `${code}.png`), FLAG);
  }
  console.log(`${flagCodes.length} flags from flag-icons ${JSON.parse(readFileSync(join(flagIcons, 'package.json'), 'utf8')).version}`);
} finally {
  await browser.close();
}
