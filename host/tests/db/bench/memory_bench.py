"""The peaks of kanhost's memory (maximum resident set, /usr/bin/time -v)
on single huge entities and on whole-drawing edits, against the file's size.

usage: /usr/bin/python3 memory_bench.py [--folder DIR] [--kanhost PATH]
           [--other PATH] [--mtext-mb M] [--text-mb T] [--vertices V]
           [--layers L] [--blocks B] [--entities N]

Writes with ezdxf (kept in DIR for the next run): one MTEXT of M MB (51),
one TEXT of T MB (100), a lightweight polyline of V vertices (1 000 000)
and one of V / 2, L layers (100 000), B empty blocks (200 000), and
the take-off of take_off_drawing.py with N entities (100 000). Then, each
a process of its own: kanhost opening and saving (_SAVEAS) each drawing,
and on the take-off opening it alone and opening it for `_COPY all` (one
copy of everything) and a save. Prints each peak in MiB, the peak against
the file (open and save) and against the open peak (_COPY all).
--other runs a second kanhost (an earlier build) after it.
Not a test: nothing here judges.
"""
import argparse
import re
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
TOP = HERE.parents[3]
sys.path.insert(0, str(HERE))


def peak_mib(cmd, cwd):
    """The maximum resident set of one process, in MiB."""
    proc = subprocess.run(["/usr/bin/time", "-v"] + cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    if proc.returncode != 0:
        sys.exit(f"{cmd[0]} failed: {proc.stderr[-2000:]}")
    kib = re.search(r"Maximum resident set size \(kbytes\): (\d+)", proc.stderr)
    return int(kib.group(1)) / 1024.0


def made(path, write):
    if not path.exists():
        print(f"writing {path.name} with ezdxf ...", flush=True)
        # a process of its own, so that this one stays small (see open_save_bench.py)
        subprocess.run([sys.executable, __file__, "--write", write, str(path)], check=True)
    return path


def write(kind, path, amount):
    import ezdxf

    doc = ezdxf.new("R2018", setup=False)
    msp = doc.modelspace()
    words = "Opis pomieszczenia numer 12, ściana nośna. "
    if kind == "mtext":
        msp.add_mtext((words * (amount * 1_000_000 // len(words) + 1))[: amount * 1_000_000])
    elif kind == "text":
        msp.add_text((words * (amount * 1_000_000 // len(words) + 1))[: amount * 1_000_000])
    elif kind == "layers":
        for k in range(amount):
            doc.layers.add(f"warstwa_{k}")
    elif kind == "blocks":
        for k in range(amount):
            doc.blocks.new(f"blok_{k}")
    elif kind == "polyline":
        msp.add_lwpolyline([(k * 0.5, (k % 7) * 0.25) for k in range(amount)])
    doc.saveas(path)


def script(folder, name, lines):
    p = folder / name
    p.write_text("".join(line + "\n" for line in lines), encoding="utf-8")
    return p


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--folder", default=str(TOP / "build" / "bench"))
    ap.add_argument("--kanhost", default=str(TOP / "build" / "stage" / "kanhost"))
    ap.add_argument("--other", help="a second kanhost run in the same rounds")
    ap.add_argument("--mtext-mb", type=int, default=51)
    ap.add_argument("--text-mb", type=int, default=100)
    ap.add_argument("--vertices", type=int, default=1_000_000)
    ap.add_argument("--layers", type=int, default=100_000)
    ap.add_argument("--blocks", type=int, default=200_000)
    ap.add_argument("--entities", type=int, default=100_000)
    ap.add_argument("--write", nargs=2, help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.write:
        kind, path = a.write
        amount = int(re.search(r"_(\d+)\.dxf$", path).group(1))
        return write(kind, Path(path), amount)
    folder = Path(a.folder)
    folder.mkdir(parents=True, exist_ok=True)
    mtext = made(folder / f"mtext_{a.mtext_mb}.dxf", "mtext")
    text = made(folder / f"text_{a.text_mb}.dxf", "text")
    polylines = [made(folder / f"polyline_{v}.dxf", "polyline") for v in (a.vertices // 2, a.vertices)]
    tables = [made(folder / f"layers_{a.layers}.dxf", "layers"), made(folder / f"blocks_{a.blocks}.dxf", "blocks")]
    take_off = folder / f"take_off_{a.entities}.dxf"
    if not take_off.exists():
        subprocess.run([sys.executable, str(HERE / "take_off_drawing.py"), str(take_off), str(a.entities)], check=True)
    save = script(folder, "mem_save.scr", ["_SAVEAS kanhost_mem_out.dxf"])
    open_only = script(folder, "mem_open.scr", ["_REGEN"])
    copy_all = script(folder, "mem_copy.scr", ["_COPY", "all", "", "0,0", "100,0", "", "_SAVEAS kanhost_mem_copy.dxf"])
    builds = [("kanhost", a.kanhost)] + ([("other", a.other)] if a.other else [])
    for label, kanhost in builds:
        def run(scr, drawing):
            return peak_mib([str(kanhost), "--quiet", "--script", str(scr), str(drawing)], folder)

        print(f"{label} ({kanhost}):")
        for drawing in [mtext, text] + polylines + tables + [take_off]:
            mib = drawing.stat().st_size / 2 ** 20
            peak = run(save, drawing)
            print(f"  open and save {drawing.name} ({mib:.0f} MiB): peak {peak:.0f} MiB, "
                  f"{peak / mib:.2f} times the file", flush=True)
        opened = run(open_only, take_off)
        copied = run(copy_all, take_off)
        print(f"  {take_off.name}: open {opened:.0f} MiB, _COPY all and save {copied:.0f} MiB, "
              f"{copied / opened:.2f} times the open peak", flush=True)


if __name__ == "__main__":
    main()
