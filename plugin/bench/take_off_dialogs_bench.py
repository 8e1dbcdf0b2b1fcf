"""The object show (TIV_OBJ_SHOW) and the export (TIV_EXP_ADV) on a
finished take-off, against opening the same drawing and loading the plug-in
only.

usage: /usr/bin/python3 take_off_dialogs_bench.py [--measurements M [M ...]]
           [--runs R] [--folder DIR] [--kanhost PATH] [--before PATH]
           [--case show|ok|rename|export]

The take-off (host/tests/db/bench/take_off_drawing.py: 6 M entities, M
measurement blocks) is written once into DIR; for the rename case every
fifth measurement is made a count (two counts a name), and every
measurement has its note (the counts one shared per name), with notebook
entries and comments in both lists. R rounds, each running every size in
turn: kanhost opening the drawing, loading kanplug and exiting; and kanhost
opening it, loading kanplug and running the case, each with settings made
new for the run:
  show    TIV_OBJ_SHOW, its dialog closed with "Anuluj";
  ok      TIV_OBJ_SHOW closed with OK (the changes applied to the drawing);
  rename  TIV_OBJ_SHOW with every tenth row renamed, closed with OK;
  export  TIV_EXP_ADV grouped by name, exported to a take-off file and a
          workbook, closed with "Anuluj".
The median of the differences within a round is what the case costs; with --before the
second kanhost runs in turn with the first, and the two are compared. With
several sizes (--measurements 10000 50000 100000) the sizes alternate within
every round, and the growth of the case's CPU time against the take-off's
is printed for each size against the first.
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


def rename_script(measurements):
    """Every tenth row of the object show renamed, then OK."""
    rows = "".join(f"cell sg 2 {r} \"Nowa {r}\"\n" for r in range(1, measurements + 1, 10))
    return "TIV_OBJ_SHOW\nform Tfrm_objmgr2\n" + rows + "click b_ok\n"


def add_notes(path, measurements):
    """Counts, notes, notebook entries and comments added to the take-off."""
    import ezdxf
    doc = ezdxf.readfile(path)
    root = doc.rootdict
    notes = root.add_new_dict("pmrntkspec")
    shared = set()
    for k, ref in enumerate(doc.modelspace().query("INSERT")):
        tags = {a.dxf.tag: a for a in ref.attribs}
        if "att_wartosc" not in tags:
            continue
        if k % 5 == 0:
            tags["att_typ"].dxf.text = "W"
            tags["att_nazwa"].dxf.text = "Kratka %d" % (k // 10)
            tags["att_wzor"].dxf.text = "1"
            tags["att_wartosc"].dxf.text = "1"
            tags["att_wartosc_wysw"].dxf.text = "1"
            key = "pmr_ntk-%s-%s-%s" % (tags["att_nazwa"].dxf.text, tags["att_opis"].dxf.text,
                                        tags["att_list"].dxf.text)
            if key in shared:
                continue
            shared.add(key)
        else:
            key = "pmr_ntk" + ref.dxf.handle
        rec = notes.add_xrecord(key)
        rec.reset([(91, 31), (300, "tynk"), (301, "gips"), (302, "2*3"), (303, "6.00"), (304, "m2"),
                   (91, 5), (300, "farba"), (301, ""), (302, "1+1"), (303, "2.00"), (304, "m2")])
    notebook = root.add_new_dict("ntkpmrdct")
    for i in range(max(1, measurements // 100)):
        for list_name in ("Parter", "Piętro"):
            key = "pmr_ntk_%s_%d" % (list_name, i)
            notebook.add_xrecord(key).reset([(2, key), (3, "Zapas %d" % i), (4, ""), (300, "2*2"), (301, "4.00"),
                                             (302, "m"), (303, list_name), (90, 1)])
    comments = root.add_new_dict("commentpmrdct")
    comments.add_xrecord("pmr_comments").reset([(300, "Uwaga"), (301, "Parter"), (300, "Uwaga"), (301, "Piętro")])
    doc.saveas(path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--measurements", type=int, nargs="+", default=[10000])
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--folder", default=str(TOP / "build" / "bench"))
    ap.add_argument("--kanhost", default=str(TOP / "build" / "stage" / "kanhost"))
    ap.add_argument("--case", choices=sorted(CASES) + ["rename"], default="show")
    ap.add_argument("--before", help="a second kanhost, run in turn with the first")
    a = ap.parse_args()
    folder = Path(a.folder).resolve()
    folder.mkdir(parents=True, exist_ok=True)
    builds = [("", Path(a.kanhost).resolve())] + ([("before: ", Path(a.before).resolve())] if a.before else [])
    drawings = {m: drawing_of(a, folder, m) for m in a.measurements}
    cost = {(m, label): ([], []) for m in a.measurements for label, _ in builds}
    for _ in range(a.runs):
        for m in a.measurements:
            case = LOAD + (rename_script(m) if a.case == "rename" else CASES[a.case])
            for label, kanhost in builds:
                cost[m, label][0].append(run(kanhost, LOAD, drawings[m], folder))
                cost[m, label][1].append(run(kanhost, case, drawings[m], folder))
    cpu = {m: report(a, builds, m, cost) for m in a.measurements}
    first = a.measurements[0]
    for m in a.measurements[1:]:
        if cpu[first] > 0:
            print(f"{a.case}: {m} / {first} measurements ({m / first:.0f} times the "
                  f"work): {cpu[m] / cpu[first]:.2f} times the CPU time", flush=True)


def drawing_of(a, folder, measurements):
    """The take-off of that size, written when it is not there yet."""
    notes = "_notes" if a.case == "rename" else ""
    drawing = folder / f"take_off_{6 * measurements}_{measurements}{notes}.dxf"
    if not drawing.exists():
        print(f"writing {drawing.name} with ezdxf ...", flush=True)
        take_off_drawing.write_drawing(str(drawing), 6 * measurements, measurements)
        if notes:
            add_notes(str(drawing), measurements)
    return drawing


def report(a, builds, measurements, cost):
    """Prints the medians of one size; the case's median CPU time (s)."""
    medians = {}
    cpu = 0.0
    for label, _ in builds:
        loaded, shown = cost[measurements, label]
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
