// Golden for the colour tests: what Chromium computes for each colour text of
// tests/html/oracle/web-colors.txt set as an element's color inside a parent whose color is
// ParentColor (so currentcolor shows as that colour).
import { readLines, withPage, writeGolden } from './oracle.mjs';

const input = 'tests/html/oracle/web-colors.txt';
const parentColor = 'rgb(10, 20, 30)';

const texts = readLines(input);
const results = await withPage(async (page, version) => {
  await page.setContent('<!DOCTYPE html><div id="p"><span id="c">x</span></div>');
  const rows = await page.evaluate(
    ({ texts, parentColor }) => {
      const p = document.getElementById('p');
      const c = document.getElementById('c');
      p.style.color = parentColor;
      return texts.map((text) => {
        c.removeAttribute('style');
        c.style.color = text;
        const valid = c.style.color !== '';
        const computed = getComputedStyle(c).color;
        return { text, valid, computed };
      });
    },
    { texts, parentColor },
  );
  return { rows, version };
});

// rgb(r, g, b) or rgba(r, g, b, a) as four numbers, alpha 0 to 1.
function rgba(computed) {
  const m = /^rgba?\((\d+), (\d+), (\d+)(?:, ([\d.]+))?\)$/.exec(computed);
  if (!m) throw new Error(`unexpected computed colour ${computed}`);
  return [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])];
}

const rows = results.rows.map((r) => ({ text: r.text, valid: r.valid, computed: r.computed, rgba: rgba(r.computed) }));
writeGolden('tests/html/oracle/web-colors.golden.json', {
  generator: 'scripts/oracle/web-colors.mjs',
  browser: `Chromium ${results.version}`,
  inputs: ['web-colors.txt'],
  parentColor,
  parentRgba: rgba(parentColor),
  results: rows,
});
