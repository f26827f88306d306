#!/usr/bin/env python3
"""Each folder of src/ may include the headers of the folders it lists in src/CMakeLists.txt, and
those must stand earlier in the table. Prints every include that breaks the rule and fails."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
table = (root / "src" / "CMakeLists.txt").read_text()
folders = {}
order = []
for m in re.finditer(r"^veldrin_folder\((\w+)([^)]*)\)", table, re.M):
    name, rest = m.group(1), m.group(2).split()
    deps, key = [], None
    for word in rest:
        if word in ("DEPS", "LIBS", "PRIVATE_LIBS"):
            key = word
        elif key == "DEPS":
            deps.append(word)
    folders[name] = set(deps)
    order.append(name)

problems = []
for name, deps in folders.items():
    for dep in deps:
        if dep not in folders or order.index(dep) >= order.index(name):
            problems.append(f"src/CMakeLists.txt: {name} lists {dep}, which is not an earlier folder")
for path in sorted((root / "src").rglob("*")):
    if path.suffix not in (".h", ".cpp", ".in") or not path.is_file():
        continue
    folder = path.relative_to(root / "src").parts[0]
    if folder not in folders:
        problems.append(f"{path.relative_to(root)}: src/{folder} is not in the folder table")
        continue
    for number, line in enumerate(path.read_text().splitlines(), 1):
        m = re.match(r'\s*#\s*include\s+"([a-z_]+)/', line)
        if not m:
            continue
        used = m.group(1)
        if used != folder and used not in folders[folder]:
            problems.append(f"{path.relative_to(root)}:{number}: includes {used}/, "
                            f"which src/{folder} does not list")
for p in problems:
    print(p)
if problems:
    sys.exit(1)
print(f"{len(folders)} folders include only the folders they list")
