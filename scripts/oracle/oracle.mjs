// Shared by the oracle scripts: starts Debian's chromium headless through playwright-core
// and writes golden files that name the hash of every input they were made from, so a test
// can tell when an input changed and its golden was not made again.
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

const chromiumPath = process.env.ORV_CHROMIUM || '/usr/bin/chromium';

// Runs Work(page, browser) in a fresh headless browser with a throw-away profile and
// closes both afterwards, also when Work fails.
export async function withPage(work) {
  const profile = mkdtempSync(path.join(tmpdir(), 'orv-oracle-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
  try {
    const page = context.pages()[0] || (await context.newPage());
    const version = context.browser() ? context.browser().version() : await browserVersion(page);
    return await work(page, version);
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

async function browserVersion(page) {
  const ua = await page.evaluate(() => navigator.userAgent);
  const m = /(?:HeadlessChrome|Chrome)\/([\d.]+)/.exec(ua);
  return m ? m[1] : ua;
}

export function sha256File(file) {
  return createHash('sha256').update(readFileSync(file)).digest('hex');
}

// Writes Golden (path relative to the repository) as JSON. Inputs are paths relative to
// the golden's own folder; each is recorded with its SHA-256.
// Other members of Fields (settings of the page the results depend on) go before the results.
export function writeGolden(golden, { generator, browser, inputs, results, ...fields }) {
  const goldenPath = path.join(repoRoot, golden);
  const dir = path.dirname(goldenPath);
  const hashes = {};
  for (const input of inputs) hashes[input] = sha256File(path.join(dir, input));
  // One result a line keeps the diffs of a regenerated golden readable.
  const head = JSON.stringify({ generator, browser, inputs: hashes, ...fields }, null, 1).replace(/\n}$/, '');
  const body = results.map((r) => ' ' + JSON.stringify(r)).join(',\n');
  writeFileSync(goldenPath, `${head},\n "results": [\n${body}\n ]\n}\n`);
  console.log(`${golden}: ${results.length} results`);
}

// The non-empty lines of a text input (relative to the repository).
export function readLines(file) {
  return readFileSync(path.join(repoRoot, file), 'utf8')
    .split('\n')
    .filter((line) => line.length > 0);
}
