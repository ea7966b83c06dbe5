#!/usr/bin/env python3
"""Fails when an include of the tree crosses the layer table (layers.txt):
prints every include its row does not allow, every source in no row, and any
cycle among the rows. Usage: check_layers.py SOURCE_DIR [TABLE]"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SKIPPED = ('build', '.git')


def expand(words, sets, where):
    out = []
    for word in words:
        if not word.startswith('@'):
            out.append(word)
        elif word in sets:
            out.extend(sets[word])
        else:
            sys.exit(f'{where}: {word} is not defined above')
    return out


def read_table(path):
    sets, rows, order = {}, {}, []
    units = []
    for number, line in enumerate(open(path, encoding='utf-8'), 1):
        line = line.split('#', 1)[0].strip()
        if not line:
            continue
        if line.startswith('units:'):
            units.extend(line[len('units:'):].split())
            continue
        if line.startswith('@'):
            name, _, value = line.partition('=')
            sets[name.strip()] = expand(value.split(), sets, f'{path}:{number}')
            continue
        folder, colon, value = line.partition(':')
        if not colon:
            sys.exit(f'{path}:{number}: a row is "folder : what it may include"')
        rows[folder.strip()] = expand(value.split(), sets, f'{path}:{number}')
        order.append(folder.strip())
    return rows, units


def row_of(path, rows):
    """The longest folder of the table that path lies in, or None."""
    best = None
    for folder in rows:
        if path == folder or path.startswith(folder + '/'):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def allows(entry, include):
    return include == entry or include.startswith(entry + '/')


def permitted(own, include, rows):
    """Whether a source of row own may include include: its own folder, what
    the row names, or anything ("*") but the rows it excepts ("-folder")."""
    allowed = rows[own]
    if allows(own, include) or any(allows(e, include) for e in allowed if e[0] not in '*-'):
        return True
    if '*' not in allowed:
        return False
    target = row_of(include, rows)
    return not any(e == '-' + target for e in allowed)


def sources(root):
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel != '.' and rel.split(os.sep)[0] in SKIPPED:
            dirs[:] = []
            continue
        dirs[:] = [d for d in dirs if not (rel == '.' and (d in SKIPPED or d.startswith('build')))]
        for f in files:
            if f.endswith(('.cpp', '.h')):
                yield os.path.normpath(os.path.join(rel, f))


def unit_cycles(root, paths, folders):
    """The groups of units (a header with its source) under folders that
    include one another in a cycle."""
    edges = {}
    for path in paths:
        if not any(allows(f, path) for f in folders):
            continue
        unit = os.path.splitext(path)[0]
        targets = edges.setdefault(unit, set())
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as text:
            for line in text:
                m = INCLUDE.match(line)
                if m and any(allows(f, m.group(1)) for f in folders):
                    target = os.path.splitext(m.group(1))[0]
                    if target != unit:
                        targets.add(target)
    index, low, stack, on, groups = {}, {}, [], set(), []

    def strong(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                strong(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for v in sorted(edges):
        if v not in index:
            strong(v)
    return groups


def find_cycle(rows):
    """A cycle among the rows (each row points to the rows of what it may
    include), as a list of folders, or None."""
    edges = {}
    for folder, allowed in rows.items():
        targets = set()
        for entry in allowed:
            if entry == '*':
                targets.update(r for r in rows if r != folder and '-' + r not in allowed)
            elif not entry.startswith('-'):
                target = row_of(entry, rows)
                if target and target != folder:
                    targets.add(target)
        edges[folder] = sorted(targets)
    state = {}

    def visit(folder, path):
        state[folder] = 'open'
        for target in edges[folder]:
            if state.get(target) == 'open':
                return path[path.index(target):] + [target]
            if target not in state:
                found = visit(target, path + [target])
                if found:
                    return found
        state[folder] = 'done'
        return None

    for folder in rows:
        if folder not in state:
            found = visit(folder, [folder])
            if found:
                return found
    return None


def main():
    root = sys.argv[1]
    table = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), 'layers.txt')
    rows, units = read_table(table)
    bad = 0
    cycle = find_cycle(rows)
    if cycle:
        print('the layer table has a cycle: ' + ' -> '.join(cycle))
        bad = 1
    count = 0
    paths = sorted(sources(root))
    for group in unit_cycles(root, paths, units):
        print('units that include one another in a cycle: ' + ' '.join(group))
        bad = 1
    for path in paths:
        count += 1
        own = row_of(path, rows)
        if own is None:
            print(f'{path}: its folder has no row in the layer table')
            bad = 1
            continue
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as text:
            for number, line in enumerate(text, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                include = m.group(1)
                # A file beside it, or one the build generates.
                if '/' not in include:
                    continue
                if permitted(own, include, rows):
                    continue
                target = row_of(include, rows) or os.path.dirname(include)
                print(f'{path}:{number}: includes {include}; {own}/ may not include {target}/')
                bad = 1
    if count == 0:
        print(f'{root} holds no source')
        return 2
    if not bad:
        print(f'{count} sources include only what the layer table allows')
    return bad


if __name__ == '__main__':
    sys.exit(main())
