"""Loading the plug-in and one measurement on a finished take-off, against
the same on the sample plan.

usage: /usr/bin/python3 plugin_bench.py [--measurements M] [--runs R]
           [--folder DIR] [--kanhost PATH] [--before PATH]

The take-off (take_off_drawing.py: 6 M entities, M measurement blocks) is
written once into DIR. For it and for plugin/samples/plan.dxf, R times in
turn: kanhost opening the drawing and exiting, and kanhost opening it,
loading kanplug (_ARXLOAD) and measuring one polyline (TIV_DIM_POLYLINE_P,
the new-object dialog answered), each with settings made new for the run.
The median of the differences within a round is what the plug-in and the
measurement cost on that drawing; printed for both drawings and against
each other.
A third run loads the plug-in only, which parts the cost between loading
and measuring; a fourth makes a second measurement after the first, whose
cost is that of each further one.
With --before a second kanhost runs in turn with the first, and the two are
compared.
Not a test: nothing here judges.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import take_off_drawing  # noqa: E402

TOP = HERE.parents[3]
PLAN = TOP / "plugin" / "samples" / "plan.dxf"


# with settings made new the plug-in greets with its splash, closed at once
LOAD = "_ARXLOAD kanplug\nform Tfrm_hi\nclick SpeedButton1\n"


def measurement(pick, name):
    return ("TIV_DIM_POLYLINE_P\n" + pick + "\nform Tpmr_nowe\n"
            "set p1 \"" + name + "\"\nset p2 \"bench\"\nclick Button1\n")


def measure_script(pick, further=None):
    return LOAD + measurement(pick, "pomiar") + (measurement(further, "pomiar 2") if further else "")


def run(kanhost, script_text, drawing, folder):
    """Wall and CPU seconds of one kanhost process with fresh settings."""
    with tempfile.TemporaryDirectory(dir=folder) as home:
        script = Path(home) / "run.scr"
        script.write_text(script_text, encoding="utf-8")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
        start = time.monotonic()
        proc = subprocess.Popen([str(kanhost), "--quiet", "--script", str(script), str(drawing)], cwd=home, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = proc.stdout.read().decode("utf-8", "replace")
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        proc.stdout.close()
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"kanhost failed on {drawing.name}:\n{out}")
        return wall, usage.ru_utime + usage.ru_stime


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--measurements", type=int, default=10000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--folder", default=str(TOP / "build" / "bench"))
    ap.add_argument("--kanhost", default=str(TOP / "build" / "stage" / "kanhost"))
    ap.add_argument("--before", help="a second kanhost, run in turn with the first")
    a = ap.parse_args()
    folder = Path(a.folder).resolve()
    folder.mkdir(parents=True, exist_ok=True)
    big = folder / f"take_off_{6 * a.measurements}_{a.measurements}.dxf"
    if not big.exists():
        print(f"writing {big.name} with ezdxf ...", flush=True)
        take_off_drawing.write_drawing(str(big), 6 * a.measurements, a.measurements)
    # the first polyline of each drawing: the take-off's second entity, the
    # plan's outer wall; then another: the take-off's twelfth entity, a piece
    # of the plan's furniture
    cases = [("sample plan", PLAN, "pick 6,8", "pick 10.5,0.3"),
             (f"{a.measurements} measurements", big, "pick 4,0", "pick 34,0")]
    builds = [("", Path(a.kanhost).resolve())] + ([("before: ", Path(a.before).resolve())] if a.before else [])
    extra = {label: {} for label, _ in builds}
    samples = {(label, name): ([], [], [], []) for label, _ in builds for name, *_ in cases}
    for name, drawing, pick, further in cases:
        for _ in range(a.runs):
            for label, kanhost in builds:
                opened, loaded, measured, twice = samples[(label, name)]
                opened.append(run(kanhost, "", drawing, folder))
                loaded.append(run(kanhost, LOAD, drawing, folder))
                measured.append(run(kanhost, measure_script(pick), drawing, folder))
                twice.append(run(kanhost, measure_script(pick, further), drawing, folder))

    def medians(runs):
        return statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs)

    # The costs are medians of differences within a round: the runs of one
    # round follow each other closely, so a machine whose speed drifts from
    # round to round moves both sides of a difference alike.
    def cost_of(more, less):
        return (statistics.median(m[0] - l[0] for m, l in zip(more, less)),
                statistics.median(m[1] - l[1] for m, l in zip(more, less)))

    for label, _ in builds:
        cost = extra[label]
        for name, *_ in cases:
            opened, loaded, measured, twice = samples[(label, name)]
            (ow, oc), (lw, lc), (mw, mc) = medians(opened), medians(loaded), medians(measured)
            (bw, bc), (fw, fc) = cost_of(measured, opened), cost_of(twice, measured)
            cost[name] = (bw, bc, cost_of(loaded, opened)[0], cost_of(measured, loaded)[0], fw)
            print(f"{label}{name}: open {ow:.3f} s wall ({oc:.3f} CPU); open + plug-in {lw:.3f} s wall ({lc:.3f} CPU); "
                  f"open + plug-in + measurement {mw:.3f} s wall ({mc:.3f} CPU); plug-in + measurement "
                  f"{bw:.3f} s wall ({bc:.3f} CPU); a further measurement {fw:.3f} s wall ({fc:.3f} CPU)", flush=True)
        (pw, pc, pl, pm, pf), (bw, bc, bl, bm, bf) = cost[cases[0][0]], cost[cases[1][0]]
        print(f"{label}plug-in + measurement on the take-off: {bw:.3f} s wall ({bc:.3f} CPU), "
              f"{(bw - pw) * 1000:.0f} ms wall ({(bc - pc) * 1000:.0f} ms CPU) more than on the sample plan: "
              f"the plug-in {(bl - pl) * 1000:.0f} ms more, the measurement {(bm - pm) * 1000:.0f} ms more; "
              f"a further measurement {(bf - pf) * 1000:.0f} ms more (wall)")


if __name__ == "__main__":
    main()
