// Goldens for the paint parity test: every page of tests/html/oracle/paint-pages, in the box
// test font (tests/fonts, through FONTCONFIG_FILE), in a 400x300 viewport at device scale 1:
// a screenshot (paint-golden/<page>.png), the border box of every element with an id, and
// for the points of a 7 px grid the id of the nearest element with an id at or above
// elementFromPoint ("" for none).
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { repoRoot, withPage, writeGolden } from './oracle.mjs';

process.env.FONTCONFIG_FILE = path.join(repoRoot, 'tests/fonts/fonts.conf');

const dir = 'tests/html/oracle/paint-pages';
const shots = 'tests/html/oracle/paint-golden';
const pages = readdirSync(path.join(repoRoot, dir)).filter((f) => f.endsWith('.html')).sort();
const viewport = { width: 400, height: 300 };
const step = 7;

mkdirSync(path.join(repoRoot, shots), { recursive: true });
const results = await withPage(async (page, version) => {
  await page.setViewportSize(viewport);
  const rows = [];
  for (const file of pages) {
    await page.setContent(readFileSync(path.join(repoRoot, dir, file), 'utf8'));
    const data = await page.evaluate(async (step) => {
      await document.fonts.ready;
      if (getComputedStyle(document.body).fontFamily.indexOf('Box Test') < 0) throw new Error('no box font');
      const boxes = Array.from(document.querySelectorAll('[id]')).map((e) => {
        const r = e.getBoundingClientRect();
        return [e.id, r.x, r.y, r.width, r.height];
      });
      const hits = [];
      for (let y = 0; y < innerHeight; y += step) {
        const row = [];
        for (let x = 0; x < innerWidth; x += step) {
          let e = document.elementFromPoint(x, y);
          while (e && !e.id) e = e.parentElement;
          row.push(e ? e.id : '');
        }
        hits.push(row.join(','));
      }
      return { boxes, hits };
    }, step);
    const png = file.replace(/\.html$/, '.png');
    writeFileSync(path.join(repoRoot, shots, png), await page.screenshot({ type: 'png' }));
    rows.push({ page: file, image: `paint-golden/${png}`, ...data });
  }
  return { rows, version };
});

writeGolden('tests/html/oracle/paint.golden.json', {
  generator: 'scripts/oracle/paint.mjs',
  browser: `Chromium ${results.version}`,
  inputs: pages.map((p) => `paint-pages/${p}`).concat(results.rows.map((r) => r.image)),
  viewport,
  step,
  results: results.rows,
});
