#!/usr/bin/env python3
"""The whole update of a large game through the real updater, against the same changes
made by hand with standard tools, in the same run.

The game: 2 GiB of data in 5 archives (common, expansion, and the enUS locale, speech and
expansion-locale archives), of which 2,000 files are patched, a third each by copy blocks,
plain BSDIFF40 blocks and packed BSDIFF40 blocks; the patch is signed as a real one is.

  updater   the updater, unattended, from its start to its exit: the patch's signature,
            the install script generated from the game and the patch, the install into
            the game's patch archives, the commit with its syncs
  by hand   bspatch of each file from its standard patch (the copies taken as they are),
            then the results copied into place with cp and synced

Figures: both times, their ratio (goal: the updater within 1.3 times the hand-made
changes) and the updater's peak resident size (goal: under 128 MiB).

Usage: update_bench.py BUILD_DIR [--work DIR] [--jobs N]
BUILD_DIR is a Release build with the Installer and vrktool targets built.
"""
import argparse
import concurrent.futures
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import importlib.util

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.abspath(os.path.join(HERE, "..", ".."))
spec = importlib.util.spec_from_file_location("make_demo", os.path.join(SOURCE_DIR, "Tools", "make-demo.py"))
make_demo = importlib.util.module_from_spec(spec)
spec.loader.exec_module(make_demo)

MIB = 1024 * 1024
GAME_BYTES = 2048 * MIB
ARCHIVES = [  # path in the game, locale of its files
    ("Data/common.VRK", "base"),
    ("Data/expansion.VRK", "base"),
    ("Data/enUS/locale-enUS.VRK", "enUS"),
    ("Data/enUS/speech-enUS.VRK", "enUS"),
    ("Data/enUS/expansion-locale-enUS.VRK", "enUS"),
]
PATCHED_FILES = 2000
PATCHED_FILE_BYTES = 128 * 1024
BULK_FILE_BYTES = 4 * MIB
EXTENSIONS = ["lua", "dbc", "blp", "adt", "wdt"]
BLOCKS = ["copy", "plain", "packed"]
RATIO_GOAL = 1.3
RESIDENT_GOAL_MIB = 128


def game_bytes(seed, size):
    """Data that compresses about as game data does: noise and repeated text."""
    rng = random.Random(seed)
    words = b"".join(rng.choice([b"frame ", b"anchor ", b"model ", b"texture ", b"sound ", b"level "])
                     for _ in range(512))
    half = size // 2
    text = (words * (half // len(words) + 1))[:half]
    return rng.randbytes(size - half) + text


class PatchedFile:
    def __init__(self, index):
        self.archive, self.locale = ARCHIVES[index % len(ARCHIVES)]
        self.name = "Bench\\%s\\%04d.%s" % (os.path.basename(self.archive).split(".")[0], index,
                                           EXTENSIONS[index % len(EXTENSIONS)])
        self.block = BLOCKS[index % len(BLOCKS)]
        self.seed = index

    @property
    def patch_name(self):
        return "Patches\\%s.ptc" % self.name

    def relative(self):
        return self.name.replace("\\", "/")


def prepare_file(f, staging, scratch):
    """Writes the old version into its archive's staging folder and the hand-made side's
    sources; answers the patch block."""
    old = game_bytes(f.seed, PATCHED_FILE_BYTES)
    new = make_demo.edited(old, 100000 + f.seed, edits=64)
    make_demo.write(os.path.join(staging, f.archive, f.relative()), old)
    old_path = os.path.join(scratch, "old", f.relative())
    new_path = os.path.join(scratch, "new", f.relative())
    make_demo.write(new_path, new)
    if f.block == "copy":
        # Taken as it is: it goes into place with the results.
        make_demo.write(os.path.join(scratch, "copies", f.relative()), new)
        return make_demo.patch_blocks.copy_block(new, old)
    make_demo.write(old_path, old)
    standard = os.path.join(scratch, "patches", f.relative())
    os.makedirs(os.path.dirname(standard), exist_ok=True)
    subprocess.run(["bsdiff", old_path, new_path, standard], check=True)
    with open(standard, "rb") as handle:
        return make_demo.patch_blocks.convert(old, handle.read(), packed=f.block == "packed")


def lay_out(tools, work, jobs):
    demo = make_demo.Demo(os.path.join(work, "demo"))
    scratch = os.path.join(work, "by-hand")
    staging = os.path.join(work, "staging")
    for folder in (demo.root, scratch, staging):
        shutil.rmtree(folder, ignore_errors=True)
    files = [PatchedFile(i) for i in range(PATCHED_FILES)]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        blocks = list(pool.map(lambda f: prepare_file(f, staging, scratch), files))

    # The rest of each archive: files the patch does not touch.
    per_archive = GAME_BYTES // len(ARCHIVES) - PATCHED_FILES // len(ARCHIVES) * PATCHED_FILE_BYTES
    for number, (archive, _) in enumerate(ARCHIVES):
        for i in range(per_archive // BULK_FILE_BYTES):
            make_demo.write(os.path.join(staging, archive, "Bulk", "%03d.dat" % i),
                            game_bytes(10000 * (number + 1) + i, BULK_FILE_BYTES))
    def make_archive(archive):
        path = os.path.join(demo.game, archive)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        tools.run(tools.vrktool, "create", path, os.path.join(staging, archive))

    with concurrent.futures.ThreadPoolExecutor(min(jobs, len(ARCHIVES))) as pool:
        list(pool.map(make_archive, [archive for archive, _ in ARCHIVES]))
    shutil.rmtree(staging)
    make_demo.write(os.path.join(demo.game, "Duskhaven.app", "Contents", "Info.plist"),
                    make_demo.bundle_info(make_demo.INSTALLED_VERSION))

    entries = {f.patch_name: block for f, block in zip(files, blocks)}
    entries.update(make_demo.patch_tables())
    entries["patch.cmd"] = make_demo.patch_commands()
    entries["patch.lst"] = make_demo.crlf(["%s;%s;%s" % (f.name, f.patch_name, f.locale) for f in files])
    make_demo.write_patch(tools, demo, entries)
    make_demo.install_updater(tools, demo)
    return demo, files, scratch


def run_updater(demo):
    """Seconds and peak resident size (KiB) of one unattended update. A child's peak counts
    what it held before it started the updater's program, the pages of this process that it
    was forked with, so this process is kept small: the lay-out runs in a process of its own."""
    os.sync()  # the lay-out's writes are not the update's
    start = time.monotonic()
    with open(os.devnull, "wb") as quiet:
        process = subprocess.Popen(demo.arguments("--skippostlaunch=1", "--nopatchnotes=1"), env=demo.environment(),
                                   stdin=subprocess.DEVNULL, stdout=quiet, stderr=quiet)
        _, status, usage = os.wait4(process.pid, 0)
    seconds = time.monotonic() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    return seconds, usage.ru_maxrss, process.returncode


def run_by_hand(files, scratch):
    """Seconds of bspatch for every file patched, the results and the copies copied into
    place with cp, and a sync."""
    results = os.path.join(scratch, "results")
    place = os.path.join(scratch, "place")
    for folder in (results, place):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    os.sync()
    start = time.monotonic()
    for f in files:
        if f.block == "copy":
            continue
        target = os.path.join(results, f.relative())
        os.makedirs(os.path.dirname(target), exist_ok=True)
        subprocess.run(["bspatch", os.path.join(scratch, "old", f.relative()), target,
                        os.path.join(scratch, "patches", f.relative())], check=True)
    subprocess.run(["cp", "-R", results + "/.", os.path.join(scratch, "copies") + "/.", place], check=True)
    subprocess.run(["sync"], check=True)
    return time.monotonic() - start


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build_dir")
    parser.add_argument("--work", help="folder for the game (about 5 GiB); a temporary one by default")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--lay-out-only", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    try:
        tools = make_demo.Tools(args.build_dir)
    except make_demo.DemoError as error:
        print("update_bench.py: %s" % error, file=sys.stderr)
        return 1
    if args.lay_out_only:
        lay_out(tools, args.work, args.jobs)
        return 0
    work = args.work or tempfile.mkdtemp(prefix="update-bench-")
    try:
        started = time.monotonic()
        subprocess.run([sys.executable, os.path.abspath(__file__), args.build_dir, "--work", work, "--jobs",
                        str(args.jobs), "--lay-out-only"], check=True)
        print("laid out the game and the patch in %.0f s" % (time.monotonic() - started), flush=True)
        demo = make_demo.Demo(os.path.join(work, "demo"))
        files = [PatchedFile(i) for i in range(PATCHED_FILES)]
        scratch = os.path.join(work, "by-hand")
        own_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        updater_seconds, resident_kib, status = run_updater(demo)
        if status != 0:
            print("the updater failed with exit status %d" % status, file=sys.stderr)
            return 1
        for f in files[:50]:  # spot check
            held = tools.run(tools.vrktool, "cat", os.path.join(
                demo.game, "Data/patch.VRK" if f.locale == "base" else "Data/enUS/patch-enUS.VRK"), f.name)
            with open(os.path.join(scratch, "new", f.relative()), "rb") as handle:
                if held != handle.read():
                    print("%s was not patched right" % f.name, file=sys.stderr)
                    return 1
        hand_seconds = run_by_hand(files, scratch)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    ratio = updater_seconds / hand_seconds
    resident_mib = resident_kib / 1024
    print("game %d MiB in %d archives, %d patched files (copy, plain and packed blocks)" %
          (GAME_BYTES // MIB, len(ARCHIVES), PATCHED_FILES))
    print("updater   %7.2f s   peak resident %6.1f MiB (goal under %d; this script held %.1f MiB when it "
          "started it)" % (updater_seconds, resident_mib, RESIDENT_GOAL_MIB, own_kib / 1024))
    print("by hand   %7.2f s" % hand_seconds)
    print("ratio     %7.2f    (goal within %.1f)" % (ratio, RATIO_GOAL))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
