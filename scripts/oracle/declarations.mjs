// Golden for the declaration-block tests: how Chromium reads each declaration of
// tests/html/oracle/declarations.txt given as an element's style attribute. For every
// longhand it sets: the specified value and priority; for colour longhands the colour
// resolved to rgb()/rgba() (currentcolor kept); for values with calc() the computed value of
// an element that is not rendered, with 16px fonts and an 800x600 viewport.
import { readLines, withPage, writeGolden } from './oracle.mjs';

const input = 'tests/html/oracle/declarations.txt';
const viewport = { width: 800, height: 600 };
const fontSize = '16px';

const declarations = readLines(input);
const results = await withPage(async (page, version) => {
  await page.setViewportSize(viewport);
  await page.setContent(
    `<!DOCTYPE html><html style="font-size:${fontSize}"><body>` +
      `<div style="display:none;font-size:${fontSize}"><span id="e"></span></div><span id="probe"></span></body></html>`,
  );
  const rows = await page.evaluate((declarations) => {
    const e = document.getElementById('e');
    const probe = document.getElementById('probe');
    const isColor = (name) => name === 'color' || name.endsWith('-color');
    return declarations.map((declaration) => {
      e.setAttribute('style', declaration);
      const longhands = [];
      for (let i = 0; i < e.style.length; i++) {
        const name = e.style[i];
        const value = e.style.getPropertyValue(name);
        const row = { name, value };
        if (e.style.getPropertyPriority(name) === 'important') row.important = true;
        if (isColor(name) && !name.startsWith('--')) {
          if (value.toLowerCase() === 'currentcolor') {
            row.color = 'currentcolor';
          } else {
            probe.style.color = '';
            probe.style.color = value;
            row.color = getComputedStyle(probe).color;
          }
        }
        if (value.includes('calc(')) row.computed = getComputedStyle(e).getPropertyValue(name);
        longhands.push(row);
      }
      return { declaration, longhands };
    });
  }, declarations);
  return { rows, version };
});

writeGolden('tests/html/oracle/declarations.golden.json', {
  generator: 'scripts/oracle/declarations.mjs',
  browser: `Chromium ${results.version}`,
  inputs: ['declarations.txt'],
  viewport,
  fontSize,
  results: results.rows,
});
