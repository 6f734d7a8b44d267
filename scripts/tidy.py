#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""clang-tidy over our files of a compile database, in parallel, each file's
clean result kept in a cache keyed by everything the result depends on.

Usage: scripts/tidy.py BUILD-DIR SOURCE-ROOT JOBS LOG "FOLDER..."

Our files: the database entries under SOURCE-ROOT's FOLDERs (scripts/style.sh
names them; not what moc generates in the build tree);
findings in our headers count too. A file is checked unless the cache holds
a clean result for its key: the clang-tidy version, .clang-tidy, the
compile command and the file's preprocessed text (every header it reads, so
a changed header checks every file that includes it again). Only clean
results are kept, so a file with findings is checked at every run. On a
fresh machine (CI's clean clone) the cache is empty and every file is
checked. ZCOM_TIDY_CACHE=off checks every file whatever the cache holds.
The cache is $XDG_CACHE_HOME/zcom/clang-tidy (default ~/.cache).
Prints one summary line; exits 1 on any finding (all of them in LOG).
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

def main():
    build, root, jobs, log = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    folders = sys.argv[5].split()
    root = os.path.realpath(root)
    ours = "^" + re.escape(root) + "/(" + "|".join(folders) + ")/"
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = [e for e in json.load(f) if re.match(ours, e["file"])]
    cache_root = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    cache = os.path.join(cache_root, "zcom", "clang-tidy")
    use_cache = os.environ.get("ZCOM_TIDY_CACHE", "on") != "off"
    os.makedirs(cache, exist_ok=True)
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, text=True,
                             check=True).stdout
    with open(os.path.join(root, ".clang-tidy"), "rb") as f:
        config = f.read()

    def key_of(e):
        args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
        # The same command, preprocessing only, to standard output.
        pre = []
        skip = False
        for a in args:
            if skip:
                skip = False
                continue
            if a == "-o":
                skip = True
                continue
            if a in ("-c",) or a.startswith("-MD") or a in ("-MF", "-MT", "-MQ"):
                skip = a in ("-MF", "-MT", "-MQ")
                continue
            pre.append(a)
        r = subprocess.run(pre + ["-E", "-o", "-"], cwd=e["directory"], capture_output=True)
        h = hashlib.sha256()
        for part in (version.encode(), config, ours.encode(), "\0".join(args).encode(),
                     e["file"].encode(), r.stdout if r.returncode == 0 else os.urandom(16)):
            h.update(part)
            h.update(b"\0")
        return h.hexdigest()

    def check(e):
        key = key_of(e)
        marker = os.path.join(cache, key)
        if use_cache and os.path.exists(marker):
            return e["file"], None
        r = subprocess.run(["clang-tidy", "--quiet", "-p", build, "-header-filter", ours,
                            e["file"]], capture_output=True, text=True)
        out = r.stdout + r.stderr
        clean = r.returncode == 0 and not re.search(r"warning:|error:", out)
        if clean:
            fd, tmp = tempfile.mkstemp(dir=cache)
            os.close(fd)
            os.replace(tmp, marker)
        return e["file"], (clean, out)

    checked = 0
    kept = 0
    bad = []
    with open(log, "w", encoding="utf-8") as out, \
            concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for name, result in pool.map(check, entries):
            if result is None:
                kept += 1
                out.write(f"{name}: clean at an earlier check of the same input\n")
                continue
            checked += 1
            clean, text = result
            out.write(f"{name}: {'clean' if clean else 'FINDINGS'}\n{text}")
            if not clean:
                bad.append(name)
    print(f"clang-tidy: {checked} files checked, {kept} unchanged since a clean check"
          f" (cache {cache}), {len(bad)} with findings")
    for name in bad:
        print(f"clang-tidy: findings in {name}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
