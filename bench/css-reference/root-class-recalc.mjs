// Times Chromium's style recalculation of one page after a class change on its root
// element, inside a headless page (the browser oracle of scripts/oracle; run
// scripts/oracle/install once). The page is loaded once; each run toggles the class on the
// html element, which a rule of the page's ".<class> td" form makes every cell depend on,
// and reads a computed style of the last cell, which forces the recalculation.
// Usage: node root-class-recalc.mjs <css file> <body file> <class> <seconds>
// Prints {"secondsPerRun": s, "runs": n, "browser": version}.
import { readFileSync } from 'node:fs';
import { withPage } from '../../scripts/oracle/oracle.mjs';

const [cssFile, bodyFile, cls, seconds = '2'] = process.argv.slice(2);
const css = readFileSync(cssFile, 'utf8');
const body = readFileSync(bodyFile, 'utf8');

const result = await withPage(async (page, version) => {
  await page.setContent('<!DOCTYPE html><html><head><style>' + css + '</style></head><body>' + body + '</body></html>');
  const timing = await page.evaluate(
    ({ cls, budget }) => {
      const cells = document.querySelectorAll('td');
      const last = cells[cells.length - 1];
      const run = () => {
        document.documentElement.classList.toggle(cls);
        return getComputedStyle(last).color;
      };
      run();  // warm up
      run();
      const start = performance.now();
      let runs = 0;
      let elapsed = 0;
      do {
        if (!run()) throw new Error('no style');
        ++runs;
        elapsed = performance.now() - start;
      } while (elapsed < budget);
      return { secondsPerRun: elapsed / 1000 / runs, runs };
    },
    { cls, budget: Number(seconds) * 1000 },
  );
  return { ...timing, browser: version };
});
process.stdout.write(JSON.stringify(result) + '\n');
