// Writes the reference tokenizer's tokens for every file of a folder, in the CSS tokenizer
// corpus's format, for a local differential run of our tokenizer against it:
//   node tokens.mjs fuzz/corpus/TesseloCss > /tmp/diff.json
//   ORV_CSS_TOKENIZER_DIFF=/tmp/diff.json build/tests/tesselo_tests --gtest_filter='CssTokenizerCorpus.*'
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { tokenize } from '@csstools/css-tokenizer';

const [folder] = process.argv.slice(2);
const cases = {};
for (const name of readdirSync(folder).sort()) {
  const css = readFileSync(path.join(folder, name), 'utf8');
  const tokens = tokenize({ css })
    .filter((t) => t[0] !== 'EOF-token')
    .map(([type, raw, , , data]) => ({ type, raw, structured: data ?? null }));
  cases[name] = { css, tokens };
}
process.stdout.write(JSON.stringify(cases) + '\n');
