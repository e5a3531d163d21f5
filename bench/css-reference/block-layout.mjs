// Times Chromium's first layout of a page inside a headless page (the browser oracle of
// scripts/oracle; run scripts/oracle/install once): each run puts the body into the page's
// container (not timed) and reads its height (timed: the forced style and layout of the new
// content). The style file is the page's style sheet; the repository's box test font
// (tests/fonts) is there for it. Relayouts at new widths are timed by inline-relayout.mjs.
// Usage: node block-layout.mjs <body file> <seconds> <style file>
// Prints {"secondsPerRun": s, "runs": n, "browser": version}.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { repoRoot, withPage } from '../../scripts/oracle/oracle.mjs';

const [bodyFile, seconds = '2', styleFile] = process.argv.slice(2);
const body = readFileSync(bodyFile, 'utf8');
const style = readFileSync(styleFile, 'utf8');
process.env.FONTCONFIG_FILE = path.join(repoRoot, 'tests/fonts/fonts.conf');

const result = await withPage(async (page, version) => {
  await page.setViewportSize({ width: 800, height: 600 });
  await page.setContent(`<!DOCTYPE html><html><head><style>${style}</style></head><body><div id=host></div></body></html>`);
  await page.evaluate(() => document.fonts.ready);
  const timing = await page.evaluate(
    ({ body, budget }) => {
      const host = document.getElementById('host');
      let h = 0;
      let elapsed = 0;
      let runs = 0;
      do {
        host.innerHTML = '';
        h += host.offsetHeight;
        host.innerHTML = body;
        const start = performance.now();
        h += host.offsetHeight;
        elapsed += performance.now() - start;
        ++runs;
      } while (elapsed < budget && runs < 200);
      if (h <= 0) throw new Error('nothing laid out');
      return { secondsPerRun: elapsed / 1000 / runs, runs };
    },
    { body, budget: Number(seconds) * 1000 },
  );
  return { ...timing, browser: version };
});
process.stdout.write(JSON.stringify(result) + '\n');
