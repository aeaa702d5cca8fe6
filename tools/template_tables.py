#!/usr/bin/env python3
"""Index tables of an elimination template, from a description of the template.

    template_tables.py DESCRIPTION.json             writes the C++ header it names
    template_tables.py DESCRIPTION.json --check     compares the committed header with the
                                                     rule, entry by entry (exit 1 on a mismatch)
    template_tables.py DESCRIPTION.json --stdout    prints the header

The description (JSON) holds everything that belongs to one template:
  prefix      name prefix of the tables ("uv" gives uv0, uv1, ...)
  unknowns    names of the unknowns, in the order used by the monomial order
  order       the monomial order ("grevlex")
  equations   per equation: "terms", a list of [monomial, value] where value is the index of
              the coefficient written or the string "1", and "multipliers", the monomials the
              equation is multiplied by (the monomial 1 included)
  header      output path, relative to the repository root
  includes    the header that declares TemplateDescriptor
  solver      the action-matrix solution read off the template: "basis", its monomials;
              "action", the action variable; "readOut", the monomials read off each root

The rule (the same for every template):
  rows     grouped by multiplier degree, within a degree by equation, within an equation by
           multiplier in the reverse of the column order;
  columns  every product multiplier * term, sorted by the monomial order;
  tables   one per term of each equation, equations in turn and terms in column order; the
           table of term t of equation e lists r + rows * (column of m * t) over the rows r
           (multiplier m) of equation e, ascending.
  solver   basis columns ascending; action basis x_k = basis column N - 1 - k; action row k
           is a unit (a x_k in the basis) or the column of A (non-basis columns, template
           order) holding a x_k; slots: the columns of A whose X rows are not read, in
           template order, then the read ones in the order of the non-unit action rows, then
           the basis columns; row terms (slot, value) sorted by slot, rows by leading slot.
Monomials are written as products of unknowns with optional powers: "v2*w1^2", or "1".
"""

import argparse
import json
import os
import re
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
POSITION_LIMIT = 1 << 16  # positions are stored as 16-bit integers


# ---- monomials -------------------------------------------------------------------------

def parse_monomial(text, unknowns):
    exps = [0] * len(unknowns)
    text = text.strip()
    if text == "1":
        return tuple(exps)
    for factor in text.split("*"):
        name, _, power = factor.strip().partition("^")
        if name not in unknowns:
            raise ValueError(f"unknown '{name}' in monomial '{text}'")
        exps[unknowns.index(name)] += int(power) if power else 1
    return tuple(exps)


def format_monomial(exps, unknowns):
    factors = [n if e == 1 else f"{n}^{e}" for n, e in zip(unknowns, exps) if e]
    return "*".join(factors) if factors else "1"


def multiply(a, b):
    return tuple(x + y for x, y in zip(a, b))


def grevlex_key(exps):
    # Descending degree; within a degree the smaller exponent of the last unknown first,
    # then of the one before, and so on.
    return (-sum(exps),) + tuple(reversed(exps))


ORDERS = {"grevlex": grevlex_key}


# ---- the rule --------------------------------------------------------------------------

def expand(desc):
    """Rows, columns and tables of the template described by desc."""
    unknowns = desc["unknowns"]
    key = ORDERS[desc["order"]]
    equations = []
    for eq in desc["equations"]:
        terms = [(parse_monomial(m, unknowns), value) for m, value in eq["terms"]]
        terms.sort(key=lambda t: key(t[0]))
        multipliers = [parse_monomial(m, unknowns) for m in eq["multipliers"]]
        if len(set(multipliers)) != len(multipliers):
            raise ValueError("repeated multiplier")
        equations.append((terms, multipliers))

    rows = []  # (multiplier, equation)
    for e, (_, multipliers) in enumerate(equations):
        rows += [(m, e) for m in multipliers]
    # Within a degree and an equation, the reverse of the column order.
    rows.sort(key=lambda row: (sum(row[0]), row[1], tuple(-k for k in key(row[0]))))

    columns = sorted({multiply(m, t) for m, e in rows for t, _ in equations[e][0]}, key=key)
    column_of = {mono: c for c, mono in enumerate(columns)}

    tables = []  # (positions, value)
    for e, (terms, _) in enumerate(equations):
        for t, value in terms:
            positions = sorted(r + len(rows) * column_of[multiply(m, t)]
                               for r, (m, eq) in enumerate(rows) if eq == e)
            tables.append((positions, value))
    largest = max(p for positions, _ in tables for p in positions)
    if largest >= POSITION_LIMIT:
        raise ValueError(f"position {largest} does not fit in 16 bits")
    solver = expand_solver(desc, rows, columns, [terms for terms, _ in equations]) \
        if "solver" in desc else None
    return rows, columns, tables, solver


def expand_solver(desc, rows, columns, equations_terms):
    """Basis, action rows, read-out, slot order and row terms of the template's solver."""
    unknowns = desc["unknowns"]
    solver = desc["solver"]
    column_of = {mono: c for c, mono in enumerate(columns)}
    basis = sorted(column_of[parse_monomial(m, unknowns)] for m in solver["basis"])
    n = len(basis)
    if columns[basis[-1]] != parse_monomial("1", unknowns):
        raise ValueError("the last basis column must be the monomial 1")
    action_basis = [columns[basis[n - 1 - k]] for k in range(n)]
    a = parse_monomial(solver["action"], unknowns)
    basis_set = set(basis)
    a_column = {}  # template column -> column of A
    for c in range(len(columns)):
        if c not in basis_set:
            a_column[c] = len(a_column)
    action = []  # (unit, index, monomial of a x_k, template column)
    for k in range(n):
        m = multiply(a, action_basis[k])
        if m in action_basis:
            action.append((True, action_basis.index(m), m, column_of[m]))
        elif m in column_of and column_of[m] not in basis_set:
            action.append((False, a_column[column_of[m]], m, column_of[m]))
        else:
            raise ValueError(f"{format_monomial(m, unknowns)} is not a template column")
    read_out = [action_basis.index(parse_monomial(m, unknowns)) for m in solver["readOut"]]
    read = [col for unit, _, _, col in action if not unit]
    slots = [c for c in range(len(columns)) if c not in basis_set and c not in read]
    slots += read + basis
    slot_of = {c: s for s, c in enumerate(slots)}
    sizes = {len(t) for t in equations_terms}
    if len(sizes) != 1:
        raise ValueError("row terms need the same number of terms in every equation")
    row_terms = []  # (leading slot, template row, [(slot, value)])
    for r, (m, e) in enumerate(rows):
        terms = sorted((slot_of[column_of[multiply(m, t)]], -1 if v == "1" else int(v))
                       for t, v in equations_terms[e])
        row_terms.append((terms[0][0], r, terms))
    row_terms.sort(key=lambda x: (x[0], x[1]))
    before = [sum(1 for lead, _, _ in row_terms if lead < k) for k in range(len(columns) + 1)]
    return dict(basis=basis, action=action, read_out=read_out, read=len(read), slots=slots,
                row_terms=row_terms, before=before, terms=sizes.pop(),
                block=block_terms(unknowns, equations_terms))


def block_terms(unknowns, equations_terms):
    """The block's terms as pairs of unknowns (len(unknowns) for 1): the pivot (the term with
    coefficient 1) of each equation, then column j, the term of coefficient S e + j in equation
    e. None when the equations are not of that form or not of degree two."""
    pivots, columns = [], None
    for e, terms in enumerate(equations_terms):
        ones = [m for m, v in terms if v == "1"]
        rest = sorted((int(v), m) for m, v in terms if v != "1")
        if len(ones) != 1:
            return None
        pivots.append(ones[0])
        width = len(rest)
        if [v for v, _ in rest] != list(range(width * e, width * (e + 1))):
            return None
        if columns is None:
            columns = [m for _, m in rest]
        elif columns != [m for _, m in rest]:
            return None

    def pair(mono):
        factors = [i for i, x in enumerate(mono) for _ in range(x)]
        if len(factors) > 2:
            raise ValueError("block terms are of degree two at most")
        return (factors + [len(unknowns)] * 2)[:2]

    return [pair(m) for m in pivots + columns]


# ---- C++ source ------------------------------------------------------------------------

def wrap(values, indent="    ", width=96):
    lines, line = [], indent
    for i, v in enumerate(values):
        item = str(v) + ("," if i + 1 < len(values) else "")
        if len(line) + len(item) + 1 > width and line.strip():
            lines.append(line.rstrip())
            line = indent
        line += item + " "
    lines.append(line.rstrip())
    return "\n".join(lines)


def emit_solver(desc, rows, columns, solver, n_tables):
    prefix, unknowns = desc["prefix"], desc["unknowns"]
    n = len(solver["basis"])
    mono = lambda c: format_monomial(columns[c], unknowns)
    out = ["", f"// Template columns of the {n} basis monomials, ascending: "
               + ", ".join(mono(c) for c in solver["basis"]) + ".",
           f"inline constexpr int {prefix}BasisColumns[{n}] = {{",
           wrap(solver["basis"]), "};", "",
           f"// Multiplication by {desc['solver']['action']} on the action basis x_k = basis "
           f"column {n - 1} - k; the comments give the product.",
           f"inline constexpr ActionRow {prefix}ActionRows[{n}] = {{"]
    for unit, index, m, col in solver["action"]:
        where = "" if unit else f", template column {col}"
        out.append(f"    {{{'true' if unit else 'false'}, {index}}},  // "
                   f"{format_monomial(m, unknowns)}{where}")
    out += ["};", "",
            "// Action-basis indices of " + ", ".join(desc["solver"]["readOut"]) + ".",
            f"inline constexpr int {prefix}ReadOut[{len(solver['read_out'])}] = {{"
            + ", ".join(map(str, solver["read_out"])) + "};", "",
            "// Slot order of the row elimination: the template column of each slot.",
            f"inline constexpr std::uint16_t {prefix}Slots[{len(solver['slots'])}] = {{",
            wrap(solver["slots"]), "};", "",
            f"// Terms of every template row as {{slot, value}} (value as in {prefix}Tables), "
            "sorted by slot;",
            "// rows listed by leading slot (the template row in the comment).",
            f"inline constexpr RowTerm {prefix}RowTerms[{len(rows)} * {solver['terms']}] = {{"]
    for lead, r, terms in solver["row_terms"]:
        out.append("    " + " ".join(f"{{{s}, {v}}}," for s, v in terms) + f"  // {r}")
    if solver["block"]:
        names = ", ".join(unknowns)
        out += ["};", "",
                f"// The block's terms as pairs of unknowns ({names}; {len(unknowns)} stands "
                "for 1): the pivot",
                "// of each equation, then block column j (coefficient c[S e + j] of equation e).",
                f"inline constexpr int {prefix}BlockTerms[{len(solver['block'])}][2] = {{",
                wrap([f"{{{a}, {b}}}" for a, b in solver["block"]])]
    out += ["};", "",
            "// For each slot k (and one past the last), how many rows lead before k.",
            f"inline constexpr std::uint16_t {prefix}RowsBefore[{len(columns) + 1}] = {{",
            wrap(solver["before"]), "};", "",
            f"inline constexpr TemplateDescriptor {prefix}Template = {{",
            f"    {len(rows)}, {len(columns)}, {n}, {solver['read']}, {solver['terms']},",
            f"    {prefix}Tables, {n_tables}, {prefix}BasisColumns, {prefix}ActionRows,",
            f"    {prefix}ReadOut, {len(solver['read_out'])}, {prefix}Slots, {prefix}RowTerms, "
            f"{prefix}RowsBefore}};"]
    return out


def emit(desc, rows, columns, tables, solver, description_path):
    prefix, unknowns = desc["prefix"], desc["unknowns"]
    n_rows, n_cols = len(rows), len(columns)
    tool = os.path.relpath(os.path.abspath(__file__), REPO)
    source = os.path.relpath(os.path.abspath(description_path), REPO)
    out = [
        f"// generated by {tool} from {source}, do not edit",
        "//",
        f"// Index tables {prefix}0 to {prefix}{len(tables) - 1} of a {n_rows}x{n_cols} elimination "
        f"template (column-major:",
        f"// entry (r, col) at r + {n_rows} col). Table {prefix}i lists, ascending, the positions "
        f"written with",
        f"// the value named in {prefix}Tables[i]: coefficient c[value], or 1 where value is -1.",
        "#pragma once",
        "#include <cstdint>",
        "",
        f'#include "{desc["includes"]}"',
        "",
        "// Rows (equation x multiplier):",
    ]
    for r, (m, e) in enumerate(rows):
        out.append(f"//   {r:3d}  e{e} x {format_monomial(m, unknowns)}")
    out.append("// Columns (monomials):")
    for c, mono in enumerate(columns):
        out.append(f"//   {c:3d}  {format_monomial(mono, unknowns)}")
    out += [
        "",
        "namespace dorvak_internal {",
        "",
        f"inline constexpr int {prefix}Rows = {n_rows};",
        f"inline constexpr int {prefix}Cols = {n_cols};",
        "",
    ]
    for i, (positions, _) in enumerate(tables):
        out.append(f"inline constexpr std::uint16_t {prefix}{i}[{len(positions)}] = {{")
        out.append(wrap(positions))
        out.append("};")
    out += ["", f"inline constexpr TemplateTable {prefix}Tables[{len(tables)}] = {{"]
    for i, (positions, value) in enumerate(tables):
        v = -1 if value == "1" else int(value)
        out.append(f"    {{{prefix}{i}, {len(positions)}, {v}}},")
    out += ["};"]
    if solver:
        out += emit_solver(desc, rows, columns, solver, len(tables))
    out += ["", "}  // namespace dorvak_internal", ""]
    return "\n".join(out)


ARRAY = re.compile(r"std::uint16_t\s+(\w+)\[(\d+)\]\s*=\s*\{([^}]*)\}")


def parse_tables(text):
    return {name: (int(size), [int(x) for x in body.replace(",", " ").split()])
            for name, size, body in ARRAY.findall(text)}


def check(desc, tables, committed_text, generated_text, path):
    """Compares the committed tables with the rule entry by entry; returns the problems."""
    prefix = desc["prefix"]
    committed = {name: t for name, t in parse_tables(committed_text).items()
                 if re.fullmatch(re.escape(prefix) + r"\d+", name)}
    problems = []
    for i, (positions, _) in enumerate(tables):
        name = f"{prefix}{i}"
        if name not in committed:
            problems.append(f"{name}: missing")
            continue
        size, entries = committed.pop(name)
        if size != len(positions) or len(entries) != len(positions):
            problems.append(f"{name}: {len(entries)} entries (declared {size}), "
                            f"rule gives {len(positions)}")
        for k, (a, b) in enumerate(zip(entries, positions)):
            if a != b:
                problems.append(f"{name}[{k}] = {a}, rule gives {b}")
    problems += [f"{name}: not produced by the rule" for name in committed]
    if not problems and committed_text != generated_text:
        problems.append(f"{path}: the tables match but the rest of the file differs")
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("description")
    mode = ap.add_mutually_exclusive_group()
    mode.add_argument("--check", action="store_true")
    mode.add_argument("--stdout", action="store_true")
    args = ap.parse_args()

    with open(args.description) as f:
        desc = json.load(f)
    rows, columns, tables, solver = expand(desc)
    text = emit(desc, rows, columns, tables, solver, args.description)
    path = os.path.join(REPO, desc["header"])

    if args.stdout:
        sys.stdout.write(text)
    elif args.check:
        with open(path) as f:
            problems = check(desc, tables, f.read(), text, desc["header"])
        for p in problems[:50]:
            print(p)
        if problems:
            print(f"{desc['header']}: {len(problems)} differences from the rule; "
                  f"regenerate with tools/template_tables.py {args.description}")
            return 1
        print(f"{desc['header']}: {len(tables)} tables, "
              f"{sum(len(p) for p, _ in tables)} positions, all match the rule")
    else:
        with open(path, "w") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
