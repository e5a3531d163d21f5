// Goldens for the HTML view's end-to-end test: each page of tests/html/oracle/view-pages with
// the view's user style sheet (every element in the box test font, !important) added, in a
// 600x400 viewport at device scale 1: a screenshot of the first screen
// (view-golden/<page>.png) and the border box of every element with an id in page
// coordinates.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { repoRoot, withPage, writeGolden } from './oracle.mjs';

process.env.FONTCONFIG_FILE = path.join(repoRoot, 'tests/fonts/fonts.conf');

const dir = 'tests/html/oracle/view-pages';
const shots = 'tests/html/oracle/view-golden';
const pages = readdirSync(path.join(repoRoot, dir)).filter((f) => f.endsWith('.html')).sort();
const viewport = { width: 600, height: 400 };
const userCss = "* { font-family: 'Box Test' !important; }";

mkdirSync(path.join(repoRoot, shots), { recursive: true });
const results = await withPage(async (page, version) => {
  await page.setViewportSize(viewport);
  const rows = [];
  for (const file of pages) {
    await page.setContent(readFileSync(path.join(repoRoot, dir, file), 'utf8'));
    await page.addStyleTag({ content: userCss });
    const boxes = await page.evaluate(async () => {
      await document.fonts.ready;
      if (getComputedStyle(document.body).fontFamily.indexOf('Box Test') < 0) throw new Error('no box font');
      return Array.from(document.querySelectorAll('[id]')).map((e) => {
        const r = e.getBoundingClientRect();
        return [e.id, r.x + scrollX, r.y + scrollY, r.width, r.height];
      });
    });
    const png = file.replace(/\.html$/, '.png');
    writeFileSync(path.join(repoRoot, shots, png), await page.screenshot({ type: 'png' }));
    rows.push({ page: file, image: `view-golden/${png}`, boxes });
  }
  return { rows, version };
});

writeGolden('tests/html/oracle/html-view.golden.json', {
  generator: 'scripts/oracle/html-view.mjs',
  browser: `Chromium ${results.version}`,
  inputs: pages.map((p) => `view-pages/${p}`).concat(results.rows.map((r) => r.image)),
  viewport,
  userCss,
  results: results.rows,
});
