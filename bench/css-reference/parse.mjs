// Times the reference tokenizer and parser on one CSS file under Node.
// Usage: node parse.mjs <file> <tokenize|parse> <seconds>
//   tokenize: the text into tokens;
//   parse: tokens, then every top-level rule (cut where its "{}" block closes, a cheap
//          nesting count) parsed into component values: blocks and functions grouped.
//          (Parsing the whole sheet as one list takes the reference about twenty seconds,
//          so the sheet is handed over rule by rule.)
// Prints {"secondsPerRun": s, "runs": n}.
import { readFileSync } from 'node:fs';
import { isTokenCloseCurly, isTokenEOF, isTokenOpenCurly, tokenize } from '@csstools/css-tokenizer';
import { parseListOfComponentValues } from '@csstools/css-parser-algorithms';

const [file, mode = 'parse', seconds = '2'] = process.argv.slice(2);
const css = readFileSync(file, 'utf8');

function parseByRule() {
  const tokens = tokenize({ css });
  let values = 0;
  let depth = 0;
  let start = 0;
  for (let i = 0; i < tokens.length; ++i) {
    const t = tokens[i];
    if (isTokenOpenCurly(t)) ++depth;
    else if (isTokenCloseCurly(t) && depth > 0 && --depth === 0) {
      values += parseListOfComponentValues(tokens.slice(start, i + 1)).length;
      start = i + 1;
    } else if (isTokenEOF(t)) {
      values += parseListOfComponentValues(tokens.slice(start, i + 1)).length;
    }
  }
  return values;
}

const run = mode === 'tokenize' ? () => tokenize({ css }).length : parseByRule;

// Warm the JIT up before timing.
let sink = 0;
for (let i = 0; i < 10; ++i) sink += run();
const budget = BigInt(Math.round(Number(seconds) * 1e9));
const start = process.hrtime.bigint();
let runs = 0;
let elapsed = 0n;
do {
  sink += run();
  ++runs;
  elapsed = process.hrtime.bigint() - start;
} while (elapsed < budget);
if (sink === 0) throw new Error('nothing parsed');
process.stdout.write(JSON.stringify({ secondsPerRun: Number(elapsed) / 1e9 / runs, runs }) + '\n');
