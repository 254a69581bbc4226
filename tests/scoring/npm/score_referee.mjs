// Scores one IGC file with the referee optimiser and prints its answer as one
// JSON line: node score_referee.mjs FILE RULES [MAXSECONDS]
// RULES is the referee's own name of the rule set (FFVL, XContest, FAI,
// XCLeague). Distances are its high-precision ones (hp=true).
import * as fs from 'fs';
import IGCParser from 'igc-parser';
import { solver, scoringRules } from 'igc-xc-score';

const [file, rules, maxSeconds] = process.argv.slice(2);
const flight = IGCParser.parse(fs.readFileSync(file, 'utf8'), { lenient: true });
const started = Date.now();
const deadline = maxSeconds ? started + Number(maxSeconds) * 1000 : Infinity;
const it = solver(flight, scoringRules[rules], { hp: true, maxcycle: 100 });
let step = it.next();
while (!step.done && Date.now() < deadline)
  step = it.next();
const best = step.value;
const seconds = (Date.now() - started) / 1000;
const info = best.scoreInfo || {};
const asPoint = (p) => p && { index: p.r, lat: p.y, lon: p.x };
const points = [];
if (info.ep) points.push(asPoint(info.ep.start));
if (info.cp && info.cp.in && !info.ep) points.push(asPoint(info.cp.in));
for (const p of info.tp || []) points.push(asPoint(p));
if (info.cp && info.cp.out && !info.ep) points.push(asPoint(info.cp.out));
if (info.ep) points.push(asPoint(info.ep.finish));
process.stdout.write(JSON.stringify({
  score: best.score || 0,
  distance: info.distance || 0,
  type: best.opt.scoring.name,
  optimal: !!best.optimal,
  seconds,
  fixes: flight.fixes.length,
  points,
}) + '\n');
