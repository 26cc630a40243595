#!/usr/bin/env python3
"""The password-recovery benchmark: makes the corpus (recover_corpus.py), runs
`veltrax recover --hex` on every coded file, and prints the share recovered per type and
password length, the times, and whether the goals hold:

  - typed files of 4 KiB and more, passwords up to 16 bytes: at least 99 % recovered;
  - text files of 4 KiB and more, passwords up to 32 bytes: at least 95 %;
  - no wrong password ever reported as found (exit 0 with a password whose key stream
    differs from the one the file was coded with);
  - median time per file under 0.1 s, none over 5 s.

    recover_bench.py [--cases N] [--seed S] [--veltrax PATH] [--dir DIR] [--markdown]

It runs the native build's veltrax (cmake --preset native && cmake --build --preset native
--target veltrax). Exit status 0 when every goal holds, 1 otherwise.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "testdata", "vectors"))
import reference_coder  # noqa: E402
import recover_corpus  # noqa: E402

BUCKETS = [(1, 8), (9, 16), (17, 32)]


def bucket(length):
    return next("%d-%d" % b for b in BUCKETS if b[0] <= length <= b[1])


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cases", type=int, default=360)
    parser.add_argument("--seed", type=int, default=17)
    parser.add_argument("--veltrax", default=os.path.join(HERE, "..", "build", "native", "bin", "veltrax"))
    parser.add_argument("--dir", default=os.path.join(HERE, "..", "build", "bench", "recover"))
    parser.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    args = parser.parse_args(argv)

    recover_corpus.main([args.dir, "--cases", str(args.cases), "--seed", str(args.seed),
                         "--veltrax", args.veltrax])
    with open(os.path.join(args.dir, "cases.json")) as f:
        cases = json.load(f)["cases"]

    results = []
    for case in cases:
        path = os.path.join(args.dir, case["file"])
        start = time.perf_counter()
        before = os.times()
        run = subprocess.run([args.veltrax, "recover", "--hex", path], capture_output=True)
        elapsed = time.perf_counter() - start
        after = os.times()
        # The processor time the run took: what the file costs whatever else shares the
        # machine's cores (the elapsed time grows with their load).
        cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
        found = run.returncode == 0
        right = False
        if found:
            hex_password = run.stdout.decode().strip().split("\t")[-1]
            right = (reference_coder.key_stream(bytes.fromhex(hex_password))
                     == reference_coder.key_stream(bytes.fromhex(case["password_hex"])))
        elif run.returncode != 9:
            print("unexpected exit %d for %s: %s" % (run.returncode, case["file"], run.stderr.decode()))
        results.append(dict(case, found=found, right=right, seconds=elapsed, cpu=cpu))

    # The table: type x password length -> recovered / cases (files of 4 KiB and more).
    kinds = list(recover_corpus.KINDS)
    big = [r for r in results if r["size"] >= 4096]
    header = ["type"] + ["%s bytes" % ("%d-%d" % b) for b in BUCKETS] + ["median s", "max s", "median cpu s"]
    rows = []
    for kind in kinds:
        row = [kind]
        for b in BUCKETS:
            cell = [r for r in big if r["kind"] == kind and b[0] <= r["length"] <= b[1]]
            ok = sum(r["right"] for r in cell)
            row.append("%d/%d" % (ok, len(cell)) if cell else "-")
        times = [r["seconds"] for r in results if r["kind"] == kind]
        cpus = [r["cpu"] for r in results if r["kind"] == kind]
        row += ["%.3f" % statistics.median(times), "%.3f" % max(times), "%.3f" % statistics.median(cpus)]
        rows.append(row)
    small = [r for r in results if r["size"] < 4096]
    if args.markdown:
        print("| " + " | ".join(header) + " |")
        print("|" + "---|" * len(header))
        for row in rows:
            print("| " + " | ".join(row) + " |")
    else:
        widths = [max(len(str(x)) for x in col) for col in zip(header, *rows)]
        for row in [header] + rows:
            print("  ".join(str(x).ljust(w) for x, w in zip(row, widths)))
    print()

    def share(selection):
        return (sum(r["right"] for r in selection) / len(selection)) if selection else 1.0
    typed = [r for r in big if r["kind"] not in ("unknown",) and not r["kind"].startswith("text")
             and r["length"] <= 16]
    text = [r for r in big if r["kind"].startswith("text")]
    wrong = [r for r in results if r["found"] and not r["right"]]
    times = [r["seconds"] for r in results]
    cpus = [r["cpu"] for r in results]
    print("cases: %d (%d of 4 KiB and more); files under 4 KiB recovered: %d/%d"
          % (len(results), len(big), sum(r["right"] for r in small), len(small)))
    goals = [
        ("typed files >= 4 KiB, passwords <= 16 bytes: %.1f %% recovered (goal 99 %%)" % (100 * share(typed)),
         share(typed) >= 0.99),
        ("text files >= 4 KiB, passwords <= 32 bytes: %.1f %% recovered (goal 95 %%)" % (100 * share(text)),
         share(text) >= 0.95),
        ("wrong passwords reported as found: %d (goal 0)" % len(wrong), not wrong),
        ("median time %.3f s (goal < 0.1 s), longest %.3f s (goal < 5 s)" % (statistics.median(times), max(times)),
         statistics.median(times) < 0.1 and max(times) < 5),
    ]
    print("processor time per file: median %.3f s, longest %.3f s" % (statistics.median(cpus), max(cpus)))
    for text_line, ok in goals:
        print(("met:     " if ok else "NOT MET: ") + text_line)
    for r in wrong:
        print("wrong: %s (password %s)" % (r["file"], r["password_hex"]))
    missed = [r for r in big if not r["right"] and r["kind"] != "unknown"]
    if missed:
        print("missed (>= 4 KiB): " + ", ".join("%s[%d]" % (r["file"], r["length"]) for r in missed))
    return 0 if all(ok for _, ok in goals) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
