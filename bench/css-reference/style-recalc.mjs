// Times Chromium's HTML parse and style recalculation of one page inside a headless page
// (the browser oracle of scripts/oracle; run scripts/oracle/install once): the page's head
// styles and body are put into a fresh container with innerHTML and a computed style of its
// last element is read, which forces the style recalculation.
// Usage: node style-recalc.mjs <css file> <body file> <seconds>
// Prints {"secondsPerRun": s, "runs": n, "browser": version}.
import { readFileSync } from 'node:fs';
import { withPage } from '../../scripts/oracle/oracle.mjs';

const [cssFile, bodyFile, seconds = '2'] = process.argv.slice(2);
const css = readFileSync(cssFile, 'utf8');
const body = readFileSync(bodyFile, 'utf8');

const result = await withPage(async (page, version) => {
  await page.setContent('<!DOCTYPE html><html><head></head><body></body></html>');
  const timing = await page.evaluate(
    ({ css, body, budget }) => {
      const run = () => {
        const host = document.createElement('div');
        host.innerHTML = '<style>' + css + '</style>' + body;
        document.body.appendChild(host);
        const last = host.querySelectorAll('td');
        const color = getComputedStyle(last[last.length - 1]).color;
        host.remove();
        return color;
      };
      run();  // warm up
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
    { css, body, budget: Number(seconds) * 1000 },
  );
  return { ...timing, browser: version };
});
process.stdout.write(JSON.stringify(result) + '\n');
