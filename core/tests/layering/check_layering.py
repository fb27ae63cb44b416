#!/usr/bin/env python3
"""Fails when a folder of the core includes a folder that stands above it in layers.txt.

Usage: check_layering.py CORE_DIR
Reads CORE_DIR/layers.txt (the order, lowest first) and CORE_DIR/layering-exceptions.txt (upward
includes that are known and not yet fixed, "from -> to" a line), then every #include
"plumewise/core/<x>/..." and private "<x>/..." line below CORE_DIR/include/plumewise/core,
CORE_DIR/src and CORE_DIR/tests. An exception that no longer occurs fails too, so the list
only shrinks.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"(?:plumewise/core/)?([a-z_0-9]+)/', re.M)


def read_list(path):
    if not os.path.exists(path):
        return []
    with open(path) as file:
        return [line.strip() for line in file if line.strip() and not line.lstrip().startswith('#')]


def main(core):
    order = read_list(os.path.join(core, 'layers.txt'))
    rank = {name: i for i, name in enumerate(order)}
    allowed = {tuple(part.strip() for part in line.split('->')) for line in read_list(os.path.join(core, 'layering-exceptions.txt'))}
    seen, problems = set(), []
    for base in ('include/plumewise/core', 'src', 'tests'):
        root = os.path.join(core, base)
        for folder, _, names in os.walk(root):
            for name in sorted(names):
                if not name.endswith(('.hpp', '.cpp')):
                    continue
                path = os.path.join(folder, name)
                own = os.path.relpath(path, root).split(os.sep)[0]
                if own not in rank:
                    # Test folders of their own (this checker's fixture) stand outside the order.
                    if base != 'tests' and os.sep in os.path.relpath(path, root):
                        problems.append(f'{path}: folder "{own}" is not in layers.txt')
                    continue
                with open(path, encoding='utf-8') as file:
                    for target in INCLUDE.findall(file.read()):
                        if target not in rank or rank[target] <= rank[own]:
                            continue
                        seen.add((own, target))
                        if (own, target) not in allowed:
                            problems.append(f'{path}: "{own}" includes "{target}", which stands above it')
    for own, target in sorted(allowed - seen):
        problems.append(f'layering-exceptions.txt: "{own} -> {target}" no longer occurs; remove it')
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
