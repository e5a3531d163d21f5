// Golden for the real-font layout parity test: for every page of tests/html/oracle/font-pages,
// laid out by Chromium in an 800x600 viewport, the border box (getBoundingClientRect, document
// coordinates) of every element that has an id. The pages name DejaVu Sans (fonts-dejavu-core),
// whose fractional advances the engine's Qt canvas measures as the browser does, so widths that
// the box test font always makes whole come out as a user's pages give them.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { repoRoot, withPage, writeGolden } from './oracle.mjs';

process.env.FONTCONFIG_FILE = path.join(repoRoot, 'tests/fonts/fonts.conf');

const dir = 'tests/html/oracle/font-pages';
const pages = readdirSync(path.join(repoRoot, dir)).filter((f) => f.endsWith('.html')).sort();
const viewport = { width: 800, height: 600 };

const results = await withPage(async (page, version) => {
  await page.setViewportSize(viewport);
  const rows = [];
  for (const file of pages) {
    await page.setContent(readFileSync(path.join(repoRoot, dir, file), 'utf8'));
    const boxes = await page.evaluate(async () => {
      await document.fonts.ready;
      if (!document.fonts.check("16px 'DejaVu Sans'")) throw new Error('no DejaVu Sans');
      return Array.from(document.querySelectorAll('[id]')).map((e) => {
        const r = e.getBoundingClientRect();
        return [e.id, r.x + scrollX, r.y + scrollY, r.width, r.height];
      });
    });
    rows.push({ page: file, boxes });
  }
  return { rows, version };
});

writeGolden('tests/html/oracle/font-layout.golden.json', {
  generator: 'scripts/oracle/font-layout.mjs',
  browser: `Chromium ${results.version}`,
  inputs: pages.map((p) => `font-pages/${p}`),
  viewport,
  results: results.rows,
});
