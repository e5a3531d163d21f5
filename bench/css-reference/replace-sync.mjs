// Times Chromium's CSSStyleSheet.replaceSync on one CSS file inside a headless page (the
// browser oracle of scripts/oracle; run scripts/oracle/install once).
// Usage: node replace-sync.mjs <file> <seconds>
// Prints {"secondsPerRun": s, "runs": n, "browser": version}.
import { readFileSync } from 'node:fs';
import { withPage } from '../../scripts/oracle/oracle.mjs';

const [file, seconds = '2'] = process.argv.slice(2);
const css = readFileSync(file, 'utf8');

const result = await withPage(async (page, version) => {
  await page.setContent('<!DOCTYPE html><p>x</p>');
  const timing = await page.evaluate(
    ({ css, budget }) => {
      let rules = 0;
      const run = () => {
        const sheet = new CSSStyleSheet();
        sheet.replaceSync(css);
        rules += sheet.cssRules.length;
      };
      for (let i = 0; i < 5; ++i) run();  // warm up
      const start = performance.now();
      let runs = 0;
      let elapsed = 0;
      do {
        run();
        ++runs;
        elapsed = performance.now() - start;
      } while (elapsed < budget);
      if (rules === 0) throw new Error('nothing parsed');
      return { secondsPerRun: elapsed / 1000 / runs, runs };
    },
    { css, budget: Number(seconds) * 1000 },
  );
  return { ...timing, browser: version };
});
process.stdout.write(JSON.stringify(result) + '\n');
