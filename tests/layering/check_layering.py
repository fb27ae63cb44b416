#!/usr/bin/env python3
"""Fails when a folder of a package includes a folder above it, or another folder's private header.

Usage: check_layering.py PACKAGE_DIR PREFIX
PREFIX is the package's public include path below plumewise/ ("core", "framework"). Reads
PACKAGE_DIR/layers.txt (the order, lowest first) and PACKAGE_DIR/layering-exceptions.txt (known
and not yet fixed, "from -> to: reason" a line; `to` is a folder or a private header
"folder/name.hpp", `from` a folder, and either may hold * patterns), then every #include line below
PACKAGE_DIR/include/plumewise/PREFIX, PACKAGE_DIR/src and PACKAGE_DIR/tests. Every source of src/
and of the public headers lies in a folder; tests may lie beside their folders. A header in
src/<folder>/ is that folder's own: other folders and the public headers reach only the public
ones. A folder may be nested ("commands/skill"): a file or an include belongs to the longest listed
folder that holds it. An exception that no longer occurs fails too, so the list only shrinks.
"""
import fnmatch
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
FOLDER = re.compile(r'([a-z_0-9/]+)/[^/]*$')


def listed_folder(folder, rank):
    """The longest folder of the order that holds `folder` (a/b/c); else its first part."""
    parts = folder.split('/')
    for size in range(len(parts), 0, -1):
        name = '/'.join(parts[:size])
        if name in rank:
            return name
    return parts[0]


def read_list(path):
    if not os.path.exists(path):
        return []
    with open(path) as file:
        return [line.strip() for line in file if line.strip() and not line.lstrip().startswith('#')]


def read_exceptions(path, problems):
    allowed = set()
    for line in read_list(path):
        pair, _, reason = line.partition(':')
        own, arrow, target = (part.strip() for part in pair.partition('->'))
        if not arrow or not own or not target or not reason.strip():
            problems.append(f'layering-exceptions.txt: "{line}" is not "from -> to: reason"')
            continue
        allowed.add((own, target))
    return allowed


def covers(exception, key):
    """Whether an exception line covers `key`; either side may hold * patterns ("commands/*")."""
    return all(fnmatch.fnmatchcase(part, pattern) for part, pattern in zip(key, exception))


def included(text, prefix, src, rank):
    """(folder, private header or None) of each include of a folder of the package."""
    for name in INCLUDE.findall(text):
        public = f'plumewise/{prefix}/'
        if name.startswith(public):
            match = FOLDER.match(name, len(public))
            if match:
                yield listed_folder(match.group(1), rank), None
            continue
        match = FOLDER.match(name)
        if match:
            private = name if os.path.isfile(os.path.join(src, name)) else None
            yield listed_folder(match.group(1), rank), private


def check_file(path, own, public_header, rank, prefix, src):
    """(exception key, problem) of each include that breaks the order."""
    with open(path, encoding='utf-8') as file:
        text = file.read()
    for target, private in included(text, prefix, src, rank):
        if target in rank and rank[target] > rank[own]:
            yield (own, target), f'{path}: "{own}" includes "{target}", which stands above it'
        if private and public_header:
            yield (own, private), f'{path}: the public header includes "{private}", a private header'
        elif private and target != own:
            yield (own, private), f'{path}: "{own}" includes "{private}", a private header of "{target}"'


def main(package, prefix):
    problems = []
    order = read_list(os.path.join(package, 'layers.txt'))
    rank = {name: i for i, name in enumerate(order)}
    allowed = read_exceptions(os.path.join(package, 'layering-exceptions.txt'), problems)
    src = os.path.join(package, 'src')
    seen = set()
    for base in (f'include/plumewise/{prefix}', 'src', 'tests'):
        root = os.path.join(package, base)
        for folder, _, names in sorted(os.walk(root)):
            for name in sorted(names):
                if not name.endswith(('.hpp', '.cpp')):
                    continue
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, root).replace(os.sep, '/')
                if base != 'tests' and '/' not in relative:
                    problems.append(f'{path}: a source directly under {base}/ belongs in a folder of layers.txt')
                    continue
                own = listed_folder(os.path.dirname(relative), rank)
                if own not in rank:
                    # Test folders of their own (demo programs, fixtures) stand outside the order.
                    if base != 'tests':
                        problems.append(f'{path}: folder "{os.path.dirname(relative)}" is not in layers.txt')
                    continue
                for key, problem in check_file(path, own, base.startswith('include'), rank, prefix, src):
                    match = next((pair for pair in sorted(allowed) if covers(pair, key)), None)
                    if match:
                        seen.add(match)
                    else:
                        problems.append(problem)
    for own, target in sorted(allowed - seen):
        problems.append(f'layering-exceptions.txt: "{own} -> {target}" no longer occurs; remove it')
    return report(problems)


def report(problems):
    """Prints each problem; the exit status: 1 when there is any."""
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
