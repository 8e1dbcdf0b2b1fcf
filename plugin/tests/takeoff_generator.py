#!/usr/bin/python3
"""A generator of take-offs: random drawings and random sessions of counting,
naming, renaming, parameters and lists, each run by kanhost from a script,
and every list's take-off file compared line by line with a model of what
each item was given.

usage: takeoff_generator.py --kanhost PATH [--seconds S] [--rounds N] [--seed N]
Environment: TAKEOFF_GEN_SECONDS (default 25), TAKEOFF_GEN_SEED.

Names, descriptions and lists are drawn from an alphabet with "-" and "_"
(which let different texts give one note key), letters in both cases and
Polish letters; counts another program stored (written here with ezdxf) are
named also with characters code page 1250 cannot hold. The model states
the behaviour the take-off must have:
- counts of one name, description and list (ignoring case) share one note,
  keyed "pmr_ntk-<name>-<description>-<list>"; a name, description or list
  that would give a count the key of counts of other texts is refused, in
  the new-object dialog and in the object show, and nothing changes;
- a new count takes the parameters of the name it is confirmed with (the
  shared note, else the catalogue's), merged with the rows typed for it;
- a renamed item takes its note along, or keeps its name when the new
  name's counts have a note of their own;
- each list's take-off holds its counts merged by their own texts, each
  item followed by its note's parameters, and no other.
On a difference the seed, the round, the script and both take-offs are
printed, and the run fails.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ezdxf  # noqa: E402

from stored_data import LAYER, measurement  # noqa: E402

TYPED = list("abAB-_łŁżŻ")
FOREIGN = TYPED + ["😀", "Ж"]
PARAMETER_NAMES = ["zawias", "Zawias", "śruba", "kotwa"]
# The catalogue's standard parameters of a count and of a typed length, in
# its order.
STANDARD = {
    "W": [("typ elementu", "", "", "", ""), ("producent", "", "", "", ""), ("sposób montażu", "", "", "", "")],
    "LPP": [("materiał", "", "", "", ""), ("przekrój", "", "", "", "")],
}
LENGTHS = ["1", "2,5", "3", "0,5"]


def fold(text):
    """Case folded as the drawing's keys are compared (ASCII and the Polish
    letters; other characters as they are)."""
    return "".join(c.lower() if c.isascii() or c in "ĄĆĘŁŃÓŚŹŻ" else c for c in text)


def written(text):
    """The text as the take-off file holds it: code page 1250, "?" for what
    it cannot hold."""
    return text.encode("cp1250", "replace").decode("cp1250")


def fits(text):
    return written(text) == text


class Count:
    """A count ("W") or a typed length ("LPP", with its length)."""

    def __init__(self, name, description, list_name, type_code="W", length=1.0):
        self.name, self.description, self.list = name, description, list_name
        self.type, self.length = type_code, length

    def key(self):
        prefix = "pmr_ntk-LPP-" if self.type == "LPP" else "pmr_ntk-"
        return fold(prefix + "%s-%s-%s" % (self.name, self.description, self.list))

    def identity(self):
        return (self.type, fold(self.name), fold(self.description), fold(self.list))


def key_of(name, description, list_name, type_code="W"):
    return Count(name, description, list_name, type_code).key()


class Model:
    def __init__(self, lists, active):
        self.lists = lists
        self.active = active
        self.counts = []  # in drawing order
        self.notes = {}  # folded key -> [texts (5-tuple), ...]
        self.offered = {"W": ("", ""), "LPP": ("", "")}  # each command's fields

    def other_owner(self, name, description, list_name, type_code="W", leaving=()):
        """A count (not among `leaving`) that has the key these texts give
        but other texts."""
        wanted = Count(name, description, list_name, type_code)
        for c in self.counts:
            if c in leaving:
                continue
            if c.key() == wanted.key() and c.identity() != wanted.identity():
                return c
        return None

    def offer(self, type_code, name, description):
        """The rows the dialog shows for the texts: the shared note with the
        standard ones it does not name."""
        stored = list(self.notes.get(key_of(name, description, self.active, type_code), []))
        if not stored:
            return list(STANDARD[type_code])
        named = {fold(p[0]) for p in stored}
        return stored + [s for s in STANDARD[type_code] if fold(s[0]) not in named]

    def confirmed_rows(self, type_code, name, description, offered, returned):
        """The rows stored with a count confirmed under the texts, given the
        rows offered and the rows the dialog returned."""
        was = self.offered[type_code]
        if (fold(name), fold(description)) == (fold(was[0]), fold(was[1])):
            return returned
        rows = [r for r in self.offer(type_code, name, description) if not (r in offered and r not in returned)]
        for r in returned:
            if r in offered:
                continue
            same = [i for i, o in enumerate(rows) if fold(o[0]) == fold(r[0])]
            if same:
                rows[same[0]] = r
            else:
                rows.append(r)
        return rows

    def store(self, key, given):
        """The new count's rows merged into the note under the key."""
        stored = [list(p) for p in self.notes.get(key, [])]
        kept = len(stored)
        for r in given:
            same = next((i for i in range(kept) if fold(stored[i][0]) == fold(r[0])), None)
            if same is None:
                stored.append(list(r))
            elif r[2] or r[3]:
                stored[same] = list(r)
        self.notes[key] = [tuple(p) for p in stored]

    def items(self, list_name):
        """The export's items of a list: (first count, members)."""
        items = []
        for c in self.counts:
            if fold(c.list) != fold(list_name):
                continue
            for item in items:
                if item[0].identity() == c.identity():
                    item[1].append(c)
                    break
            else:
                items.append((c, [c]))
        return items

    def takeoff(self, list_name):
        lines = []
        for first, members in self.items(list_name):
            if first.type == "W":
                quantity = "%s|%d|||szt." % ("+".join("1" * len(members)), len(members))
            else:
                quantity = "%s|%.2f|||m" % ("+".join("%.2f" % c.length for c in members),
                                            sum(c.length for c in members))
            lines.append(written("|%s|%s|%s" % (first.name, first.description, quantity)))
            for p in self.notes.get(first.key(), []):
                lines.append(written("?" + "|".join(p)))
        return lines


def value_of(formula):
    a, _, b = formula.partition("*")
    return "%.2f" % (int(a) * (int(b) if b else 1))


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def random_text(rng, alphabet, shortest=0):
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(shortest, 3)))


class Session:
    """One drawing and one scripted run, with the model of its take-offs."""

    def __init__(self, rng, folder):
        self.rng = rng
        self.folder = folder
        lists = []
        while len(lists) < 3:
            name = random_text(rng, TYPED, 1)
            if fold(name) not in {fold(n) for n in lists}:
                lists.append(name)
        self.model = Model(lists, lists[0])
        self.script = []
        self.place = 0

    def make_drawing(self, path):
        doc = ezdxf.new("R2010", setup=False)
        doc.layers.add(LAYER)
        msp = doc.modelspace()
        units = doc.rootdict.add_xrecord("pm_jednostka")
        units.reset([(300, "m"), (40, 1.0), (90, 2), (302, "Standard")] + [(301, n) for n in self.model.lists] +
                    [(303, self.model.active)])
        notes = doc.rootdict.add_new_dict("pmrntkspec")
        # Counts another program stored, some sharing a note; no two of
        # other texts share a key.
        for i in range(self.rng.randint(0, 5)):
            name, description = random_text(self.rng, FOREIGN, 1), random_text(self.rng, FOREIGN)
            list_name = self.rng.choice(self.model.lists)
            type_code = self.rng.choice(["W", "W", "LPP"])
            if self.model.counts and self.rng.random() < 0.4:
                # a twin of the last one
                last = self.model.counts[-1]
                name, description, list_name, type_code = last.name, last.description, last.list, last.type
            if self.model.other_owner(name, description, list_name, type_code):
                continue
            count = Count(name, description, list_name, type_code, 2.5)
            quantity = ("1", "1") if type_code == "W" else ("@2.5000000000", "2.5000000000")
            measurement(msp, doc, "obcy_%d" % i, (self.next_place(), 50), name, description, type_code, *quantity,
                        list_name)
            self.model.counts.append(count)
            if count.key() not in self.model.notes and self.rng.random() < 0.6:
                formula = "%d*%d" % (self.rng.randint(1, 9), self.rng.randint(1, 9))
                parameter = (self.rng.choice(PARAMETER_NAMES), "", formula, value_of(formula), "szt")
                self.model.notes[count.key()] = [parameter]
                prefix = "pmr_ntk-LPP-" if type_code == "LPP" else "pmr_ntk-"
                rec = notes.add_xrecord(prefix + "%s-%s-%s" % (name, description, list_name))
                rec.reset([(91, 31)] + [(300 + i, t) for i, t in enumerate(parameter)])
        doc.saveas(path)

    def next_place(self):
        self.place += 1
        return self.place * 3

    def say_ok(self):
        self.script.append("OK")

    # ---- the steps ----

    def count(self):
        m = self.model
        type_code = self.rng.choice(["W", "W", "LPP"])
        if self.rng.random() < 0.3 and m.counts:
            # the texts of a count there, or texts made of them: twins,
            # and keys other texts (or the other type) give
            other = self.rng.choice(m.counts)
            name, description = self.rng.choice([(other.name, other.description),
                                                  (other.name + "-" + other.description[:1], other.description[1:]),
                                                  (other.name.upper(), other.description),
                                                  ("LPP-" + other.name, other.description),
                                                  (other.name.partition("-")[2], other.description)])
            name, description = written(name).replace("?", "a"), written(description).replace("?", "a")
        else:
            name, description = random_text(self.rng, TYPED), random_text(self.rng, TYPED)
        points = self.rng.randint(1, 2)
        length = self.rng.choice(LENGTHS)
        self.script.append("TIV_DIM_POINT" if type_code == "W" else "TIV_DIM_LINE_PP")
        places = [self.next_place() for _ in range(points)]
        self.script += ["%d,5" % p for p in places] + ["", "form Tpmr_nowe"]
        self.script += ["set p1 " + quoted(name), "set p2 " + quoted(description)]
        if type_code == "LPP":
            self.script.append("set p3 " + quoted(length))
        offered = m.offer(type_code, *m.offered[type_code])
        returned = list(offered)
        for _ in range(self.rng.choice([0, 0, 1, 2])):
            row = len(returned) + 1
            formula = "%d*%d" % (self.rng.randint(1, 9), self.rng.randint(1, 9))
            parameter = (self.rng.choice(PARAMETER_NAMES), "", formula, value_of(formula), "")
            self.script += ["cell sg_ntk 1 %d %s" % (row, quoted(parameter[0])),
                            "cell sg_ntk 3 %d %s" % (row, quoted(formula))]
            returned.append(parameter)
        self.script.append("click Button1")
        if m.other_owner(name, description, m.active, type_code):
            # refused in words, asked again; cancelled with the texts kept
            self.say_ok()
            self.script += ["form Tpmr_nowe", "click Button2"]
            m.offered[type_code] = (name, description)
            return
        given = m.confirmed_rows(type_code, name, description, offered, returned)
        for _ in places:
            m.counts.append(Count(name, description, m.active, type_code, float(length.replace(",", "."))))
        m.store(key_of(name, description, m.active, type_code), given)
        m.offered[type_code] = (name, description)

    def rename(self):
        m = self.model
        items = m.items(m.active)
        if not items:
            return
        row = self.rng.randrange(len(items))
        first, members = items[row]
        if self.rng.random() < 0.4 and len(m.counts) > len(members):
            other = self.rng.choice([c for c in m.counts if c not in members])
            name, description = self.rng.choice([(other.name, other.description),
                                                  (other.name + "-" + other.description[:1],
                                                   other.description[1:])])
            name, description = written(name).replace("?", "a"), written(description).replace("?", "a")
        else:
            name, description = random_text(self.rng, TYPED), random_text(self.rng, TYPED)
        self.script += ["TIV_OBJ_SHOW", "form frm_objmgr2",
                        "cell sg 2 %d %s" % (row + 1, quoted(name)),
                        "cell sg 3 %d %s" % (row + 1, quoted(description)),
                        "click b_ok"]
        if first.name == name and first.description == description:
            return
        old_key, new_key = first.key(), key_of(name, description, m.active, first.type)
        if m.other_owner(name, description, m.active, first.type, leaving=members):
            self.say_ok()
            return
        if old_key != new_key and old_key in m.notes and new_key in m.notes:
            self.say_ok()
            return
        for c in members:
            c.name, c.description = name, description
        if old_key != new_key and old_key in m.notes:
            m.notes[new_key] = m.notes.pop(old_key)

    def rename_list(self):
        m = self.model
        old = self.rng.choice(m.lists)
        if self.rng.random() < 0.5:
            # a name that gives a count of the list the key of another's
            other = self.rng.choice(m.counts) if m.counts else Count("a", "b", "c")
            new = written(other.description + "-" + other.list).replace("?", "a")
        else:
            new = random_text(self.rng, TYPED, 1)
        if not new or fold(new) in {fold(n) for n in m.lists}:
            return
        self.script += ["tiv_lists", "form Tf_lists", "select l_lst " + quoted(old), "set t_new " + quoted(new),
                        "click b_ed"]
        moved = [c for c in m.counts if fold(c.list) == fold(old)]
        staying = [c for c in m.counts if c not in moved]
        keys = [(c.key(), key_of(c.name, c.description, new, c.type)) for c in moved]
        collides = any(Count(c.name, c.description, new, c.type).key() == o.key() and
                       Count(c.name, c.description, new, c.type).identity() != o.identity()
                       for c in moved for o in staying)
        collides = collides or any(f in m.notes and t in m.notes and f != t for f, t in keys)
        if collides:
            self.say_ok()
        else:
            for c in moved:
                c.list = new
            for f, t in dict(keys).items():
                if f in m.notes and f != t:
                    m.notes[t] = m.notes.pop(f)
            m.lists[m.lists.index(old)] = new
            if m.active == old:
                m.active = new
        self.script += ["form Tf_lists", "click b_close"]

    def choose_list(self, name):
        self.script += ["tiv_lists", "form Tf_lists", "select l_lst " + quoted(name), "click b_wyb"]
        self.model.active = name

    def export(self, file):
        m = self.model
        self.script.append("TIV_EXP_ADV")
        if not m.items(m.active):
            self.say_ok()
            return False
        if any(not fits(c.name) for c in m.counts if fold(c.list) == fold(m.active)):
            self.say_ok()
        self.script += ["form Texadv2", "click b_ex", "file " + quoted(file), 'msgbox ok like "wyeksportowane"',
                        "click b_can"]
        return True

    def run(self, kanhost):
        drawing = os.path.join(self.folder, "pomiary.dxf")
        self.make_drawing(drawing)
        steps = [self.count] * 5 + [self.rename] * 2 + [self.rename_list] + \
            [lambda: self.choose_list(self.rng.choice(self.model.lists))]
        for _ in range(self.rng.randint(4, 14)):
            self.rng.choice(steps)()
        expected = {}
        for i, name in enumerate(self.model.lists):
            self.choose_list(name)
            file = "lista%d.tvx" % i
            if self.export(file):
                expected[file] = self.model.takeoff(name)
        self.script.append("")
        with open(os.path.join(self.folder, "run.scr"), "w", encoding="utf-8") as f:
            f.write("\n".join(self.script))
        env = dict(os.environ)
        for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_CACHE_HOME", "cache")):
            env[var] = os.path.join(self.folder, sub)
            os.makedirs(env[var], exist_ok=True)
        done = subprocess.run([kanhost, "--load", "kanplug", "--script", "run.scr", "pomiary.dxf"], cwd=self.folder,
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = done.stdout.decode("utf-8", "replace")
        faults = []
        if "kanhost: run.scr" in output:
            faults.append("the script did not run as the model expects")
        for file, lines in expected.items():
            path = os.path.join(self.folder, file)
            if not os.path.exists(path):
                faults.append("%s was not written" % file)
                continue
            with open(path, encoding="cp1250") as f:
                got = [l.rstrip("\r\n") for l in f if l.startswith(("|", "?"))]
            if got != lines:
                faults.append("%s differs:\n  expected:\n    %s\n  written:\n    %s" %
                              (file, "\n    ".join(lines), "\n    ".join(got)))
        return faults, output


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kanhost", required=True)
    parser.add_argument("--seconds", type=float, default=float(os.environ.get("TAKEOFF_GEN_SECONDS", "25")))
    parser.add_argument("--rounds", type=int, default=0, help="at most this many rounds (0: as time allows)")
    parser.add_argument("--seed", type=int, default=int(os.environ.get("TAKEOFF_GEN_SEED", "0")) or None)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1, 2 ** 31)
    rng = random.Random(seed)
    end = time.monotonic() + args.seconds
    rounds = 0
    while time.monotonic() < end and (args.rounds == 0 or rounds < args.rounds):
        rounds += 1
        folder = tempfile.mkdtemp(prefix="kan_takeoff_gen_")
        session = Session(random.Random(rng.randrange(2 ** 31)), folder)
        faults, output = session.run(args.kanhost)
        if faults:
            print("takeoff_generator: seed %d, round %d: %s" % (seed, rounds, "\n".join(faults)))
            print("script:\n" + "\n".join(session.script))
            print("kanhost said:\n" + output)
            print("the round's folder is kept: " + folder)
            return 1
        shutil.rmtree(folder, ignore_errors=True)
    print("takeoff_generator: seed %d, %d rounds, every take-off as the model states" % (seed, rounds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
