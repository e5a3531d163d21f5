// Times Chromium's forced layout of a page of paragraphs after its width changes, inside a
// headless page (the browser oracle of scripts/oracle; run scripts/oracle/install once): one
// run sets the page's container to 800 px and reads its height, then to 600 px and reads it
// again, so each run is two full relayouts of the text. A style file, when given, is the
// page's style sheet; the repository's box test font (tests/fonts) is there for it.
// Usage: node inline-relayout.mjs <body file> <seconds> [style file]
// Prints {"secondsPerRun": s, "runs": n, "browser": version}.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { repoRoot, withPage } from '../../scripts/oracle/oracle.mjs';

const [bodyFile, seconds = '2', styleFile] = process.argv.slice(2);
const body = readFileSync(bodyFile, 'utf8');
const style = styleFile ? readFileSync(styleFile, 'utf8') : '';
process.env.FONTCONFIG_FILE = path.join(repoRoot, 'tests/fonts/fonts.conf');

const result = await withPage(async (page, version) => {
  await page.setContent(`<!DOCTYPE html><html><head><style>${style}</style></head><body><div id=host></div></body></html>`);
  await page.evaluate(() => document.fonts.ready);
  const timing = await page.evaluate(
    ({ body, budget }) => {
      const host = document.getElementById('host');
      host.innerHTML = body;
      let h = 0;
      const run = () => {
        host.style.width = '800px';
        h += host.offsetHeight;
        host.style.width = '600px';
        h += host.offsetHeight;
      };
      run();  // warm up
      const start = performance.now();
      let runs = 0;
      let elapsed = 0;
      do {
        run();
        ++runs;
        elapsed = performance.now() - start;
      } while (elapsed < budget);
      if (h <= 0) throw new Error('nothing laid out');
      return { secondsPerRun: elapsed / 1000 / runs, runs };
    },
    { body, budget: Number(seconds) * 1000 },
  );
  return { ...timing, browser: version };
});
process.stdout.write(JSON.stringify(result) + '\n');
