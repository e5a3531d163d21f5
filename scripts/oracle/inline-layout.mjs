// Golden for the inline layout parity test: for every page of tests/html/oracle/inline-pages,
// laid out by Chromium in the box test font (tests/fonts, found through FONTCONFIG_FILE) at a
// viewport 800 px wide, the client rectangles (one per line for an inline box) of every
// element with an id. Words sit in spans with ids, so their boxes come out too.
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { repoRoot, withPage, writeGolden } from './oracle.mjs';

process.env.FONTCONFIG_FILE = path.join(repoRoot, 'tests/fonts/fonts.conf');

const dir = 'tests/html/oracle/inline-pages';
const pages = readdirSync(path.join(repoRoot, dir)).filter((f) => f.endsWith('.html')).sort();

const results = await withPage(async (page, version) => {
  await page.setViewportSize({ width: 800, height: 600 });
  const rows = [];
  for (const file of pages) {
    await page.goto(pathToFileURL(path.join(repoRoot, dir, file)).href);
    const elements = await page.evaluate(async () => {
      await document.fonts.ready;
      if (getComputedStyle(document.body).fontFamily.indexOf('Box Test') < 0) throw new Error('no box font');
      return Array.from(document.querySelectorAll('body [id]')).map((e) => ({
        id: e.id,
        rects: Array.from(e.getClientRects()).map((r) => [r.x, r.y, r.width, r.height]),
      }));
    });
    rows.push({ page: file, elements });
  }
  return { rows, version };
});

writeGolden('tests/html/oracle/inline-layout.golden.json', {
  generator: 'scripts/oracle/inline-layout.mjs',
  browser: `Chromium ${results.version}`,
  inputs: pages.map((p) => `inline-pages/${p}`),
  viewport: { width: 800, height: 600 },
  results: results.rows,
});
