// Golden for the layout parity test: for every page of tests/html/oracle/layout-pages, the
// border box (getBoundingClientRect, document coordinates) of every element that has an id,
// in an 800x600 viewport, with the box test font of tests/fonts installed through
// fontconfig so text measures the same in the browser and in the engine's tests.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { repoRoot, withPage, writeGolden } from './oracle.mjs';

process.env.FONTCONFIG_FILE = path.join(repoRoot, 'tests/fonts/fonts.conf');

const dir = 'tests/html/oracle/layout-pages';
const pages = readdirSync(path.join(repoRoot, dir)).filter((f) => f.endsWith('.html')).sort();
const viewport = { width: 800, height: 600 };

const results = await withPage(async (page, version) => {
  await page.setViewportSize(viewport);
  const rows = [];
  for (const file of pages) {
    await page.setContent(readFileSync(path.join(repoRoot, dir, file), 'utf8'));
    await page.evaluate(() => document.fonts.ready);
    const boxes = await page.evaluate(() =>
      Array.from(document.querySelectorAll('[id]')).map((e) => {
        const r = e.getBoundingClientRect();
        return { id: e.id, x: r.x + scrollX, y: r.y + scrollY, width: r.width, height: r.height };
      }),
    );
    rows.push({ page: file, boxes });
  }
  return { rows, version };
});

writeGolden('tests/html/oracle/layout-boxes.golden.json', {
  generator: 'scripts/oracle/layout-boxes.mjs',
  browser: `Chromium ${results.version}`,
  inputs: pages.map((p) => `layout-pages/${p}`),
  viewport,
  results: results.rows,
});
