#!/usr/bin/env python3
"""Shows that the app's layers only point down.

Compiles a one-line file with the flags of a real file of each layer (taken from the build's
compile_commands.json): including a header of a higher layer must fail to compile, and the
same include from a layer above it must succeed, so that the failure is the layer rule and not
a broken header.
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

build = sys.argv[1]
source = os.path.realpath(sys.argv[2])

# (layer folder whose flags are used, header included, must compile)
CASES = [
    ("engine/", "app/utils/failures.h", False),
    ("app/utils/", "app/services/business/accommodation_exception.h", False),
    ("app/config/", "app/services/data/theme_service.h", False),
    ("app/storage/", "app/services/security/encryption_vault.h", False),
    ("app/services/", "app/providers/connect_unread.h", False),
    ("app/services/", "app/widgets/app_scaffold.h", False),
    ("app/providers/", "app/widgets/connect_unread_icon.h", False),
    ("app/services/", "app/utils/failures.h", True),
    ("app/services/", "engine/clock.h", True),
    ("app/providers/", "app/services/communication/social_api.h", True),
    ("app/widgets/", "app/providers/connect_unread.h", True),
    ("app/widgets/", "app/services/business/accommodation_exception.h", True),
    ("app/screens/", "app/root/nestova_app.h", False),
    ("app/root/", "app/screens/auth/login_page.h", True),
]

with open(os.path.join(build, "compile_commands.json")) as f:
    commands = json.load(f)


def sources_of(entry):
    """The source files an entry compiles: the file itself, or those a unity batch includes."""
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if path.endswith(".cpp"):
        return [path]
    if "/Unity/unity_" in path:
        with open(path) as f:
            return [os.path.realpath(line.split('"')[1]) for line in f
                    if line.startswith("#include \"")]
    return []


def command_of(folder):
    prefix = os.path.join(source, folder)
    for entry in commands:
        if any(p.startswith(prefix) and p.endswith(".cpp") for p in sources_of(entry)):
            return entry
    raise SystemExit(f"no compiled file under {folder}")


def probe(case, tmp):
    folder, header, should_compile = case
    entry = command_of(folder)
    path = os.path.join(tmp, f"probe{CASES.index(case)}.cpp")
    with open(path, "w") as f:
        f.write(f'#include "{header}"\n')
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    # Drop the launcher, the output and the input; keep every flag, then check syntax only.
    if os.path.basename(args[0]) == "ccache":
        args = args[1:]
    kept = []
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ", "-c"):
            skip = a != "-c"
            continue
        if a in ("-MD", "-MMD") or a == entry["file"] or a.endswith((".cpp", ".cxx")):
            continue
        kept.append(a)
    result = subprocess.run([args[0], *kept, "-fsyntax-only", path], cwd=entry["directory"],
                            capture_output=True, text=True)
    return case, result


failures = []
with tempfile.TemporaryDirectory() as tmp, ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
    for (folder, header, should_compile), result in pool.map(lambda c: probe(c, tmp), CASES):
        compiled = result.returncode == 0
        verdict = "compiles" if compiled else "refused"
        print(f"{folder:16} includes {header:52} {verdict}")
        # A refusal counts only when the header was not found: any other error is a broken probe.
        not_found = "No such file or directory" in result.stderr
        if compiled != should_compile or (not compiled and not not_found):
            failures.append((folder, header, result.stderr.strip().splitlines()[:3]))

for folder, header, err in failures:
    print(f"WRONG: {folder} including {header}: {' | '.join(err) or 'compiled'}")
sys.exit(1 if failures else 0)
