// Decodes the encoded polylines in a file, one a line. Prints "lat lon" for
// each point and an empty line after each polyline.
import fs from 'node:fs';
import polyline from '@mapbox/polyline';

let out = '';
for (const line of fs.readFileSync(process.argv[2], 'utf8').split('\n')) {
  if (line.length === 0) continue;
  for (const [lat, lon] of polyline.decode(line, 5)) out += `${lat} ${lon}\n`;
  out += '\n';
}
process.stdout.write(out);
