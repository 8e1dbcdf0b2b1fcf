"""Opens and saves a finished take-off with kanhost and with ezdxf, in turn.

usage: /usr/bin/python3 open_save_bench.py [--entities N] [--runs R]
           [--scaling] [--folder DIR] [--kanhost PATH] [--other PATH]
           [--no-ezdxf]

Writes the drawing of take_off_drawing.py (N entities of model space, a
sixth of them measurements; kept in DIR for the next run), then R times in
turn: a plain copy of the file (cp, the file in the page cache), kanhost's
whole process (start, load, one _SAVEAS, exit) and ezdxf's load and save
of the same file, each a process of its own. Prints the medians of wall
and CPU time, the ratios kanhost / copy and ezdxf / kanhost, the peaks
(maximum resident set) and kanhost's peak against the file's size.
--scaling also times kanhost on 2 N entities and prints the ratio of the
two medians. --other times a second kanhost (an earlier build, say) in the
same rounds, so that two builds are compared on one machine at one time;
--no-ezdxf leaves ezdxf out (when only two builds are compared, on a busy
machine).
Not a test: nothing here judges.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent

TOP = HERE.parents[3]
EZDXF_OPEN_SAVE = "import sys, ezdxf\ndoc = ezdxf.readfile(sys.argv[1])\ndoc.saveas(sys.argv[2])\n"


def run(cmd, cwd):
    """Wall seconds, CPU seconds and peak MiB of one process."""
    start = time.monotonic()
    proc = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    err = proc.stderr.read().decode("utf-8", "replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{cmd[0]} failed: {err}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def drawing(folder, entities):
    path = folder / f"take_off_{entities}.dxf"
    if not path.exists():
        print(f"writing {path.name} with ezdxf ...", flush=True)
        # In a process of its own: the commands timed are started from this
        # one, and a child's peak counts the memory of the process it was
        # forked from, so this one must not grow by the drawing ezdxf built.
        subprocess.run([sys.executable, str(HERE / "take_off_drawing.py"), str(path), str(entities)], check=True)
    return path


def kanhost_cmd(kanhost, folder, path):
    script = folder / "save.scr"
    script.write_text("_SAVEAS kanhost_out.dxf\n", encoding="utf-8")
    return [str(kanhost), "--quiet", "--script", str(script), str(path)]


def median(rows, k):
    return statistics.median(r[k] for r in rows)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--entities", type=int, default=100000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--scaling", action="store_true")
    ap.add_argument("--folder", default=str(TOP / "build" / "bench"))
    ap.add_argument("--kanhost", default=str(TOP / "build" / "stage" / "kanhost"))
    ap.add_argument("--other", help="a second kanhost timed in the same rounds")
    ap.add_argument("--no-ezdxf", action="store_true", help="time kanhost only")
    a = ap.parse_args()
    folder = Path(a.folder)
    folder.mkdir(parents=True, exist_ok=True)
    path = drawing(folder, a.entities)
    size = path.stat().st_size / 1e6
    k_rows, e_rows, o_rows, c_rows = [], [], [], []
    path.read_bytes()  # into the page cache before the first round
    for i in range(a.runs):
        c_rows.append(run(["cp", str(path), "copy_out.dxf"], folder))
        print(f"run {i + 1}: copy {c_rows[-1][0]:.3f} s wall, {c_rows[-1][1]:.3f} s CPU", flush=True)
        if a.other:
            o_rows.append(run(kanhost_cmd(a.other, folder, path), folder))
            print(f"run {i + 1}: other kanhost {o_rows[-1][0]:.2f} s wall, {o_rows[-1][1]:.2f} s CPU, "
                  f"{o_rows[-1][2]:.0f} MiB", flush=True)
        k_rows.append(run(kanhost_cmd(a.kanhost, folder, path), folder))
        print(f"run {i + 1}: kanhost {k_rows[-1][0]:.2f} s wall, {k_rows[-1][1]:.2f} s CPU, "
              f"{k_rows[-1][2]:.0f} MiB", flush=True)
        if not a.no_ezdxf:
            e_rows.append(run(["/usr/bin/python3", "-c", EZDXF_OPEN_SAVE, str(path), "ezdxf_out.dxf"], folder))
            print(f"run {i + 1}: ezdxf {e_rows[-1][0]:.2f} s wall, {e_rows[-1][1]:.2f} s CPU, "
                  f"{e_rows[-1][2]:.0f} MiB", flush=True)
    kw, kc, km = median(k_rows, 0), median(k_rows, 1), max(r[2] for r in k_rows)
    ew, ec, em = (median(e_rows, 0), median(e_rows, 1), max(r[2] for r in e_rows)) if e_rows else (0, 0, 0)
    cw, cc = median(c_rows, 0), median(c_rows, 1)
    mib = size * 1e6 / 2 ** 20
    print(f"drawing: {a.entities} entities, {size:.1f} MB ({mib:.0f} MiB)")
    print(f"copy:    median {cw:.3f} s wall, {cc:.3f} s CPU")
    print(f"kanhost: median {kw:.2f} s wall, {kc:.2f} s CPU; peak {km:.0f} MiB ({km / mib:.2f} times the file)")
    if e_rows:
        print(f"ezdxf:   median {ew:.2f} s wall, {ec:.2f} s CPU; peak {em:.0f} MiB")
    print(f"ratio kanhost/copy: {kw / cw:.1f} (wall)")
    if e_rows:
        print(f"ratio ezdxf/kanhost: {ew / kw:.1f} (wall), {ec / kc:.1f} (CPU)")
    if o_rows:
        ow, oc, om = median(o_rows, 0), median(o_rows, 1), max(r[2] for r in o_rows)
        print(f"other kanhost: median {ow:.2f} s wall, {oc:.2f} s CPU; peak {om:.0f} MiB ({om / mib:.2f} times the file)")
        print(f"ratio other/copy: {ow / cw:.1f} (wall)")
        if e_rows:
            print(f"ratio ezdxf/other: {ew / ow:.1f} (wall), {ec / oc:.1f} (CPU)")
        print(f"ratio other/kanhost: {ow / kw:.2f} (wall), {oc / kc:.2f} (CPU)")
    if a.scaling:
        big = drawing(folder, 2 * a.entities)
        b_rows = [run(kanhost_cmd(a.kanhost, folder, big), folder) for _ in range(a.runs)]
        bw, bc, bm = median(b_rows, 0), median(b_rows, 1), max(r[2] for r in b_rows)
        print(f"kanhost on {2 * a.entities}: median {bw:.2f} s wall, {bc:.2f} s CPU; peak {bm:.0f} MiB")
        print(f"scaling {2 * a.entities} / {a.entities}: {bw / kw:.2f} (wall), {bc / kc:.2f} (CPU)")


if __name__ == "__main__":
    main()
