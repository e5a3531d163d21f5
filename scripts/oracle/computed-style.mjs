// Golden for the computed-style parity test: for every page of tests/html/oracle/
// style-pages, Chromium's getComputedStyle of every element inside the page's display:none
// wrapper (#w), so values come back computed ("50%", "auto") rather than used, for the
// properties the engine computes. Elements are named by their index among all elements.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { repoRoot, withPage, writeGolden } from './oracle.mjs';

const dir = 'tests/html/oracle/style-pages';
const pages = readdirSync(path.join(repoRoot, dir)).filter((f) => f.endsWith('.html')).sort();
const properties = [
  'display', 'position', 'float', 'clear', 'visibility', 'overflow', 'box-sizing', 'vertical-align',
  'text-transform', 'white-space', 'border-collapse', 'caption-side', 'list-style-type', 'list-style-position',
  'font-style', 'font-weight', 'font-size', 'color', 'background-color', 'width', 'height', 'min-width',
  'min-height', 'max-width', 'max-height', 'margin-top', 'margin-right', 'margin-bottom', 'margin-left',
  'padding-top', 'padding-right', 'padding-bottom', 'padding-left', 'border-top-width', 'border-right-width',
  'border-bottom-width', 'border-left-width', 'border-top-style', 'border-right-style', 'border-bottom-style',
  'border-left-style', 'border-top-color', 'border-right-color', 'border-bottom-color', 'border-left-color',
  'top', 'right', 'bottom', 'left', 'z-index', 'text-indent', 'text-decoration-line', 'opacity', 'cursor',
  'flex-direction', 'flex-wrap', 'justify-content', 'align-items', 'flex-grow', 'flex-shrink', 'flex-basis',
  'order',
];

const results = await withPage(async (page, version) => {
  await page.setViewportSize({ width: 800, height: 600 });
  const rows = [];
  for (const file of pages) {
    await page.setContent(readFileSync(path.join(repoRoot, dir, file), 'utf8'));
    const elements = await page.evaluate((properties) => {
      const all = Array.from(document.querySelectorAll('*'));
      return Array.from(document.querySelectorAll('#w *')).map((e) => {
        const cs = getComputedStyle(e);
        const values = {};
        for (const p of properties) values[p] = cs.getPropertyValue(p);
        return { index: all.indexOf(e), tag: e.localName, values };
      });
    }, properties);
    rows.push({ page: file, elements });
  }
  return { rows, version };
});

writeGolden('tests/html/oracle/computed-style.golden.json', {
  generator: 'scripts/oracle/computed-style.mjs',
  browser: `Chromium ${results.version}`,
  inputs: pages.map((p) => `style-pages/${p}`),
  viewport: { width: 800, height: 600 },
  properties,
  results: results.rows,
});
