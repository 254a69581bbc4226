// Reads an OpenAir file with the independent parser. Prints "ok" and then
// each airspace's name on a line of its own, or "error" and the reason.
import { Parser } from '@openaip/openair-parser';

const parser = new Parser({
  version: '1.0',
  allowedClasses: ['A', 'B', 'C', 'D', 'E', 'F', 'G', 'UNC', 'W', 'CTZ', 'CTR', 'R', 'Q', 'P', 'GP'],
  validateGeometry: false,
  fixGeometry: false,
});
const { success, error } = parser.parse(process.argv[2]);
if (success) {
  const lines = ['ok'];
  for (const f of parser.toGeojson().features) lines.push(f.properties.name);
  process.stdout.write(lines.join('\n') + '\n');
} else {
  process.stdout.write(`error\n${error ? `line ${error.lineNumber}: ${error.errorMessage}` : 'unknown'}\n`);
}
