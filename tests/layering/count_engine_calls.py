#!/usr/bin/env python3
"""Counts the distinct engine functions each command file of the cli calls.

Usage: count_engine_calls.py CLI_DIR
Reads every .cpp and .hpp below CLI_DIR/src/commands and prints "commands/<group>/<file>: N" for
each, N the distinct functions it calls of the engines' namespaces (core, bundles, agents, evals,
skillopt, server). A call counts when it is written qualified, through the file's own namespace
aliases ("namespace bundles = core::bundles;"); a member call on an engine object and a type's
construction do not (names of types begin with a capital). A qualifier that names one of the
cli's own namespaces ("server::" inside plumewise::cli) is the cli's. CLI_DIR/single-entry-bodies.txt
lists the command bodies that call one engine entry, as docs/architecture.md asks; one that calls
more, or that is not there, fails.
"""
import os
import re
import sys

from check_layering import read_list, report

ENGINE = {'core', 'bundles', 'agents', 'evals', 'skillopt', 'server'}
COMMENT_OR_TEXT = re.compile(r'//[^\n]*|/\*.*?\*/|R"(\w*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
ALIAS = re.compile(r'\bnamespace\s+(\w+)\s*=\s*((?:::)?\w+(?:\s*::\s*\w+)*)\s*;')
CLI_NAMESPACE = re.compile(r'\bnamespace\s+plumewise::cli::(\w+)')
CALL = re.compile(r'(?<![\w.>:])((?:::)?(?:\w+\s*::\s*)+)([a-z_]\w*)\s*\(')


def parts(qualifier):
    return [part for part in re.split(r'\s*::\s*', qualifier.strip()) if part]


def engine_calls(text, cli_namespaces):
    """The distinct engine functions `text` calls, each as its resolved qualified name."""
    text = COMMENT_OR_TEXT.sub(' ', text)
    aliases = {name: parts(target) for name, target in ALIAS.findall(text)}
    found = set()
    for qualifier, name in CALL.findall(text):
        path = parts(qualifier)
        if path[0] in aliases:
            path = aliases[path[0]] + path[1:]
        elif path[0] in cli_namespaces:
            continue
        if path[0] == 'plumewise':
            path = path[1:]
        if path and path[0] != 'cli' and ENGINE.intersection(path):
            found.add('::'.join(path + [name]))
    return found


def main(cli):
    cli_namespaces = set()
    sources = {}
    for folder, _, names in sorted(os.walk(cli)):
        for name in sorted(names):
            if not name.endswith(('.hpp', '.cpp')):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding='utf-8') as file:
                text = file.read()
            cli_namespaces.update(CLI_NAMESPACE.findall(text))
            relative = os.path.relpath(path, os.path.join(cli, 'src')).replace(os.sep, '/')
            if relative.startswith('commands/'):
                sources[relative] = text
    problems = []
    counted = {}
    for relative, text in sorted(sources.items()):
        counted[relative] = engine_calls(text, cli_namespaces)
        print(f'{relative}: {len(counted[relative])}')
    for body in read_list(os.path.join(cli, 'single-entry-bodies.txt')):
        if body not in counted:
            problems.append(f'single-entry-bodies.txt: "{body}" is no command file')
        elif len(counted[body]) > 1:
            problems.append(f'{body}: calls {len(counted[body])} engine functions ({", ".join(sorted(counted[body]))}); '
                            'a command body calls one engine entry')
    return report(problems)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]) if len(sys.argv) == 2 else __doc__)
