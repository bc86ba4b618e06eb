#!/usr/bin/env python3
"""Checks that the program's #include lines point down its layers.

  check_layers.py [ROOT]

Reads every .h and .cpp under ROOT's program folders (ROOT defaults to the repository) and
prints one line for each quoted #include that its layer may not make, and one for each chain
of headers that leads back to where it started. Exits 1 when it printed any. The layers and
what each may include are drawn in docs/architecture.md; LAYERS below is the same table.
"""

import fnmatch
import os
import re
import sys

# (layer, the files it holds, the layers its files may include). A file belongs to the first
# layer whose pattern it matches, so the loader is taken out of scene/ before the rest of it.
LAYERS = [
    ("core", ["core/*"], {"core"}),
    ("image", ["image/*"], {"core", "image"}),
    ("loader", ["scene/loader.*"], {"core", "scene", "objects", "loader"}),
    ("scene", ["scene/*"], {"core", "scene"}),
    ("objects", ["objects/*"], {"core", "scene", "objects"}),
    ("hierarchy", ["hierarchy/*"], {"core", "scene", "objects", "hierarchy"}),
    ("render", ["render/*"], {"core", "scene", "objects", "hierarchy", "render"}),
    ("platform", ["platform/*"], {"core", "platform"}),
    ("app", ["app/*"],
     {"core", "image", "scene", "objects", "loader", "hierarchy", "render", "platform", "app"}),
]

PROGRAM_FOLDERS = ["core", "image", "scene", "objects", "hierarchy", "render", "platform", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    for name, patterns, _ in LAYERS:
        if any(fnmatch.fnmatch(path, pattern) for pattern in patterns):
            return name
    return None


def may_include(layer):
    for name, _, allowed in LAYERS:
        if name == layer:
            return allowed
    return set()


def program_files(root):
    found = []
    for folder in PROGRAM_FOLDERS:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in names:
                if name.endswith((".h", ".cpp")):
                    found.append(os.path.relpath(os.path.join(directory, name), root))
    return sorted(path.replace(os.sep, "/") for path in found)


def includes_of(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1)


def header_cycles(graph):
    """Each chain of headers that includes its own start, once per set of headers."""
    cycles = []
    seen_sets = set()
    state = {}  # path -> 1 while on the walk's path, 2 once finished

    def walk(path, trail):
        state[path] = 1
        trail.append(path)
        for target in graph.get(path, ()):
            if state.get(target) == 1:
                cycle = trail[trail.index(target):] + [target]
                key = frozenset(cycle)
                if key not in seen_sets:
                    seen_sets.add(key)
                    cycles.append(cycle)
            elif target not in state:
                walk(target, trail)
        trail.pop()
        state[path] = 2

    for path in sorted(graph):
        if path not in state:
            walk(path, [])
    return cycles


def check(root):
    problems = []
    files = program_files(root)
    known = set(files)
    graph = {}
    for path in files:
        layer = layer_of(path)
        allowed = may_include(layer)
        for number, target in includes_of(root, path):
            target_layer = layer_of(target)
            if target_layer is None or target not in known:
                problems.append(f"{path}:{number}: includes {target}, which is no program header")
                continue
            graph.setdefault(path, []).append(target)
            if target_layer not in allowed:
                problems.append(
                    f"{path}:{number}: {layer} may not include {target} ({target_layer})")
    for cycle in header_cycles(graph):
        problems.append("headers include each other: " + " -> ".join(cycle))
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    problems = check(os.path.abspath(root))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problem(s) with the layers drawn in docs/architecture.md")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
