#!/usr/bin/env python3
"""Fails when a folder of a package includes a folder that stands above it in layers.txt.

Usage: check_layering.py PACKAGE_DIR [PACKAGE]   (PACKAGE defaults to "core")
Reads PACKAGE_DIR/layers.txt (the order, lowest first) and PACKAGE_DIR/layering-exceptions.txt
(upward includes that are known and not yet fixed, "from -> to" a line), then every #include
"plumewise/PACKAGE/<x>/..." and private "<x>/..." line below PACKAGE_DIR/include/plumewise/PACKAGE,
PACKAGE_DIR/src and PACKAGE_DIR/tests. A folder may be nested ("commands/skill"): a file or an
include belongs to the longest listed folder that holds it. An exception that no longer occurs
fails too, so the list only shrinks.
"""
import os
import re
import sys


def include_pattern(package):
    return re.compile(r'^\s*#\s*include\s+"(?:plumewise/' + package + r'/)?([a-z_0-9/]+)/[^/"]*"', re.M)


def listed_folder(folder, rank):
    """The longest folder of the order that holds `folder` (a/b/c), or None."""
    parts = folder.split('/')
    for size in range(len(parts), 0, -1):
        name = '/'.join(parts[:size])
        if name in rank:
            return name
    return None


def read_list(path):
    if not os.path.exists(path):
        return []
    with open(path) as file:
        return [line.strip() for line in file if line.strip() and not line.lstrip().startswith('#')]


def main(core, package='core'):
    include = include_pattern(package)
    order = read_list(os.path.join(core, 'layers.txt'))
    rank = {name: i for i, name in enumerate(order)}
    allowed = {tuple(part.strip() for part in line.split('->')) for line in read_list(os.path.join(core, 'layering-exceptions.txt'))}
    seen, problems = set(), []
    for base in ('include/plumewise/' + package, 'src', 'tests'):
        root = os.path.join(core, base)
        for folder, _, names in os.walk(root):
            for name in sorted(names):
                if not name.endswith(('.hpp', '.cpp')):
                    continue
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, root).replace(os.sep, '/')
                own = listed_folder(os.path.dirname(relative), rank) if '/' in relative else None
                if own is None:
                    # Test folders of their own (this checker's fixture) stand outside the order.
                    if base != 'tests' and '/' in relative:
                        problems.append(f'{path}: folder "{os.path.dirname(relative)}" is not in layers.txt')
                    continue
                with open(path, encoding='utf-8') as file:
                    for folder_name in include.findall(file.read()):
                        target = listed_folder(folder_name, rank)
                        if target is None or rank[target] <= rank[own]:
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
    sys.exit(main(*sys.argv[1:3]))
