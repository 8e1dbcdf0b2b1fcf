"""The object show (TIV_OBJ_SHOW) and the export (TIV_EXP_ADV) on a
finished take-off, against opening the same drawing and loading the plug-in
only.

usage: /usr/bin/python3 take_off_dialogs_bench.py [--measurements M [M ...]]
           [--runs R] [--folder DIR] [--kanhost PATH] [--before PATH]
           [--case show|ok|export]

The take-off (host/tests/db/bench/take_off_drawing.py: 6 M entities, M
measurement blocks) is written once into DIR. R times in turn: kanhost
opening it, loading kanplug and exiting; and kanhost opening it, loading
kanplug and running the case, each with settings made new for the run:
  show    TIV_OBJ_SHOW, its dialog closed with "Anuluj";
  ok      TIV_OBJ_SHOW closed with OK (the changes applied to the drawing);
  export  TIV_EXP_ADV grouped by name, exported to a take-off file and a
          workbook, closed with "Anuluj".
The median of the differences within a round is what the case costs; with --before the
second kanhost runs in turn with the first, and the two are compared. With
several sizes (--measurements 10000 50000 100000) each is measured in turn
in the same run, and the growth of the case's CPU time against the
take-off's is printed for each size against the first.
Not a test: nothing here judges.
"""
import argparse
import statistics
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
TOP = HERE.parents[1]
sys.path.insert(0, str(TOP / "host" / "tests" / "db" / "bench"))
import take_off_drawing  # noqa: E402
from plugin_bench import run  # noqa: E402  (one kanhost run with fresh settings)

# with settings made new the plug-in greets with its splash, closed at once
LOAD = "_ARXLOAD kanplug\nform Tfrm_hi\nclick SpeedButton1\n"
CASES = {
    "show": "TIV_OBJ_SHOW\nform Tfrm_objmgr2\nclick b_an\n",
    "ok": "TIV_OBJ_SHOW\nform Tfrm_objmgr2\nclick b_ok\n",
    "export": ("TIV_EXP_ADV\nform Texadv2\nclick b_cfg\nform Tf_ust_ex\nclick rad_grp2\nclick btn_ok\n"
               "form Texadv2\nclick b_ex\nfile \"bench.tvx\"\nmsgbox ok like \"wyeksportowane\"\n"
               "click b_ex\nfile \"bench.xls\"\nmsgbox ok like \"wyeksportowane\"\nclick b_can\n"),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--measurements", type=int, nargs="+", default=[10000])
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--folder", default=str(TOP / "build" / "bench"))
    ap.add_argument("--kanhost", default=str(TOP / "build" / "stage" / "kanhost"))
    ap.add_argument("--case", choices=sorted(CASES), default="show")
    ap.add_argument("--before", help="a second kanhost, run in turn with the first")
    a = ap.parse_args()
    folder = Path(a.folder).resolve()
    folder.mkdir(parents=True, exist_ok=True)
    cpu = {}
    for measurements in a.measurements:
        cpu[measurements] = measure(a, folder, measurements)
    first = a.measurements[0]
    for measurements in a.measurements[1:]:
        if cpu[first] > 0:
            print(f"{a.case}: {measurements} / {first} measurements ({measurements / first:.0f} times the "
                  f"work): {cpu[measurements] / cpu[first]:.2f} times the CPU time", flush=True)


def measure(a, folder, measurements):
    """The case on a take-off of that size; its median CPU time (s)."""
    drawing = folder / f"take_off_{6 * measurements}_{measurements}.dxf"
    if not drawing.exists():
        print(f"writing {drawing.name} with ezdxf ...", flush=True)
        take_off_drawing.write_drawing(str(drawing), 6 * measurements, measurements)
    show = LOAD + CASES[a.case]
    builds = [("", Path(a.kanhost).resolve())] + ([("before: ", Path(a.before).resolve())] if a.before else [])
    cost = {}
    for label, kanhost in builds:
        cost[label] = ([], [])
    for _ in range(a.runs):
        for label, kanhost in builds:
            cost[label][0].append(run(kanhost, LOAD, drawing, folder))
            cost[label][1].append(run(kanhost, show, drawing, folder))
    medians = {}
    cpu = 0.0
    for label, _ in builds:
        loaded, shown = cost[label]
        lw, lc = statistics.median(r[0] for r in loaded), statistics.median(r[1] for r in loaded)
        sw, sc = statistics.median(r[0] for r in shown), statistics.median(r[1] for r in shown)
        # the case's cost: the median of the differences within a round, whose
        # runs follow each other closely while the machine's speed drifts
        dw = statistics.median(s[0] - l[0] for s, l in zip(shown, loaded))
        dc = statistics.median(s[1] - l[1] for s, l in zip(shown, loaded))
        medians[label] = dw
        if not label:
            cpu = dc
        print(f"{label}{measurements} measurements: open + plug-in {lw:.3f} s wall ({lc:.3f} CPU); with {a.case} "
              f"{sw:.3f} s wall ({sc:.3f} CPU); {a.case} {dw:.3f} s wall ({dc:.3f} CPU)", flush=True)
    if a.before and medians[""] > 0:
        print(f"{a.case}: before / now {medians['before: '] / medians['']:.2f}")
    return cpu

if __name__ == "__main__":
    main()
