#!/usr/bin/env python3
"""check_sizes_table.py [ROOT]: keeps the map's "Sizes and bounds" table
(docs/architecture.md) in step with the code.

Each row's "where" cell names its constants in backticks (`kName`,
`Class::kName`, or a Python module constant such as `BOUND`), each followed by
the files that define it (`serial/write_watch.h`: under src/ or the root; a
bare file name is in the folder of the path before it). The check reads the
value the code gives each constant and compares it with the numbers of the
row's "value" cell, in order: the constants' values one after the other (an
initializer such as {500, 1000} gives two), or all of them with the cell's
one number when it has only one. A time is compared in milliseconds when both
sides say its unit (the constant's name: ...Ms, ...Us, ..._MS, ..._S; the
cell: ms, µs, s), else as written.

A row whose "where" cell names no constant is not compared, and the check
says so, row by row, beside the rows it compared. So a constant renamed or
replaced needs only its row changed: the row names where to find it."""

import ast
import os
import re
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MAP = os.path.join("docs", "architecture.md")
SECTION = "### Sizes and bounds"

TICKED = re.compile(r"`([^`]+)`")
CONSTANT = re.compile(r"^(?:\w+::)*(k[A-Z]\w*|[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)*)$")
PATH = re.compile(r"^[\w./-]+\.(?:h|cpp|py|txt|sh)$")
NUMBER = re.compile(r"(?<![\w.])(\d{1,3}(?:,\d{3})+|\d+(?:\.\d+)?)\s*(µs|us|ms|s)?(?![\w])")
TO_MS = {"µs": 0.001, "us": 0.001, "ms": 1.0, "s": 1000.0}


def unit_of_name(name):
    """The time unit a constant's name gives, or None."""
    for suffix, unit in (("Us", "µs"), ("Ms", "ms"), ("_US", "µs"), ("_MS", "ms"), ("_S", "s")):
        if name.endswith(suffix):
            return unit
    return None


def table_rows(text):
    """The rows of the table under SECTION: (name, where, value) cells."""
    start = text.index(SECTION)
    rows = []
    in_table = False
    for line in text[start:].splitlines()[1:]:
        if line.startswith("#"):
            break
        if not line.startswith("|"):
            if in_table:
                break
            continue
        in_table = True
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if cells[0] in ("name", "---") or set(cells[0]) <= {"-"}:
            continue
        rows.append((cells[0], cells[1], cells[2]))
    return rows


def constants_of(where):
    """The constants a "where" cell names, each with the files named after it
    and before the next name; constants listed together before their files
    (`kA`, `kB` (`file.h`)) share them."""
    named = []
    group = []  # the constants the next files belong to
    last_dir = ""
    after_path = False
    for token in TICKED.findall(where):
        if CONSTANT.match(token):
            if after_path:
                group = []
                after_path = False
            named.append((token.split("::")[-1], []))
            group.append(named[-1])
        elif PATH.match(token):
            path = token if "/" in token else os.path.join(last_dir, token)
            last_dir = os.path.dirname(path)
            for constant in group:
                constant[1].append(path)
            after_path = True
        elif after_path:
            group = []  # another name (a function, say): the files after it are its own
    return named


def numbers_of(value):
    """The numbers of a "value" cell, in order, each with its unit or None."""
    return [(float(n.replace(",", "")), unit or None) for n, unit in NUMBER.findall(value)]


def resolve(path):
    for base in (os.path.join(ROOT, "src"), ROOT):
        full = os.path.join(base, path)
        if os.path.isfile(full):
            return full
    raise LookupError(f"no file {path}")


def cpp_values(source, name):
    """The values of every definition of name in a C++ source: `name = EXPR;`
    or `name{A, B};` with integer literals."""
    found = []
    for m in re.finditer(r"\b" + re.escape(name) + r"\s*(?:=\s*([^;{]+)|\{([^}]*)\})\s*;", source):
        parts = [m.group(1)] if m.group(1) is not None else m.group(2).split(",")
        values = []
        for part in parts:
            literal = re.sub(r"(?<=\d)[uUlL]+\b", "", part.strip())
            if not re.fullmatch(r"[\d\s+\-*/().]+", literal):
                raise LookupError(f"{name} = {part.strip()} is no number")
            values.append(float(eval(literal, {"__builtins__": {}})))  # digits and operators only
        found.append(values)
    return found


def python_values(source, name):
    """The value of a module constant of a Python source, evaluated with the
    module constants assigned before it (LIMIT_MS = GOAL_MS + 400)."""
    known = {}
    found = []
    for node in ast.parse(source).body:
        if isinstance(node, ast.Assign) and len(node.targets) == 1 \
                and isinstance(node.targets[0], ast.Name):
            try:
                value = eval(compile(ast.Expression(node.value), "<const>", "eval"),
                             {"__builtins__": {}}, dict(known))
            except Exception:
                continue
            if isinstance(value, (int, float)) and not isinstance(value, bool):
                known[node.targets[0].id] = value
                if node.targets[0].id == name:
                    found.append([float(value)])
    return found


def code_values(name, path):
    full = resolve(path)
    with open(full, encoding="utf-8") as f:
        source = f.read()
    found = python_values(source, name) if full.endswith(".py") else cpp_values(source, name)
    if not found:
        raise LookupError(f"{name} is not defined in {path}")
    if any(v != found[0] for v in found):
        raise LookupError(f"{name} has {len(found)} different values in {path}")
    return found[0]


def compare(row):
    """(compared, problems) for one row: what was compared, as text, and
    each mismatch naming the row, the table's value and the code's."""
    name, where, value = row
    named = constants_of(where)
    if not named:
        return None, []
    numbers = numbers_of(value)
    code = []
    problems = []
    for constant, paths in named:
        if not paths:
            problems.append(f"row '{name}': {constant} names no file")
            continue
        for path in paths:
            try:
                for v in code_values(constant, path):
                    code.append((constant, path, v))
            except LookupError as e:
                problems.append(f"row '{name}': {e}")
    if problems:
        return None, problems
    if len(numbers) == 1:
        pairs = [(c, numbers[0]) for c in code]
    elif len(numbers) >= len(code):
        pairs = list(zip(code, numbers))
    else:
        return None, [f"row '{name}': the table gives {len(numbers)} values ({value}) "
                      f"for {len(code)} in the code"]
    for (constant, path, v), (number, unit) in pairs:
        code_unit = unit_of_name(constant)
        if code_unit and unit:
            ours, theirs = v * TO_MS[code_unit], number * TO_MS[unit]
            shown = f"{v:g} {code_unit}"
        else:
            ours, theirs = v, number
            shown = f"{v:g}"
        if abs(ours - theirs) > 1e-9:
            problems.append(f"row '{name}': the table says {number:g}{' ' + unit if unit else ''}"
                            f" ({value}), the code's {constant} in {path} is {shown}")
    compared = ", ".join(f"{c} ({p}) = {v:g}" for c, p, v in code)
    return compared, problems


class SizesTable(unittest.TestCase):
    def test_every_constant_of_the_table_has_the_codes_value(self):
        with open(os.path.join(ROOT, MAP), encoding="utf-8") as f:
            rows = table_rows(f.read())
        self.assertTrue(rows, f"no table under {SECTION} in {MAP}")
        problems = []
        for row in rows:
            compared, found = compare(row)
            problems += found
            if compared:
                print(f"compared  {row[0]}: {compared}")
            elif not found:
                print(f"not compared (names no constant)  {row[0]}")
        self.assertEqual(problems, [], "\n" + "\n".join(problems))


class Parsing(unittest.TestCase):
    """The cell readers on cells the table has or may have."""

    def test_cells(self):
        cases = [
            # (where, value, constants with their files, numbers)
            ("`kStringBound` (`serial/write_watch.h`)", "500 ms without progress, 1000 ms in all",
             [("kStringBound", ["serial/write_watch.h"])], [(500, "ms"), (1000, "ms")]),
            ("`ANSWER_S` (`tests/e2e/harness.py`); the driver's `kReplyTimeoutMs` "
             "(`tools/uidriver/commands_win32.cpp`, `text_win32.cpp`)", "5 s",
             [("ANSWER_S", ["tests/e2e/harness.py"]),
              ("kReplyTimeoutMs", ["tools/uidriver/commands_win32.cpp",
                                   "tools/uidriver/text_win32.cpp"])], [(5, "s")]),
            ("`pacing::ReadSpacingUs` (`app/pacing_win32.cpp`), one frame: `FramePacer::kFrameUs` "
             "(`dial/pacing.h`); `GatherUs` (`serial/read_pace.h`)", "16 ms, one frame",
             [("kFrameUs", ["dial/pacing.h"])], [(16, "ms")]),
            ("`ReplyLoop::DirectionState` (`protocol/receive_loop.cpp`)", "no pause", [], []),
            ("`kFirstComPort`, `kLastComPort` (`serial/port_names.h`)", "1 … 256 (COM1 … COM256)",
             [("kFirstComPort", ["serial/port_names.h"]), ("kLastComPort", ["serial/port_names.h"])],
             [(1, None), (256, None)]),
        ]
        for where, value, constants, numbers in cases:
            with self.subTest(where=where):
                self.assertEqual(constants_of(where), constants)
                self.assertEqual(numbers_of(value), numbers)

    def test_code_values(self):
        self.assertEqual(cpp_values("inline constexpr WriteBound kPollBound{250, 250};", "kPollBound"),
                         [[250, 250]])
        self.assertEqual(cpp_values("static constexpr uint64_t kFrameUs = 16000u;  // x", "kFrameUs"),
                         [[16000]])
        self.assertEqual(python_values("GOAL_MS = 100\nLIMIT_MS = GOAL_MS + 400\n", "LIMIT_MS"), [[500]])


if __name__ == "__main__":
    unittest.main(verbosity=2)
