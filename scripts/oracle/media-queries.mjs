// Golden for the media-query tests: whether Chromium's matchMedia matches each query of
// tests/html/oracle/media-queries.txt at three viewport sizes, with the screen values that
// the tests turn into media features.
import { readLines, withPage, writeGolden } from './oracle.mjs';

const input = 'tests/html/oracle/media-queries.txt';
const viewports = [
  { width: 320, height: 480 },
  { width: 800, height: 600 },
  { width: 1920, height: 1080 },
];

const queries = readLines(input);
const results = await withPage(async (page, version) => {
  await page.setContent('<!DOCTYPE html><p>x</p>');
  const byViewport = [];
  for (const viewport of viewports) {
    await page.setViewportSize(viewport);
    byViewport.push(
      await page.evaluate((queries) => {
        return {
          environment: {
            width: window.innerWidth,
            height: window.innerHeight,
            deviceWidth: screen.width,
            deviceHeight: screen.height,
            devicePixelRatio: window.devicePixelRatio,
            colorDepth: screen.colorDepth,
          },
          matches: queries.map((q) => window.matchMedia(q).matches),
        };
      }, queries),
    );
  }
  return { byViewport, version };
});

const rows = queries.map((query, i) => ({ query, matches: results.byViewport.map((v) => v.matches[i]) }));
writeGolden('tests/html/oracle/media-queries.golden.json', {
  generator: 'scripts/oracle/media-queries.mjs',
  browser: `Chromium ${results.version}`,
  inputs: ['media-queries.txt'],
  viewports: results.byViewport.map((v) => v.environment),
  results: rows,
});
