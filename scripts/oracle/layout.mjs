// Golden for the layout parity test: for every page of tests/html/oracle/layout-pages, laid
// out at 800 x 600 CSS pixels (deviceScaleFactor 1), the border box of every element that
// has an id as getBoundingClientRect reports it: id -> [x, y, width, height]. The pages use
// the repository's box test font (tests/fonts), which chromium finds through the same
// fontconfig file as the tests; the script stops when it does not.
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { repoRoot, withPage, writeGolden } from './oracle.mjs';

const dir = 'tests/html/oracle/layout-pages';
const pages = readdirSync(path.join(repoRoot, dir)).filter((f) => f.endsWith('.html')).sort();
const viewport = { width: 800, height: 600 };
process.env.FONTCONFIG_FILE = path.join(repoRoot, 'tests/fonts/fonts.conf');

const results = await withPage(async (page, version) => {
  await page.setViewportSize(viewport);
  const rows = [];
  for (const file of pages) {
    await page.goto(pathToFileURL(path.join(repoRoot, dir, file)).href);
    await page.evaluate(() => document.fonts.ready);
    const fontWidth = await page.evaluate(() => {
      const s = document.createElement('span');
      s.style.font = '10px "Box Test"';
      s.style.whiteSpace = 'pre';
      s.textContent = 'xi';
      document.body.appendChild(s);
      const w = s.getBoundingClientRect().width;
      s.remove();
      return w;
    });
    if (Math.abs(fontWidth - 20) > 0.01) throw new Error(`${file}: the box test font is not in use (${fontWidth})`);
    const boxes = await page.evaluate(() => {
      const out = {};
      const round = (v) => Math.round(v * 1000) / 1000;
      for (const e of document.querySelectorAll('[id]')) {
        const r = e.getBoundingClientRect();
        out[e.id] = [round(r.x), round(r.y), round(r.width), round(r.height)];
      }
      return out;
    });
    rows.push({ page: file, boxes });
  }
  return { rows, version };
});

writeGolden('tests/html/oracle/layout.golden.json', {
  generator: 'scripts/oracle/layout.mjs',
  browser: `Chromium ${results.version}`,
  inputs: pages.map((p) => `layout-pages/${p}`),
  viewport,
  results: results.rows,
});
