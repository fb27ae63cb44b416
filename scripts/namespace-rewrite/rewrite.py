#!/usr/bin/env python3
"""Puts the names of each framework folder and of the cli's bottom folders into a namespace
named after the folder, and qualifies their uses everywhere else. See README.md beside this file.

Run from the top of a work tree:  python3 rewrite.py [--root DIR] [--dry-run]
"""

import argparse
import os
import re
import sys
from collections import defaultdict

# ----------------------------------------------------------------------------------------------
# What is rewritten

CLI_BOTTOM = ["json_boundary", "output", "run_end", "config", "context", "registration", "listing", "main"]


def packages(root):
    """Each package to rewrite: its namespace and the folders that get a namespace of their own."""
    fw_layers = [l.strip() for l in open(os.path.join(root, "framework/layers.txt"))
                 if l.strip() and not l.startswith("#")]
    cli_layers = [l.strip() for l in open(os.path.join(root, "cli/layers.txt"))
                  if l.strip() and not l.startswith("#")]
    cli_folders = [f for f in cli_layers if f in CLI_BOTTOM]
    missing = set(CLI_BOTTOM) - set(cli_folders)
    if missing:
        sys.exit("cli/layers.txt lacks the bottom folders " + ", ".join(sorted(missing)))
    return [
        Package("framework", ("plumewise", "framework"), fw_layers),
        Package("cli", ("plumewise", "cli"), cli_folders),
    ]


# A source file that would name this many different names of one folder with the same qualifier
# declares them once with using-declarations instead. Off: the lists of using-declarations came out
# alike in many files (the duplicate finder flags them), so every use is qualified. Setting 6 gave
# a tree that built and passed its tests too.
USING_THRESHOLD = 10**6

SCANNED_TOP = ["foundation", "core", "framework", "server", "agents", "cli", "tests", "bench", "fuzz"]
SOURCE_EXT = (".hpp", ".cpp", ".h", ".cc", ".ipp")


class Package:
    def __init__(self, dirname, ns, folders):
        self.dir = dirname
        self.ns = ns
        self.folders = folders

    def folder_of(self, rel):
        """The folder a file of this package belongs to, or None for a file outside every folder."""
        parts = rel.split("/")
        if parts[0] != self.dir:
            return None
        if len(parts) > 3 and parts[1] == "include" and parts[2] == "plumewise" and parts[3] == self.dir:
            rest = parts[4:]
        elif len(parts) > 1 and parts[1] in ("src", "tests"):
            rest = parts[2:]
        else:
            return None
        if len(rest) < 2:
            return None
        return rest[0] if rest[0] in self.folders else None


# ----------------------------------------------------------------------------------------------
# Tokens

class Tok:
    __slots__ = ("kind", "text", "start", "end")

    def __init__(self, kind, text, start, end):
        self.kind, self.text, self.start, self.end = kind, text, start, end

    def __repr__(self):
        return f"{self.kind}:{self.text}"


IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
NUMBER = re.compile(r"\.?[0-9](?:[0-9A-Za-z_.]|'(?=[0-9A-Za-z])|[eEpP][+-])*")
RAW_PREFIX = re.compile(r'(?:u8|u|U|L)?R"([^ ()\\\t\n]*)\(')
STR_PREFIX = re.compile(r'(?:u8|u|U|L)?"')
CHR_PREFIX = re.compile(r"(?:u8|u|U|L)?'")


def tokenize(src):
    toks = []
    i, n = 0, len(src)
    line_start = True
    while i < n:
        c = src[i]
        if c == "\n":
            line_start = True
            i += 1
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if c == "/" and src.startswith("//", i):
            j = src.find("\n", i)
            i = n if j < 0 else j
            continue
        if c == "/" and src.startswith("/*", i):
            j = src.find("*/", i + 2)
            i = n if j < 0 else j + 2
            continue
        if c == "#" and line_start:
            j = i
            while True:
                k = src.find("\n", j)
                if k < 0:
                    k = n
                    break
                if src[k - 1] == "\\":
                    j = k + 1
                    continue
                break
            toks.append(Tok("pp", src[i:k], i, k))
            i = k
            continue
        line_start = False
        m = RAW_PREFIX.match(src, i)
        if m:
            close = ")" + m.group(1) + '"'
            j = src.find(close, m.end())
            j = n if j < 0 else j + len(close)
            toks.append(Tok("str", src[i:j], i, j))
            i = j
            continue
        m = STR_PREFIX.match(src, i) or CHR_PREFIX.match(src, i)
        if m:
            quote = src[m.end() - 1]
            j = m.end()
            while j < n and src[j] != quote:
                j += 2 if src[j] == "\\" else 1
            j += 1
            toks.append(Tok("str", src[i:j], i, j))
            i = j
            continue
        m = IDENT.match(src, i)
        if m:
            toks.append(Tok("id", m.group(0), i, m.end()))
            i = m.end()
            continue
        m = NUMBER.match(src, i)
        if m:
            toks.append(Tok("num", m.group(0), i, m.end()))
            i = m.end()
            continue
        if src.startswith("::", i) or src.startswith("->", i):
            toks.append(Tok("p", src[i:i + 2], i, i + 2))
            i += 2
            continue
        toks.append(Tok("p", c, i, i + 1))
        i += 1
    return toks


# ----------------------------------------------------------------------------------------------
# Scopes: namespaces, classes, blocks

CLASS_KEYS = {"class", "struct", "union", "enum"}


class Scope:
    def __init__(self, kind, parent, start, ns_name=None, header_start=None):
        self.kind = kind          # "file", "ns", "class", "block", "linkage"
        self.parent = parent
        self.start = start        # index of "{"
        self.end = None           # index of "}"
        self.header_start = header_start
        self.ns_name = ns_name    # components for "ns"; () for an anonymous namespace
        self.children = []

    def ns_path(self):
        parts = []
        s = self
        while s is not None:
            if s.kind == "ns":
                parts[:0] = list(s.ns_name)
            s = s.parent
        return tuple(parts)

    def named_ns(self):
        s = self
        while s is not None and not (s.kind in ("ns", "file") and (s.kind == "file" or s.ns_name)):
            s = s.parent
        return s


def skip_angles(toks, i):
    """Index after the balanced <...> that starts at i."""
    depth = 0
    while i < len(toks):
        t = toks[i].text
        if t == "<":
            depth += 1
        elif t == ">":
            depth -= 1
            if depth == 0:
                return i + 1
        elif t in (";", "{", "}"):
            return i
        i += 1
    return i


def classify_brace(toks, head_from, brace):
    """What kind of scope the "{" at `brace` opens, from the tokens since the last ; { or }."""
    head = [t for t in toks[head_from:brace] if t.kind != "pp"]
    texts = [t.text for t in head]
    k = 0
    while k < len(texts) and texts[k] in ("inline",):
        k += 1
    if k < len(texts) and texts[k] == "namespace":
        names = [t for t in texts[k + 1:] if t != "::"]
        return "ns", tuple(names)
    if len(texts) >= 2 and texts[0] == "extern" and head[1].kind == "str":
        return "linkage", None
    i = 0
    if texts[:1] == ["template"] and len(texts) > 1 and texts[1] == "<":
        i = skip_angles(head, 1)
    depth = 0
    for j in range(i, len(texts)):
        t = texts[j]
        if t in ("(", "["):
            depth += 1
        elif t in (")", "]"):
            depth -= 1
        elif t == "=" and depth == 0:
            return "block", None
        elif t in CLASS_KEYS and depth == 0:
            return "class", None
    return "block", None


class Parsed:
    """A file's tokens with the scope of every token and the statement bounds."""

    def __init__(self, src):
        self.src = src
        self.toks = tokenize(src)
        self.root = Scope("file", None, -1)
        self.root.end = len(self.toks)
        self.scope_of = [None] * len(self.toks)
        self.paren_depth = [0] * len(self.toks)
        self.match = {}
        self._scan()

    def _scan(self):
        toks = self.toks
        scope = self.root
        head_from = 0
        parens = []
        for i, t in enumerate(toks):
            self.scope_of[i] = scope
            self.paren_depth[i] = len(parens)
            if t.kind != "p":
                continue
            x = t.text
            if x in ("(", "["):
                parens.append(i)
            elif x in (")", "]"):
                if parens:
                    self.match[parens.pop()] = i
            elif x == "{":
                if parens:
                    kind, name = "block", None
                else:
                    kind, name = classify_brace(toks, head_from, i)
                s = Scope(kind, scope, i, name, head_from)
                scope.children.append(s)
                scope = s
                head_from = i + 1
                saved = parens
                parens = []
                s.saved_parens = saved
            elif x == "}":
                if scope.parent is not None:
                    scope.end = i
                    self.match[scope.start] = i
                    parens = scope.saved_parens
                    scope = scope.parent
                self.scope_of[i] = scope
                head_from = i + 1
            elif x == ";" and not parens:
                head_from = i + 1

    def line_of(self, pos):
        return self.src.count("\n", 0, pos) + 1


# ----------------------------------------------------------------------------------------------
# Statements directly in a namespace scope

def namespace_statements(parsed, scope):
    """The statements directly inside `scope` as (first, last) token indices, last inclusive."""
    toks = parsed.toks
    out = []
    i = scope.start + 1 if scope.kind != "file" else 0
    end = scope.end
    first = None
    while i < end:
        t = toks[i]
        if t.kind == "pp":
            i += 1
            continue
        if first is None:
            first = i
        if t.text == "{" and t.kind == "p":
            close = parsed.match.get(i, end)
            child = next((c for c in scope.children if c.start == i), None)
            i = close + 1
            if child is not None and child.kind in ("ns", "linkage"):
                out.append((first, close))
                first = None
                continue
            if child is not None and child.kind == "block" and (i >= end or toks[i].text not in (";", ",")):
                # A function body; an initialiser goes on to its ";" or to more declarators.
                out.append((first, close))
                first = None
            continue
        if t.text == ";" and t.kind == "p":
            out.append((first, i))
            first = None
        i += 1
    return out


EXPR_KEYWORDS = {"return", "case", "throw", "new", "delete", "else", "do", "goto", "co_return", "co_await",
                 "co_yield", "sizeof", "alignof", "using", "namespace", "struct", "class", "enum", "union",
                 "friend", "operator", "template", "typename", "typedef", "public", "private", "protected",
                 "not", "and", "or", "static_assert", "decltype", "noexcept", "if", "while", "for", "switch",
                 "explicit", "virtual", "inline", "static", "constexpr", "consteval", "extern", "mutable",
                 "default", "import", "module", "requires", "concept", "static_cast", "const_cast",
                 "reinterpret_cast", "dynamic_cast", "co_await"}


def declaration_of(toks, first, last):
    """What a namespace-level statement declares: (kind, name, is_forward) or None."""
    texts = [t.text for t in toks[first:last + 1]]
    i = 0
    if texts[:2] == ["template", "<"]:
        i = first_after_angles(texts, 1)
        if i < len(texts) and texts[i] == "<":
            pass
    while i < len(texts) and texts[i] in ("[", "[["):
        i = skip_square(texts, i)
    if i >= len(texts):
        return None
    head = texts[i]
    if head == "using":
        if texts[i + 1:i + 2] == ["namespace"]:
            return None
        if i + 2 < len(texts) and texts[i + 2] == "=":
            return ("alias", texts[i + 1], False)
        names = [x for x in texts[i + 1:] if x not in ("::", ";", "typename")]
        return ("reexport", names[-1], False) if names else None
    if head in ("static_assert", "namespace", "extern") and texts[i + 1:i + 2] != ["template"] and head != "extern":
        if head == "namespace":
            return ("namespace", texts[i + 1], False)
        return None
    j = i
    while j < len(texts) and texts[j] in ("inline", "static", "constexpr", "extern", "const", "typedef",
                                          "[[nodiscard]]", "constinit"):
        j += 1
    if j < len(texts) and texts[j] in CLASS_KEYS:
        k = j + 1
        if texts[j] == "enum" and k < len(texts) and texts[k] in ("class", "struct"):
            k += 1
        while k < len(texts) and texts[k] in ("[", "alignas"):
            k = skip_square(texts, k) if texts[k] == "[" else skip_parens(texts, k + 1)
        if k >= len(texts) or not IDENT.fullmatch(texts[k]):
            return None
        name = texts[k]
        rest = texts[k + 1:]
        forward = rest in ([";"],) or (texts[j] == "enum" and "{" not in rest)
        if rest and rest[0] == "<":
            return ("specialisation", name, False)
        if not any(x == "{" for x in rest) and not forward:
            # An elaborated type in a function or variable declaration.
            pass
        else:
            return ("enum" if texts[j] == "enum" else "type", name, forward)
    # A function or a variable: the declarator before the first "(" at depth 0, else before = { ; [
    depth = 0
    k = j
    while k < len(texts):
        x = texts[k]
        if x == "<" and k > 0 and IDENT.fullmatch(texts[k - 1]) and texts[k - 1] != "operator":
            k = first_after_angles(texts, k)
            continue
        if x in ("(", "=", "{", ";", "["):
            prev = texts[k - 1] if k > 0 else ""
            if k >= 2 and texts[k - 2] == "operator":
                return ("operator", "operator" + prev, False)
            if "operator" in texts[j:k]:
                return ("operator", "operator", False)
            if IDENT.fullmatch(prev) and prev not in EXPR_KEYWORDS:
                if k >= 2 and texts[k - 2] == "::":
                    return None  # an out-of-line member or a qualified definition
                return ("function" if x == "(" else "variable", prev, False)
            return None
        k += 1
    return None


def first_after_angles(texts, i):
    depth = 0
    while i < len(texts):
        if texts[i] == "<":
            depth += 1
        elif texts[i] == ">":
            depth -= 1
            if depth == 0:
                return i + 1
        elif texts[i] in ("(",):
            i = skip_parens(texts, i + 1)
            continue
        i += 1
    return i


def skip_pair(texts, i, opening, closing, depth):
    """Index after the `closing` that brings `depth` open brackets back to none."""
    while i < len(texts):
        if texts[i] == opening:
            depth += 1
        elif texts[i] == closing:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def skip_square(texts, i):
    return skip_pair(texts, i, "[", "]", 0)


def skip_parens(texts, i):
    """Index after the ")" matching a "(" just before i."""
    return skip_pair(texts, i, "(", ")", 1)


def unscoped_enumerators(parsed, first, last):
    toks = parsed.toks
    texts = [t.text for t in toks[first:last + 1]]
    if "enum" not in texts:
        return []
    e = texts.index("enum")
    if e + 1 < len(texts) and texts[e + 1] in ("class", "struct"):
        return []
    try:
        b = texts.index("{")
    except ValueError:
        return []
    names = []
    expect = True
    depth = 0
    for x in texts[b + 1:]:
        if x == "}" and depth == 0:
            break
        if x in ("(", "{", "["):
            depth += 1
        elif x in (")", "}", "]"):
            depth -= 1
        elif depth == 0 and x == ",":
            expect = True
        elif depth == 0 and expect and IDENT.fullmatch(x):
            names.append(x)
            expect = False
    return names


# ----------------------------------------------------------------------------------------------
# The tree

def source_files(root):
    out = []
    for top in SCANNED_TOP:
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("build") and d != "node_modules")
            for f in sorted(filenames):
                if f.endswith(SOURCE_EXT):
                    out.append(os.path.relpath(os.path.join(dirpath, f), root))
    return out


def top_namespace_blocks(parsed, ns):
    """Namespace scopes whose full name is exactly `ns`, opened in one declaration."""
    out = []

    def walk(scope):
        for c in scope.children:
            if c.kind == "ns":
                if c.ns_path() == ns and c.parent.ns_path() != ns:
                    out.append(c)
                walk(c)
            elif c.kind == "linkage":
                walk(c)

    walk(parsed.root)
    return out


class Includes:
    """Which files each file includes, directly or not, among the tree's own."""

    def __init__(self, root, files, parsed_files):
        self.files = set(files)
        self.parsed = parsed_files
        self.roots = sorted({os.path.dirname(f) for f in files}, key=len)
        self.roots = [r for r in self._include_roots(root)]
        self.direct = {}
        self.closure = {}

    def _include_roots(self, root):
        out = []
        for dirpath, dirnames, _ in os.walk(root):
            rel = os.path.relpath(dirpath, root)
            dirnames[:] = [d for d in dirnames if not d.startswith((".", "build")) and d != "node_modules"]
            if rel.count("/") > 3:
                dirnames[:] = []
            if os.path.basename(dirpath) in ("include", "src", "tests") and rel != ".":
                out.append(rel)
        return sorted(out)

    def resolve(self, rel, target):
        own = os.path.normpath(os.path.join(os.path.dirname(rel), target))
        if own in self.files:
            return own
        top = rel.split("/")[0]
        for r in sorted(self.roots, key=lambda r: (not r.startswith(top + "/"), r)):
            cand = os.path.normpath(os.path.join(r, target))
            if cand in self.files:
                return cand
        return None

    def of(self, rel):
        """The closure of a source also holds its folder's other sources': the build compiles a
        folder's sources as one unit, and some use a declaration a neighbour includes."""
        if rel in self.closure:
            return self.closure[rel]
        if rel.endswith(".cpp"):
            folder = os.path.dirname(rel)
            seen = set()
            for f in self.files:
                if f.endswith(".cpp") and os.path.dirname(f) == folder:
                    seen |= self.of_one(f)
            self.closure[rel] = seen
            return seen
        self.closure[rel] = self.of_one(rel)
        return self.closure[rel]

    def of_one(self, rel):
        if ("one", rel) in self.closure:
            return self.closure[("one", rel)]
        seen = set()
        stack = [rel]
        while stack:
            f = stack.pop()
            if f in seen:
                continue
            seen.add(f)
            for t in self.parsed[f].toks:
                if t.kind != "pp":
                    continue
                m = re.match(r'#\s*include\s*"([^"]+)"', t.text)
                if m:
                    r = self.resolve(f, m.group(1))
                    if r:
                        stack.append(r)
        self.closure[("one", rel)] = seen
        return seen


class Report:
    def __init__(self):
        self.errors = []
        self.warnings = []
        self.notes = []

    def error(self, msg):
        self.errors.append(msg)

    def warn(self, msg):
        self.warnings.append(msg)

    def note(self, msg):
        self.notes.append(msg)


class Names:
    """Every name declared directly in each package's namespace, and the folder declaring it."""

    def __init__(self):
        self.owners = defaultdict(set)      # (package, name) -> folders (None for a file outside any)
        self.kinds = defaultdict(set)       # (package, name) -> kinds
        self.forward = defaultdict(set)     # (package, name) -> folders that only forward-declare it
        self.declared_in_ns = defaultdict(set)  # ns path -> names declared there in headers
        self.where = defaultdict(list)      # (package, name) -> "file:line"
        self.files = defaultdict(set)       # (package, name) -> files declaring it

    def owner(self, pkg, name):
        """The one folder owning `name`, "" for a name outside every folder, None when unknown
        or ambiguous."""
        folders = self.owners.get((pkg.dir, name))
        if not folders:
            folders = self.forward.get((pkg.dir, name))
        if not folders or len(folders) != 1:
            return None
        f = next(iter(folders))
        return f if f is not None else ""


def collect_names(root, files, parsed_files, pkgs, report):
    names = Names()
    for rel in files:
        parsed = parsed_files[rel]
        is_header = rel.endswith((".hpp", ".h", ".ipp"))
        # Names of every namespace of the tree, for the look-up of unqualified names.
        if is_header:
            for scope in all_ns_scopes(parsed.root):
                for first, last in namespace_statements(parsed, scope):
                    d = declaration_of(parsed.toks, first, last)
                    if d and d[0] != "specialisation":
                        names.declared_in_ns[scope.ns_path()].add(d[1])
        for pkg in pkgs:
            folder = pkg.folder_of(rel)
            if not is_header and not (folder is None and rel.startswith(pkg.dir + "/")):
                continue
            if not rel.startswith(pkg.dir + "/"):
                continue
            for block in top_namespace_blocks(parsed, pkg.ns):
                for first, last in namespace_statements(parsed, block):
                    d = declaration_of(parsed.toks, first, last)
                    if not d:
                        continue
                    kind, name, forward = d
                    if kind in ("operator", "specialisation"):
                        continue
                    if not is_header and kind not in ("type", "enum", "alias"):
                        continue
                    key = (pkg.dir, name)
                    names.files[key].add(rel)
                    if forward:
                        names.forward[key].add(folder)
                    else:
                        names.owners[key].add(folder)
                        names.kinds[key].add(kind)
                        names.where[key].append(f"{rel}:{parsed.line_of(parsed.toks[first].start)}")
                    for e in unscoped_enumerators(parsed, first, last):
                        names.files[(pkg.dir, e)].add(rel)
                        names.owners[(pkg.dir, e)].add(folder)
                        names.kinds[(pkg.dir, e)].add("enumerator")
    # Names two folders declare.
    for (pkg, name), folders in sorted(names.owners.items(), key=lambda kv: (kv[0][0], kv[0][1])):
        if len(folders) > 1:
            kinds = names.kinds[(pkg, name)]
            shown = ", ".join(sorted(f or "(no folder)" for f in folders))
            where = "; ".join(names.where[(pkg, name)])
            if kinds <= {"function"}:
                report.warn(f"{pkg}: the function {name} is declared in several folders ({shown}); "
                            f"unqualified calls are left to argument-dependent look-up ({where})")
            else:
                report.error(f"{pkg}: the name {name} is declared in several folders ({shown}): {where}")
    for pkg in pkgs:
        for folder in pkg.folders:
            key = (pkg.dir, folder)
            kinds = names.kinds.get(key, set())
            if kinds - {"function", "variable", "namespace"}:
                report.error(f"{pkg.dir}: the folder name {folder} is also a type: "
                             + "; ".join(names.where[key]))
    return names


def all_ns_scopes(root):
    out = []

    def walk(s):
        for c in s.children:
            if c.kind == "ns" and c.ns_name:
                out.append(c)
            if c.kind in ("ns", "linkage"):
                walk(c)

    walk(root)
    return out


# ----------------------------------------------------------------------------------------------
# Look-up of the first name of a qualifier

class World:
    def __init__(self, namespaces, aliases):
        self.namespaces = namespaces   # set of paths
        self.aliases = aliases         # path of alias -> target path


def collect_namespaces(parsed_files, pkgs):
    namespaces = set()
    aliases = {}
    for rel, parsed in parsed_files.items():
        for scope in all_ns_scopes(parsed.root):
            p = scope.ns_path()
            for k in range(1, len(p) + 1):
                namespaces.add(p[:k])
        toks = parsed.toks
        for i, t in enumerate(toks):
            if t.text == "namespace" and i + 3 < len(toks) and toks[i + 2].text == "=":
                j = i + 3
                parts = []
                while j < len(toks) and toks[j].text != ";":
                    if toks[j].text != "::":
                        parts.append(toks[j].text)
                    j += 1
                scope_ns = parsed.scope_of[i].ns_path()
                aliases[scope_ns + (toks[i + 1].text,)] = tuple(parts)
    old = World(set(namespaces), dict(aliases))
    new_ns = set(namespaces)
    for pkg in pkgs:
        for f in pkg.folders:
            new_ns.add(pkg.ns + (f,))
    return old, World(new_ns, dict(aliases))


def resolve_first(q, cur_ns, world, directives):
    """The namespace the unqualified qualifier `q` names from `cur_ns`, or None."""
    for i in range(len(cur_ns), -1, -1):
        level = cur_ns[:i]
        cand = level + (q,)
        if cand in world.aliases:
            return resolve_alias(world, cand)
        if cand in world.namespaces:
            return cand
        for d_ns, target in directives:
            if common_prefix(d_ns, target) == level:
                cand = target + (q,)
                if cand in world.aliases:
                    return resolve_alias(world, cand)
                if cand in world.namespaces:
                    return cand
    return None


def resolve_alias(world, cand):
    seen = 0
    while cand in world.aliases and seen < 10:
        cand = world.aliases[cand]
        seen += 1
    return cand


def common_prefix(a, b):
    k = 0
    while k < len(a) and k < len(b) and a[k] == b[k]:
        k += 1
    return a[:k]


# ----------------------------------------------------------------------------------------------
# Rewriting one file

GTEST_MACROS = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_SUITE", "INSTANTIATE_TEST_SUITE_P",
                "TYPED_TEST_P", "REGISTER_TYPED_TEST_SUITE_P", "INSTANTIATE_TYPED_TEST_SUITE_P"}


class FileRewrite:
    def __init__(self, rel, parsed, pkgs, names, old_world, new_world, report, includes):
        self.includes = includes
        self.rel = rel
        self.p = parsed
        self.pkgs = pkgs
        self.names = names
        self.old_world = old_world
        self.new_world = new_world
        self.report = report
        self.edits = []          # (start, end, text)
        self.renamed = {}        # id(scope) -> new ns path of a block
        self.skip_tokens = set()
        self.unqualified_uses = []   # (edit, qualifier, name, token)
        self.home = {pkg.dir: pkg.folder_of(rel) for pkg in pkgs}

    def where(self, i):
        return f"{self.rel}:{self.p.line_of(self.p.toks[i].start)}"

    # -- blocks

    def rewrite_blocks(self):
        for pkg in self.pkgs:
            home = self.home[pkg.dir]
            in_pkg = self.rel.startswith(pkg.dir + "/")
            own = pkg.ns + (home,) if home else pkg.ns
            for block in top_namespace_blocks(self.p, pkg.ns):
                self.rewrite_block(pkg, block, own if in_pkg else pkg.ns)

    def rewrite_block(self, pkg, block, own):
        toks = self.p.toks
        stmts = namespace_statements(self.p, block)
        targets = []
        for first, last in stmts:
            target = own
            d = declaration_of(toks, first, last)
            if d and d[2]:  # a forward declaration
                owner = self.names.owner(pkg, d[1])
                if owner:
                    target = pkg.ns + (owner,)
            elif d and d[0] == "specialisation":
                owner = self.names.owner(pkg, d[1])
                if owner and pkg.ns + (owner,) != own:
                    self.report.error(f"{self.where(first)}: a specialisation of {d[1]} of {owner}/ would "
                                      f"move to {'::'.join(own)}")
            elif d and own != pkg.ns and d[0] in ("function", "variable"):
                owner = self.names.owner(pkg, d[1])
                home = own[-1]
                if owner and owner != home and (pkg.dir, d[1]) not in self.local_owned(pkg, home):
                    self.report.error(f"{self.where(first)}: {d[1]} of {owner}/ is defined in a file of "
                                      f"{home}/")
            targets.append(target)
        distinct = sorted(set(targets))
        if not stmts or len(distinct) == 1:
            target = distinct[0] if distinct else own
            self.rename_block(block, target)
            return
        self.rename_block(block, own)
        hoisted = defaultdict(list)
        for (first, last), target in zip(stmts, targets):
            if target != own:
                hoisted[target].append((first, last))
        text = ""
        for target in sorted(hoisted):
            body = []
            for first, last in hoisted[target]:
                start, end = self.removal_span(toks[first].start, toks[last].end)
                body.append(self.p.src[toks[first].start:toks[last].end])
                self.edits.append((start, end, ""))
                self.skip_tokens.update(range(first, last + 1))
            name = "::".join(target)
            text += f"namespace {name} {{\n" + "\n".join(body) + f"\n}}  // namespace {name}\n\n"
        k = block.header_start
        while toks[k].kind == "pp":
            k += 1
        head = self.line_span(toks[k].start, toks[k].start)[0]
        self.edits.append((head, head, text))

    def local_owned(self, pkg, home):
        return {(pkg.dir, n) for (d, n), fs in self.names.owners.items() if d == pkg.dir and home in fs}

    def line_span(self, start, end):
        src = self.p.src
        s = src.rfind("\n", 0, start) + 1
        if src[s:start].strip():
            s = start
        e = src.find("\n", end)
        e = len(src) if e < 0 else e
        if src[end:e].strip():
            return s, end
        return s, min(e + 1, len(src))

    def removal_span(self, start, end):
        """The lines of a statement to remove, with one of the blank lines around it."""
        s, e = self.line_span(start, end)
        src = self.p.src
        if s > 0 and src[s - 1] == "\n" and e < len(src) and src[e] == "\n":
            before = src.rfind("\n", 0, s - 1) + 1
            if not src[before:s - 1].strip() or src[before:s - 1].rstrip().endswith("{"):
                e += 1
        return s, e

    def rename_block(self, block, target):
        toks = self.p.toks
        self.renamed[id(block)] = target
        if target == block.ns_path():
            return
        h = block.header_start
        k = h
        while toks[k].text != "namespace":
            k += 1
        start = toks[k + 1].start
        end = toks[block.start - 1].end
        self.edits.append((start, end, "::".join(target)))
        close = toks[block.end]
        line_end = self.p.src.find("\n", close.end)
        line_end = len(self.p.src) if line_end < 0 else line_end
        rest = self.p.src[close.end:line_end]
        m = re.match(r"(\s*//\s*namespace\s+)([A-Za-z_:]+)", rest)
        if m:
            a = close.end + m.start(2)
            self.edits.append((a, a + len(m.group(2)), "::".join(target)))

    # -- namespaces after the rewrite

    def new_ns_of(self, i):
        scope = self.p.scope_of[i]
        chain = []
        s = scope
        while s is not None:
            chain.append(s)
            s = s.parent
        path = []
        for s in reversed(chain):
            if s.kind == "ns":
                if id(s) in self.renamed:
                    path = list(self.renamed[id(s)])
                else:
                    path += list(s.ns_name)
        return tuple(path)

    def directives_at(self, i):
        """Using-directives in force at token i, as (namespace of the directive, target)."""
        if not hasattr(self, "_directive_tokens"):
            toks = self.p.toks
            self._directive_tokens = [k for k, t in enumerate(toks) if t.text == "using" and k + 1 < len(toks)
                                      and toks[k + 1].text == "namespace"]
        out = []
        toks = self.p.toks
        for k in self._directive_tokens:
            if k >= i:
                break
            if True:
                scope = self.p.scope_of[k]
                s = self.p.scope_of[i]
                inside = False
                while s is not None:
                    if s is scope:
                        inside = True
                        break
                    s = s.parent
                if not inside:
                    continue
                parts = []
                j = k + 2
                rooted = False
                if toks[j].text == "::":
                    rooted = True
                    j += 1
                while j < len(toks) and toks[j].text != ";":
                    if toks[j].text != "::":
                        parts.append(toks[j].text)
                    j += 1
                ns = scope.ns_path()
                if rooted:
                    target = tuple(parts)
                else:
                    first = resolve_first(parts[0], ns, self.old_world, out) if parts else None
                    target = (first + tuple(parts[1:])) if first else tuple(parts)
                out.append((ns, target))
        return out

    # -- uses

    def qualifier_chain(self, i):
        """The qualifier written before token i: (names, rooted), or None for a member access."""
        toks = self.p.toks
        names = []
        k = i
        rooted = False
        while k >= 1 and toks[k - 1].text == "::":
            if k >= 2 and toks[k - 2].kind == "id":
                names.insert(0, toks[k - 2].text)
                k -= 2
            elif k >= 2 and toks[k - 2].text == ">":
                return ("complex", k - 2)
            else:
                rooted = True
                k -= 1
                break
        if k >= 1 and (toks[k - 1].text == "." or toks[k - 1].text == "->" and not self.trailing_return(k - 1)):
            return ("member", k)
        return ("chain", names, rooted, k)

    def trailing_return(self, k):
        """True when the "->" at k starts a trailing return type rather than a member access."""
        toks = self.p.toks
        prev = toks[k - 1] if k >= 1 else None
        while prev is not None and prev.text in ("mutable", "const", "noexcept", "override", "final", "&", "&&",
                                                 "constexpr"):
            k -= 1
            prev = toks[k - 1] if k >= 1 else None
        if prev is None or prev.text != ")":
            return False
        if not hasattr(self, "_opening"):
            self._opening = {close: open_ for open_, close in self.p.match.items()}
        o = self._opening.get(k - 1)
        if o is None or o == 0:
            return False
        before = toks[o - 1]
        if before.text == "noexcept":
            return self.trailing_return_after(o - 1)
        if before.text == "]":
            return True
        return before.kind == "id" and o >= 2 and toks[o - 2].text == "auto"

    def trailing_return_after(self, k):
        toks = self.p.toks
        return k >= 1 and toks[k - 1].text in (")", "]", "mutable", "const") and (
            toks[k - 1].text != ")" or self.trailing_return(k))

    def rewrite_uses(self):
        toks = self.p.toks
        shadows = self.find_shadows()
        using_decls = self.find_using_declarations()
        for i, t in enumerate(toks):
            if t.kind != "id" or i in self.skip_tokens:
                continue
            for pkg in self.pkgs:
                key = (pkg.dir, t.text)
                if key not in self.names.owners and key not in self.names.forward:
                    continue
                self.rewrite_use(pkg, i, shadows, using_decls)

    def rewrite_use(self, pkg, i, shadows, using_decls):
        toks = self.p.toks
        t = toks[i]
        if self.in_gtest_name(i):
            return
        chain = self.qualifier_chain(i)
        if chain[0] != "chain":
            return
        _, quals, rooted, head = chain
        old_ns = self.p.scope_of[i].ns_path()
        new_ns = self.new_ns_of(i)
        directives = None
        owner = self.names.owner(pkg, t.text)
        if quals or rooted:
            directives = self.directives_at(i)
            if rooted:
                target = tuple(quals)
            else:
                first = resolve_first(quals[0], old_ns, self.old_world, directives)
                if first is None:
                    return
                target = first + tuple(quals[1:])
            target = resolve_alias(self.old_world, target)
            if target != pkg.ns:
                return
            if owner is None:
                self.report.error(f"{self.where(i)}: {'::'.join(quals)}::{t.text} names no single folder's "
                                  f"name ({self.owner_text(pkg, t.text)})")
                return
            if owner:
                self.edits.append((t.start, t.start, owner + "::"))
            return
        # Unqualified.
        if any(a <= i <= b and name == t.text for name, a, b in shadows):
            return
        if t.text in using_decls.get(pkg.dir, set()):
            return
        if not self.reaches_package(pkg, i, old_ns):
            return
        if not (self.names.files.get((pkg.dir, t.text), set()) & self.includes.of(self.rel)):
            return  # the file sees no declaration of the package's name: it is another entity
        if owner is None:
            kinds = self.names.kinds.get((pkg.dir, t.text), set())
            if kinds <= {"function"}:
                return  # an overload set over folders: argument-dependent look-up finds each
            self.report.error(f"{self.where(i)}: {t.text} names no single folder's name "
                              f"({self.owner_text(pkg, t.text)})")
            return
        if not owner:
            return
        target = pkg.ns + (owner,)
        if new_ns[:len(target)] == target:
            return
        if self.declared_between(t.text, old_ns, pkg.ns):
            return
        qualifier = self.shortest_qualifier(target, new_ns, i)
        edit = (t.start, t.start, qualifier + "::")
        self.edits.append(edit)
        self.unqualified_uses.append((edit, qualifier, t.text, i))

    def owner_text(self, pkg, name):
        fs = self.names.owners.get((pkg.dir, name)) or self.names.forward.get((pkg.dir, name)) or set()
        return ", ".join(sorted(f or "(no folder)" for f in fs)) or "unknown"

    def declared_between(self, name, old_ns, pkg_ns):
        """True when `name` is declared in a namespace nearer than the package's."""
        for k in range(len(old_ns), len(pkg_ns), -1):
            if name in self.names.declared_in_ns.get(old_ns[:k], set()):
                return True
        return False

    def reaches_package(self, pkg, i, old_ns):
        if old_ns[:len(pkg.ns)] == pkg.ns:
            return True
        return any(target == pkg.ns for _, target in self.directives_at(i))

    def shortest_qualifier(self, target, new_ns, i):
        directives = self.directives_at(i)
        for k in range(len(target) - 1, -1, -1):
            first = target[k]
            if resolve_first(first, new_ns, self.new_world, directives) == target[:k + 1]:
                return "::".join(target[k:])
        return "::" + "::".join(target)

    def in_gtest_name(self, i):
        toks = self.p.toks
        if i >= 2 and toks[i - 1].text == "(" and toks[i - 2].text in GTEST_MACROS:
            return True
        if i >= 4 and toks[i - 1].text == "," and toks[i - 3].text == "(" and toks[i - 4].text in GTEST_MACROS:
            return True
        return False

    def find_using_declarations(self):
        out = defaultdict(set)
        toks = self.p.toks
        for k, t in enumerate(toks):
            if t.text != "using" or k + 1 >= len(toks) or toks[k + 1].text == "namespace":
                continue
            j = k + 1
            parts = []
            while j < len(toks) and toks[j].text not in (";", "="):
                if toks[j].text != "::":
                    parts.append(toks[j].text)
                j += 1
            if j < len(toks) and toks[j].text == ";" and len(parts) >= 2:
                for pkg in self.pkgs:
                    if tuple(parts[-3:-1]) == pkg.ns[-2:] or tuple(parts[-2:-1]) == pkg.ns[-1:]:
                        out[pkg.dir].add(parts[-1])
        return out

    def find_shadows(self):
        """Local variables, parameters and members named like a package name: (name, from, to)."""
        toks = self.p.toks
        out = []
        candidates = set()
        for pkg in self.pkgs:
            for (d, n) in self.names.owners:
                if d == pkg.dir:
                    candidates.add(n)
        for i, t in enumerate(toks):
            if t.kind != "id" or t.text not in candidates or i == 0 or i + 1 >= len(toks):
                continue
            prev = toks[i - 1]
            if not self.declares(i):
                continue
            scope = self.p.scope_of[i]
            if scope.kind in ("ns", "file", "linkage"):
                if self.p.paren_depth[i] == 0:
                    if prev.text == "::" or self.declares_own(t.text, self.new_ns_of(i)):
                        continue  # the declaration of the package's name itself
                    # A name of this file's own that hides the package's for the rest of it.
                    named = scope
                    while named.kind != "file" and not (named.kind == "ns" and named.ns_name):
                        named = named.parent
                    out.append((t.text, i, named.end))
                    continue
                region = self.parameter_region(i)
            elif scope.kind == "class":
                if self.p.paren_depth[i] > 0:
                    region = self.parameter_region(i)
                else:
                    region = (scope.start, scope.end)
            else:
                region = self.parameter_region(i) if self.p.paren_depth[i] > 0 else (i, scope.end)
            out.append((t.text, region[0], region[1]))
        return out

    def declares_own(self, name, new_ns):
        for pkg in self.pkgs:
            owner = self.names.owner(pkg, name)
            if owner is None and (pkg.dir, name) in self.names.owners:
                return True  # a function several folders overload
            if owner is not None and (pkg.ns + (owner,) if owner else pkg.ns) == new_ns:
                return True
        return False

    def parameter_region(self, i):
        """From a parameter (or a for/if declaration) to the end of the body that follows."""
        toks = self.p.toks
        depth = self.p.paren_depth[i]
        j = i
        d = depth
        while j < len(toks):
            x = toks[j].text
            if x in ("(", "["):
                d += 1
            elif x in (")", "]"):
                d -= 1
                if d < depth:
                    break
            j += 1
        # j is the ")" closing the list; find the body.
        k = j + 1
        while k < len(toks):
            x = toks[k].text
            if x == ";":
                return (i, k)
            if x == ":" :
                k += 1
                while k < len(toks) and toks[k].text != "{":
                    if toks[k].text in ("(",):
                        k = self.p.match.get(k, k) + 1
                        continue
                    if toks[k].text == "{":
                        break
                    k += 1
                    if k < len(toks) and toks[k].text == "{" and toks[k - 1].kind == "id":
                        k = self.p.match.get(k, k) + 1
                continue
            if x == "{":
                return (i, self.p.match.get(k, len(toks)))
            if x in ("(", "["):
                k = self.p.match.get(k, k) + 1
                continue
            k += 1
        return (i, len(toks))

    # -- using-declarations where a source uses many names of one folder

    def prefer_using_declarations(self):
        if not self.rel.endswith(".cpp"):
            return
        groups = defaultdict(list)
        for use in self.unqualified_uses:
            edit, qualifier, name, i = use
            block = self.top_block_of(i)
            if block is not None:
                groups[(id(block), qualifier)].append((use, block))
        declared_here = {t.text for k, t in enumerate(self.p.toks) if t.kind == "id" and self.declares(k)}
        for (_, qualifier), uses in sorted(groups.items(), key=lambda kv: kv[0][1]):
            block = uses[0][1]
            block_ns = self.renamed.get(id(block), block.ns_path())
            taken = [(u, b) for u, b in uses if u[2] not in declared_here
                     and self.new_ns_of(u[3]) == block_ns]
            distinct = sorted({u[2] for u, _ in taken})
            if len(distinct) < USING_THRESHOLD:
                continue
            for (edit, _, _, _), _ in taken:
                self.edits.remove(edit)
            opening = self.p.src.find("\n", self.p.toks[block.start].end) + 1
            text = "".join(f"using {qualifier}::{name};\n" for name in distinct)
            if self.p.src[opening:opening + 1] == "\n":
                self.edits.append((opening + 1, opening + 1, text + "\n"))
            else:
                self.edits.append((opening, opening, "\n" + text + "\n"))

    def top_block_of(self, i):
        s = self.p.scope_of[i]
        found = None
        while s is not None:
            if s.kind == "ns" and s.ns_name and s.parent is not None and s.parent.kind == "file":
                found = s
            s = s.parent
        return found

    def declares(self, k):
        """True when the token at k is the name in a declaration (of a variable, member, function)."""
        toks = self.p.toks
        if k == 0 or k + 1 >= len(toks):
            return False
        prev, nxt = toks[k - 1], toks[k + 1]
        if (prev.kind == "id" and prev.text not in EXPR_KEYWORDS) or prev.text in (">", "auto"):
            return nxt.text in (";", "=", ",", ")", "{", "[", ":", "(")
        if prev.text in ("*", "&"):
            # "T& name(" declares only in a class; in code "a && f(" and "a * f(" are calls.
            return nxt.text in (";", "=", ",", ")", "{", "[", ":") or (
                nxt.text == "(" and self.p.scope_of[k].kind == "class")
        return False

    # -- qualifiers that a new namespace would capture

    def keep_qualifiers(self):
        toks = self.p.toks
        folder_names = {f for pkg in self.pkgs for f in pkg.folders}
        for i, t in enumerate(toks):
            if t.kind != "id" or t.text not in folder_names or i in self.skip_tokens:
                continue
            if i + 1 >= len(toks) or toks[i + 1].text != "::":
                continue
            if i >= 1 and toks[i - 1].text in ("::", ".", "->", "namespace"):
                continue
            if self.p.scope_of[i] is not None and i >= 1 and toks[i - 1].text == "using" and False:
                continue
            old_ns = self.p.scope_of[i].ns_path()
            new_ns = self.new_ns_of(i)
            directives = self.directives_at(i)
            before = resolve_first(t.text, old_ns, self.old_world, directives)
            after = resolve_first(t.text, new_ns, self.new_world, directives)
            if before == after:
                continue
            if before is None:
                self.report.warn(f"{self.where(i)}: {t.text}:: names something that is not a namespace "
                                 f"here and would name {'::'.join(after)} after the rewrite")
                continue
            q = self.shortest_qualifier(before, new_ns, i)
            self.edits.append((t.start, t.end, q))

    def align_continuations(self):
        """Keeps lines aligned under an opening parenthesis when text was inserted before it."""
        src = self.p.src
        toks = self.p.toks
        line_starts = [0] + [i + 1 for i, c in enumerate(src) if c == "\n"]

        def line_index(pos):
            lo, hi = 0, len(line_starts) - 1
            while lo < hi:
                mid = (lo + hi + 1) // 2
                if line_starts[mid] <= pos:
                    lo = mid
                else:
                    hi = mid - 1
            return lo

        growth = defaultdict(list)   # line -> [(position, added characters)]
        for start, end, text in self.edits:
            if "\n" in text or "\n" in src[start:end]:
                continue
            growth[line_index(start)].append((start, len(text) - (end - start)))
        if not growth:
            return
        indent_shift = {}

        def shift_at(pos):
            line = line_index(pos)
            return indent_shift.get(line, 0) + sum(n for p, n in growth.get(line, []) if p < pos)

        open_parens = []
        first_tok_of_line = {}
        for i, t in enumerate(toks):
            line = line_index(t.start)
            if line not in first_tok_of_line and t.kind != "pp":
                first_tok_of_line[line] = i
                if open_parens:
                    paren = open_parens[-1]
                    col = toks[paren].start - line_starts[line_index(toks[paren].start)]
                    indent = t.start - line_starts[line]
                    if indent == col + 1 and line_index(toks[paren].start) != line:
                        shift = shift_at(toks[paren].start)
                        if shift > 0:
                            indent_shift[line] = shift
                            self.edits.append((line_starts[line], line_starts[line], " " * shift))
            if t.text in ("(", "{", "[") and t.kind == "p":
                open_parens.append(i)
            elif t.text in (")", "}", "]") and t.kind == "p" and open_parens:
                open_parens.pop()

    def apply(self):
        if not self.edits:
            return self.p.src
        src = self.p.src
        out = []
        pos = 0
        for start, end, text in sorted(self.edits, key=lambda e: (e[0], e[1])):
            if start < pos:
                if start == end:
                    out.append(text)
                    continue
                raise RuntimeError(f"{self.rel}: overlapping edits at {start}")
            out.append(src[pos:start])
            out.append(text)
            pos = end
        out.append(src[pos:])
        return "".join(out)


# ----------------------------------------------------------------------------------------------
# Checks of argument-dependent look-up

def check_adl(parsed_files, pkgs, names, report):
    """Operators and JSON conversions must stay in the namespace of the type they take."""
    for rel, parsed in parsed_files.items():
        if not rel.endswith(".hpp"):
            continue
        for pkg in pkgs:
            folder = pkg.folder_of(rel)
            if not rel.startswith(pkg.dir + "/"):
                continue
            for block in top_namespace_blocks(parsed, pkg.ns):
                for first, last in namespace_statements(parsed, block):
                    d = declaration_of(parsed.toks, first, last)
                    if not d:
                        continue
                    is_adl = d[0] == "operator" or d[1] in ("to_json", "from_json", "swap", "hash_value")
                    if not is_adl:
                        continue
                    used = {t.text for t in parsed.toks[first:last + 1] if t.kind == "id"}
                    owners = {names.owner(pkg, u) for u in used if (pkg.dir, u) in names.owners}
                    owners.discard(None)
                    owners.discard("")
                    if owners and folder not in owners:
                        report.error(f"{rel}:{parsed.line_of(parsed.toks[first].start)}: {d[1]} takes a "
                                     f"type of {', '.join(sorted(owners))}/ but would be declared in "
                                     f"{folder or '(no folder)'}/")


# ----------------------------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--root", default=".")
    ap.add_argument("--dry-run", action="store_true", help="report only, change no file")
    ap.add_argument("--force", action="store_true", help="write the files even when names collide")
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    pkgs = packages(root)
    report = Report()
    files = source_files(root)
    parsed_files = {}
    for rel in files:
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            parsed_files[rel] = Parsed(f.read())
    names = collect_names(root, files, parsed_files, pkgs, report)
    old_world, new_world = collect_namespaces(parsed_files, pkgs)
    check_adl(parsed_files, pkgs, names, report)
    includes = Includes(root, files, parsed_files)

    changed = {}
    for rel in files:
        parsed = parsed_files[rel]
        fr = FileRewrite(rel, parsed, pkgs, names, old_world, new_world, report, includes)
        fr.rewrite_blocks()
        fr.rewrite_uses()
        fr.keep_qualifiers()
        fr.prefer_using_declarations()
        fr.align_continuations()
        text = fr.apply()
        if text != parsed.src:
            changed[rel] = text

    for title, items in (("error", report.errors), ("warning", report.warnings), ("note", report.notes)):
        for msg in items:
            print(f"{title}: {msg}")
    print(f"{len(changed)} files to change, {len(report.errors)} errors, {len(report.warnings)} warnings")
    if args.dry_run:
        return 1 if report.errors else 0
    if report.errors and not args.force:
        print("nothing written: fix the errors above, or pass --force")
        return 1
    for rel, text in changed.items():
        with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
            f.write(text)
    return 1 if report.errors else 0


if __name__ == "__main__":
    sys.exit(main())
