// Golden for the selector-matching parity test: for each page of tests/html/oracle/
// selector-pages and each selector of tests/html/oracle/selectors.txt, the elements that
// Chromium's querySelectorAll selects (their indexes among all elements in document order),
// or "invalid" when it throws. Where the engine departs from the browser on purpose, the
// selector is also rewritten by the rule that says how (a state pseudo-class that nothing
// sets becomes :not(*), class and id names are lower-cased, namespace prefixes go, an
// the s flag of an attribute selector is accepted (Chromium refuses it),
// the root element answers no positional pseudo-class, a pseudo-element stands for its element) and the
// rewritten selector's result is recorded under the names of the rules that changed it.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { readLines, repoRoot, withPage, writeGolden } from './oracle.mjs';

const pages = ['list.html', 'table.html'];
const input = 'tests/html/oracle/selectors.txt';
const selectors = readLines(input);

const rules = [
  ['state pseudo-class never matches',
   (s) => s.replace(/:(visited|empty|target-within|target|focus-within|focus-visible|focus|any-link|local-link|hover|active|scope)(?![-\w(])/gi, ':not(*)')
           .replace(/:lang\([^)]*\)/gi, ':not(*)')],
  ['class and id names ignore case', (s) => s.replace(/([.#])(-?[_a-zA-Z][-\w]*)/g, (m, p, n) => p + n.toLowerCase())],
  ['namespaces ignored', (s) => s.replace(/(\*|[a-zA-Z]+)?\|(?!=)/g, '')],
  ['the s flag of an attribute selector is accepted', (s) => s.replace(/\s+s\s*\]/g, ']')],
  ['the root element is nobody\'s child',
   (s) => s.replace(/(:(?:first|last|only)-(?:child|of-type)(?![-\w])|:nth-[-a-z]+\([^)]*\))/gi, '$1:not(:root)')],
  ['a pseudo-element selects its element', (s) => s.replace(/::?(before|after)\b/g, '')],
];

function prescribe(selector) {
  let text = selector;
  const applied = [];
  for (const [name, rewrite] of rules) {
    const next = rewrite(text);
    if (next !== text) {
      applied.push(name);
      text = next;
    }
  }
  return { text, applied };
}

const results = await withPage(async (page, version) => {
  const rows = [];
  for (const file of pages) {
    const html = readFileSync(path.join(repoRoot, 'tests/html/oracle/selector-pages', file), 'utf8');
    await page.setContent(html);
    for (const selector of selectors) {
      const { text, applied } = prescribe(selector);
      const [chromium, prescribed] = await page.evaluate(
        ([s, p]) => {
          const all = Array.from(document.querySelectorAll('*'));
          const run = (sel) => {
            try {
              return Array.from(document.querySelectorAll(sel)).map((e) => all.indexOf(e));
            } catch (e) {
              return 'invalid';
            }
          };
          return [run(s), p === null ? null : run(p)];
        },
        [selector, applied.length ? text : null],
      );
      const row = { page: file, selector, chromium };
      if (applied.length) Object.assign(row, { rules: applied, rewritten: text, prescribed });
      rows.push(row);
    }
  }
  return { rows, version };
});

writeGolden('tests/html/oracle/selectors.golden.json', {
  generator: 'scripts/oracle/selectors.mjs',
  browser: `Chromium ${results.version}`,
  inputs: ['selectors.txt', ...pages.map((p) => `selector-pages/${p}`)],
  results: results.rows,
});
