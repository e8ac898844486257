// Writes the renderer page's icon module: for each icon name the screens use
// (icon-names.json: our name -> lucide name), lucide's shapes as
// [tag, attributes] pairs. A name lucide does not have fails the build.
//   node make_icons.mjs ICON_NAMES ICON_NODES OUT
import fs from 'node:fs';

const [namesFile, nodesFile, out] = process.argv.slice(2);
const names = JSON.parse(fs.readFileSync(namesFile, 'utf8'));
const nodes = JSON.parse(fs.readFileSync(nodesFile, 'utf8'));
const icons = {};
const unknown = [];
for (const [ours, lucide] of Object.entries(names)) {
  if (!Array.isArray(nodes[lucide])) unknown.push(`${ours} -> ${lucide}`);
  else icons[ours] = nodes[lucide];
}
if (unknown.length) {
  console.error(`lucide-static has no icon for: ${unknown.join(', ')}`);
  process.exit(1);
}
const text = '// Generated from icon-names.json and lucide-static (ISC licence); do not edit.\n'
  + `export const ICONS = ${JSON.stringify(icons)};\n`;
fs.writeFileSync(`${out}.tmp`, text);
fs.renameSync(`${out}.tmp`, out);
