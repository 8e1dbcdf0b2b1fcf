"""What the window costs in memory: the peak (maximum resident set, read
from /usr/bin/time -v) of kanhost opening a finished take-off and quitting,
headless and with --gui, in alternating rounds.

usage: /usr/bin/python3 memory_bench.py [--entities N] [--runs R]
           [--folder DIR] [--kanhost PATH] [--other PATH]

Writes the drawing of host/tests/db/bench/take_off_drawing.py (N entities,
by default 16 000: a file of about 12 MB; kept in DIR for the next run),
then R times in turn: the headless kanhost (the drawing opened, _QUIT from
a script) and kanhost --gui under xvfb-run (the drawing opened, shown at
its extents, _QUIT typed on the command line), each a process of its own;
the same with no drawing, for what the program and the toolkit take by
themselves. Prints each peak, the largest of each kind and the ratio
window / headless. --other measures a second build (an earlier one, say)
in the same rounds. Not a test and not run by CTest: nothing here judges.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
TOP = HERE.parents[2]
sys.path.insert(0, str(TOP / "host" / "tests" / "db" / "bench"))
# the drawing of the open and save benchmark, written the same way
from open_save_bench import drawing  # noqa: E402

PEAK = re.compile(r"Maximum resident set size \(kbytes\): (\d+)")


def peak_mib(cmd, cwd, env=None):
    """The peak of the command that /usr/bin/time -v runs, in MiB."""
    proc = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True, errors="replace")
    found = PEAK.findall(proc.stderr)
    if proc.returncode != 0 or not found:
        sys.exit(f"{' '.join(cmd)} failed ({proc.returncode}):\n{proc.stderr[-2000:]}")
    return int(found[-1]) / 1024.0


def headless(kanhost, work, dwg):
    cmd = ["/usr/bin/time", "-v", str(kanhost), "--quiet", "--script", str(work / "quit.scr")]
    return peak_mib(cmd + ([str(dwg)] if dwg else []), work)


def window(kanhost, work, dwg):
    env = dict(os.environ, KANHOST_GUI_ACTIONS=str(work / "quit.actions"))
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "/usr/bin/time", "-v", str(kanhost), "--quiet", "--gui"]
    return peak_mib(cmd + ([str(dwg)] if dwg else []), work, env)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--entities", type=int, default=16000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--folder", default=str(TOP / "build" / "bench"))
    ap.add_argument("--kanhost", default=str(TOP / "build" / "stage" / "kanhost"))
    ap.add_argument("--other", help="a second kanhost measured in the same rounds")
    a = ap.parse_args()
    folder = Path(a.folder).resolve()
    folder.mkdir(parents=True, exist_ok=True)
    dwg = drawing(folder, a.entities)
    # the commands run in a folder of their own
    builds = [("kanhost", Path(a.kanhost).resolve())] + ([("other", Path(a.other).resolve())] if a.other else [])
    # headless and window, and the two builds, one after the other
    cases = [(name, path, kind, d) for d in (dwg, None) for kind in ("headless", "window")
             for name, path in builds]
    peaks = {(name, kind, d): [] for name, _, kind, d in cases}
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        (work / "quit.scr").write_text("_QUIT\n", encoding="utf-8")
        # the picture is made before the host reads the line
        (work / "quit.actions").write_text("wait 300\ntype _QUIT\n", encoding="utf-8")
        for i in range(a.runs):
            for name, path, kind, d in cases:
                mib = (headless if kind == "headless" else window)(path, work, d)
                peaks[(name, kind, d)].append(mib)
                what = "drawing" if d else "no drawing"
                print(f"run {i + 1}: {name} {kind}, {what}: {mib:.1f} MiB", flush=True)
    size = dwg.stat().st_size
    print(f"drawing: {a.entities} entities, {size / 1e6:.1f} MB")
    for name, _ in builds:
        top = {(kind, d): max(v) for (n, kind, d), v in peaks.items() if n == name}
        h, w = top[("headless", dwg)], top[("window", dwg)]
        h0, w0 = top[("headless", None)], top[("window", None)]
        print(f"{name}: peak headless {h:.1f} MiB, window {w:.1f} MiB, window / headless {w / h:.2f}; "
              f"no drawing: headless {h0:.1f} MiB, window {w0:.1f} MiB; "
              f"the drawing adds {h - h0:.1f} MiB headless, {w - w0:.1f} MiB in the window")
    if a.other:
        w, wo = max(peaks[("kanhost", "window", dwg)]), max(peaks[("other", "window", dwg)])
        print(f"window peak kanhost / other: {w / wo:.2f}")


if __name__ == "__main__":
    main()
