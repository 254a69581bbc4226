#!/usr/bin/python3
"""Times kestrix-cli --score against igc-xc-score 1.8.0 (the pinned referee
of tests/scoring/npm, high-precision distances) on every test flight under
the four rule sets, as whole processes one after another, and prints the
table: both times (Kestrix on every core and on one thread), both scores,
Kestrix's bound, then the totals and their ratios.

  bench/score_bench.py [--max-seconds S]     (BUILD_DIR=dir)

The referee is installed with npm ci into BUILD_DIR/scoring-npm the first
time. Flights: ../shared/testdata/igc and the referee's own test set, each
once.
"""
import hashlib
import json
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.environ.get("BUILD_DIR", os.path.join(here, "build"))
cli = os.path.join(build, "src/app/kestrix-cli")
npm_dir = os.path.join(build, "scoring-npm")
referee_seconds = "300"
if len(sys.argv) == 3 and sys.argv[1] == "--max-seconds":
    referee_seconds = sys.argv[2]
SETS = [("ffvl", "FFVL"), ("xcontest", "XContest"), ("fai", "FAI"), ("xcleague", "XCLeague")]


def fail(text):
    sys.stderr.write("score_bench.py: %s\n" % text)
    sys.exit(2)


def install_referee():
    source = os.path.join(here, "tests/scoring/npm")
    os.makedirs(npm_dir, exist_ok=True)
    for name in os.listdir(source):
        with open(os.path.join(source, name), "rb") as f, open(os.path.join(npm_dir, name), "wb") as g:
            g.write(f.read())
    if not os.path.exists(os.path.join(npm_dir, "node_modules/igc-xc-score/package.json")):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=npm_dir, check=True)


def flights():
    seen = set()
    out = []
    for d in (os.path.join(here, "../shared/testdata/igc"), os.path.join(npm_dir, "node_modules/igc-xc-score/test")):
        if not os.path.isdir(d):
            continue
        for name in sorted(os.listdir(d)):
            if not name.endswith(".igc"):
                continue
            path = os.path.join(d, name)
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            if digest in seen:
                continue
            seen.add(digest)
            out.append(path)
    return out


def timed(cmd, cwd=None):
    start = time.monotonic()
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
    seconds = time.monotonic() - start
    if p.returncode != 0:
        fail("%s failed: %s" % (" ".join(cmd), (p.stderr or p.stdout)[:400]))
    return seconds, json.loads(p.stdout.strip().splitlines()[-1])


def main():
    if not os.access(cli, os.X_OK):
        fail("no %s (build first)" % cli)
    install_referee()
    rows = []
    totals = [0.0, 0.0, 0.0]
    slowest = (0.0, "")
    print("| flight | rules | igc-xc-score s | its score | Kestrix s (all cores) | Kestrix s (1 thread) | Kestrix score | bound | type |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---|")
    for path in flights():
        for ours, theirs in SETS:
            ref_s, ref = timed(["node", "score_referee.mjs", path, theirs, referee_seconds], cwd=npm_dir)
            all_s, k = timed([cli, "--score", path, "--rules", ours, "--json"])
            one_s, k1 = timed([cli, "--score", path, "--rules", ours, "--json", "--threads", "1"])
            totals[0] += ref_s
            totals[1] += all_s
            totals[2] += one_s
            name = os.path.basename(path)
            if all_s > slowest[0]:
                slowest = (all_s, "%s %s" % (name, ours))
            print("| %s | %s | %.2f%s | %s | %.3f | %.3f | %s%s | %s | %s |" % (
                name, ours, ref_s, "" if ref["optimal"] else " (stopped)", ref["score"], all_s, one_s,
                k["score"], "" if k["optimal"] else " (not proved)", k["bound"], k["type"] or "(none)"))
            sys.stdout.flush()
    print()
    print("Totals: igc-xc-score %.1f s, Kestrix %.1f s on every core (%.1f times less), %.1f s on one thread (%.1f times less)" % (
        totals[0], totals[1], totals[0] / totals[1], totals[2], totals[0] / totals[2]))
    print("Slowest flight on every core: %.3f s (%s)" % slowest)


main()
