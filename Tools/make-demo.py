#!/usr/bin/env python3
"""Lays out a demo of the updater in one folder and runs it there, unattended.

The demo folder holds an installed game, a game patch beside a copy of the updater's bundle,
and private home, configuration, data and runtime folders for the run, so that nothing of the
user's is read or touched:

  game/                    the installed game "Duskhaven", version 1.0.0.1: its bundle,
                           its data archives (common, locale and speech of enUS), loose files
  updater/Installer.app    the updater, copied from the build
  updater/dkh-patch.VRK    the patch to 1.0.0.2, signed with the tests' key: its command file,
                           lists and patch blocks (copies, plain and packed BSDIFF40 blocks)
  home/                    HOME, XDG_CONFIG_HOME and XDG_DATA_HOME of the run; the registry
                           emulation's record of where the game is installed lies in it
  runtime/                 XDG_RUNTIME_DIR: the single-instance lock, the temporary data
  messages.log             the updater's message log (--errors)

Every archive is made by vrktool, every patch block by Tools/make-patch-block.py from a patch
made by bsdiff, and the patch archive is signed by Tools/vrk_sign.py.

Usage:
  make-demo.py BUILD_DIR DEMO_DIR [--layout-only]

Imported by the end-to-end tests, which lay out the same demo with a fault put in.
"""
import argparse
import hashlib
import importlib.util
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
TEST_KEY = os.path.join(SOURCE_DIR, "Tests", "Fixtures", "keys", "test-signing-key.pem")
LOCALIZATION = os.path.join(HERE, "make-demo", "Localization.xml")

# What the generated install script's signature checks cover after the archive: the
# build's default, which goes with the tests' key.
SIGNED_TEXT = "DUSKPAT"
PATCH_ARCHIVE = "dkh-patch.VRK"
INSTALLED_VERSION = "1.0.0.1"
PATCHED_VERSION = "1.0.0.2"
PRODUCT = "Duskhaven"
LOG_NAME = "Duskhaven Update Log"
# Where the updater's own tables lie in its archive.
TABLES = "InstallCD\\Unpack\\"
ALL_FIELDS = "0xFFFFFFFF.0xFFFFFFFF.0xFFFFFFFF.0xFFFFFFFF"


def load_tool(name, file_name):
    spec = importlib.util.spec_from_file_location(name, os.path.join(HERE, file_name))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


patch_blocks = load_tool("make_patch_block", "make-patch-block.py")
vrk_sign = load_tool("vrk_sign", "vrk_sign.py")


class DemoError(Exception):
    pass


# ---- content ----

def noise(seed, size):
    return random.Random(seed).randbytes(size)


def text_lines(seed, count, prefix):
    rng = random.Random(seed)
    words = ["frame", "anchor", "point", "width", "height", "alpha", "parent", "strata", "level", "show"]
    return "".join("%s%d = %s(%s, %d)\n" % (prefix, i, rng.choice(words), rng.choice(words), rng.randrange(1000))
                   for i in range(count)).encode()


def edited(data, seed, edits=24):
    """data with a few bytes changed here and there and a tail added: what bsdiff is for."""
    rng = random.Random(seed)
    out = bytearray(data)
    for _ in range(edits):
        at = rng.randrange(len(out))
        out[at:at + 4] = rng.randbytes(4)
    return bytes(out) + rng.randbytes(64)


def bundle_info(version, executable=PRODUCT):
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n<dict>\n"
            "\t<key>CFBundleExecutable</key>\n\t<string>%s</string>\n"
            "\t<key>QuorvaneFileVersion</key>\n\t<string>%s</string>\n"
            "</dict>\n</plist>\n" % (executable, version)).encode()


# The game starts as the updater asks it to at the end; told where by the environment, it
# leaves a mark there, so that a run can show that it did.
GAME_EXECUTABLE = b"""#!/bin/sh
echo "Duskhaven $(sed -n 's:.*<string>\\([0-9.]*\\)</string>.*:\\1:p' "$(dirname "$0")/../Info.plist") starts."
if [ -n "$DUSKHAVEN_STARTED" ]; then : > "$DUSKHAVEN_STARTED"; fi
"""

REPAIR_PROGRAM = b"""#!/bin/sh
echo "The repair program runs."
if [ -n "$DUSKHAVEN_REPAIRED" ]; then : > "$DUSKHAVEN_REPAIRED"; fi
"""


class File:
    """One file the patch changes: where it lives, its old and new bytes, and how it is patched
    ("copy", "plain" or "packed"; "new" for a file the game does not have yet)."""

    def __init__(self, name, old, new, block, locale="base", archive=None):
        self.name, self.old, self.new, self.block = name, old, new, block
        self.locale, self.archive = locale, archive

    @property
    def patch_name(self):
        return "Patches\\%s\\%s.ptc" % (self.locale, self.name)


def demo_content(large_file_bytes=0):
    """The game's archives, its loose files and what the patch does to them."""
    ui = text_lines(1, 1200, "UIParent")
    spell = noise(2, 48 * 1024)
    strings = text_lines(3, 800, "STRING_")
    readme = b"Duskhaven\r\n\r\nVersion 1.0.0.1.\r\n" + text_lines(4, 40, "note")
    files = [
        File("Interface\\FrameXML\\UIParent.lua", ui, edited(ui, 11), "packed", archive="common"),
        File("DBFilesClient\\Spell.dbc", spell, edited(spell, 12), "plain", archive="common"),
        File("World\\Maps\\Veyl\\Veyl.wdt", noise(5, 8192), noise(15, 9000), "copy", archive="common"),
        File("World\\Maps\\Veyl\\Veyl_32_32.adt", None, noise(16, 20000), "new"),
        File("Interface\\FrameXML\\GlobalStrings.lua", strings, edited(strings, 13), "plain", "enUS", "locale"),
        File("Duskhaven.app\\Contents\\Info.plist", bundle_info(INSTALLED_VERSION), bundle_info(PATCHED_VERSION),
             "copy", archive=None),
        File("Readme.txt", readme, readme.replace(b"1.0.0.1", b"1.0.0.2") + b"Now with the Veyl.\r\n", "plain"),
    ]
    if large_file_bytes:
        files.append(File("Textures\\Sky\\Clouds.blp", noise(6, large_file_bytes), noise(17, large_file_bytes),
                          "copy", archive="common"))
    archives = {
        "common": {"Interface\\Icons\\Old.blp": noise(7, 4096), "Sound\\Music\\Theme.ogg": noise(8, 16384)},
        "locale": {},
        "speech": {"Sound\\Voice\\Greeting.wav": noise(9, 12000)},
    }
    for f in files:
        if f.archive:
            archives[f.archive][f.name] = f.old
    loose = {f.name: f.old for f in files if f.archive is None and f.old is not None}
    loose["Old Notes.txt"] = b"Notes of version 1.0.0.0.\r\n"
    return files, archives, loose


# ---- tools ----

class Tools:
    def __init__(self, build_dir):
        self.build_dir = os.path.abspath(build_dir)
        self.vrktool = os.path.join(self.build_dir, "Tools", "vrktool")
        self.bundle = os.path.join(self.build_dir, "Installer.app")
        for path in (self.vrktool, os.path.join(self.bundle, "Contents", "MacOS", "Installer")):
            if not os.access(path, os.X_OK):
                raise DemoError("%s is not built (build the Installer and vrktool targets)" % path)
        if shutil.which("bsdiff") is None:
            raise DemoError("bsdiff is not installed (make packages)")

    def run(self, *arguments):
        done = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if done.returncode != 0:
            raise DemoError("%s failed: %s" % (" ".join(arguments), done.stderr.decode(errors="replace").strip()))
        return done.stdout

    def make_archive(self, path, files, compress=None):
        """An archive of {name: bytes} through vrktool, from a staging folder."""
        with tempfile.TemporaryDirectory() as staging:
            for name, data in files.items():
                write(os.path.join(staging, *name.split("\\")), data)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            arguments = [self.vrktool, "create", path, staging]
            if compress:
                arguments += ["--compress", compress]
            self.run(*arguments)

    def patch_block(self, f):
        if f.block == "copy":
            return patch_blocks.copy_block(f.new, f.old or b"")
        if f.block == "new":
            return patch_blocks.copy_block(f.new)
        with tempfile.TemporaryDirectory() as scratch:
            old, new, standard = (os.path.join(scratch, n) for n in ("old", "new", "patch"))
            write(old, f.old)
            write(new, f.new)
            self.run("bsdiff", old, new, standard)
            with open(standard, "rb") as handle:
                return patch_blocks.convert(f.old, handle.read(), packed=f.block == "packed")


def write(path, data, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as handle:
        handle.write(data)
    if mode is not None:
        os.chmod(path, mode)


def sign(path):
    with open(TEST_KEY) as handle:
        key = vrk_sign.signature.PrivateKey.from_pem(handle.read())
    with open(path, "rb") as handle:
        data = handle.read()
    write(path, vrk_sign.sign_bytes(data, key, SIGNED_TEXT.encode()))


def registry_escape(text):
    """The registry emulation's escaped form of a value (printable bytes as they are, '%' as
    "%%", every other run of bytes as hex digits between two '%')."""
    out, run = [], []
    for byte in text.encode():
        if 0x20 <= byte <= 0x7F and byte != 0x25:
            if run:
                out.append("%" + "".join(run) + "%")
                run = []
            out.append(chr(byte))
        elif byte == 0x25 and not run:
            out.append("%%")
        else:
            run.append("%02X" % byte)
    if run:
        out.append("%" + "".join(run) + "%")
    return "".join(out)


# ---- the demo ----

class Demo:
    """The folders of one demo and the environment the updater runs in."""

    def __init__(self, root):
        self.root = os.path.abspath(root)
        self.game = os.path.join(self.root, "game")
        self.updater = os.path.join(self.root, "updater")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        self.messages = os.path.join(self.root, "messages.log")
        self.bundle = os.path.join(self.updater, "Installer.app")
        self.executable = os.path.join(self.bundle, "Contents", "MacOS", "Installer")
        self.patch = os.path.join(self.updater, PATCH_ARCHIVE)
        self.html_log = os.path.join(self.game, LOG_NAME + ".html")
        self.started_mark = os.path.join(self.root, "game-started")
        self.repaired_mark = os.path.join(self.root, "repair-ran")

    def environment(self):
        env = {key: value for key, value in os.environ.items() if not key.startswith("XDG_")}
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.runtime,
            "DUSKHAVEN_STARTED": self.started_mark,
            "DUSKHAVEN_REPAIRED": self.repaired_mark,
        })
        # No desktop session of the user's: the completion notice rings the bell instead.
        for name in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        return env

    def arguments(self, *options, errors=True):
        arguments = [self.executable]
        if errors:
            arguments.append("--errors=" + self.messages)
        return arguments + list(options)


def lay_out(tools, root, large_file_bytes=0, with_localization=True, installed_version=INSTALLED_VERSION,
            record_game=True, changed_game_files=None, repair_program=False):
    """Makes the whole demo in root (emptied first) and answers its Demo and the patch's files.

    The options put the faults of the tests in: a large file to make the install take a while,
    a patch without its message table, a game bundle of another version, a game that no record
    names, game files that differ from those the patch was made for ({name: bytes}), and a
    repair program in the game's folder."""
    demo = Demo(root)
    if os.path.exists(demo.root):
        shutil.rmtree(demo.root)
    files, archives, loose = demo_content(large_file_bytes)
    for name, data in (changed_game_files or {}).items():
        for archive in archives.values():
            if name in archive:
                archive[name] = data

    # The installed game.
    tools.make_archive(os.path.join(demo.game, "Data", "common.VRK"), archives["common"])
    tools.make_archive(os.path.join(demo.game, "Data", "enUS", "locale-enUS.VRK"), archives["locale"])
    tools.make_archive(os.path.join(demo.game, "Data", "enUS", "speech-enUS.VRK"), archives["speech"])
    for name, data in loose.items():
        write(os.path.join(demo.game, *name.split("\\")), data)
    if installed_version != INSTALLED_VERSION:
        write(os.path.join(demo.game, "Duskhaven.app", "Contents", "Info.plist"), bundle_info(installed_version))
    write(os.path.join(demo.game, "Duskhaven.app", "Contents", "MacOS", PRODUCT), GAME_EXECUTABLE, 0o755)
    if repair_program:
        write(os.path.join(demo.game, "Repair.exe"), REPAIR_PROGRAM, 0o755)

    # The patch.
    entries = {f.patch_name: tools.patch_block(f) for f in files}
    lines = ["%s;%s;%s" % (f.name, f.patch_name, f.locale) for f in files]
    lines.append("D:Interface\\Icons\\Old.blp;base")
    entries.update(patch_tables(with_localization))
    entries.update({
        "patch.cmd": patch_commands(launcher="Duskhaven.app"),
        "patch.lst": crlf(lines),
        "hdfiles.lst": crlf(["%s;%s" % (f.name, f.locale) for f in files if f.archive is None and f.old is not None]),
        "delete.lst": crlf(["Old Notes.txt"]),
        "patch.html": b"<html><body><h1>Duskhaven 1.0.0.2</h1><p>The Veyl opens.</p></body></html>\n",
    })
    # Random data does not compress; the demo's large file is stored as it is.
    write_patch(tools, demo, entries, compress="none" if large_file_bytes else None)
    install_updater(tools, demo, record_game)
    return demo, files


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode()


def patch_commands(launcher=None):
    """The patch's command file: from the installed version to the patched one."""
    lines = [
        "PatchVersion %s %s" % (PRODUCT, PATCHED_VERSION),
        "TargetVersion " + PATCHED_VERSION,
        "FileVersionEqualTo \"$(InstallPath)\\Duskhaven.app\" %s %s" % (INSTALLED_VERSION, ALL_FIELDS),
    ]
    if launcher:
        lines.append("SetLauncher " + launcher)
    return crlf(lines)


def patch_tables(with_localization=True):
    """The updater's own tables and the lists every patch carries, empty ones included."""
    entries = {TABLES + "ProductData.xml": product_data(), "revert.lst": b"", "hdfiles.lst": b"", "delete.lst": b""}
    if with_localization:
        with open(LOCALIZATION, "rb") as handle:
            entries[TABLES + "Localization.xml"] = handle.read()
    return entries


def write_patch(tools, demo, entries, compress=None):
    """The patch archive beside the updater, signed."""
    tools.make_archive(demo.patch, entries, compress=compress)
    sign(demo.patch)


def install_updater(tools, demo, record_game=True):
    """The updater beside its patch, the run's private folders, and where the game's own
    installer recorded the game."""
    shutil.copytree(tools.bundle, demo.bundle, symlinks=True)
    os.makedirs(demo.runtime, mode=0o700)
    os.chmod(demo.runtime, 0o700)
    if record_game:
        record = "$Local Machine\\%s\\InstallPath\n%s\n" % (PRODUCT, registry_escape(demo.game))
        write(os.path.join(demo.home, ".local", "share", "Quorvane", "com.quorvane.%s.prefs" % PRODUCT),
              record.encode())


def product_data():
    return crlf([
        "<product_data>",
        "ProductName             " + PRODUCT,
        "BaseInstallRegistryKey  %s/InstallPath" % PRODUCT,
        "LogFileName             " + LOG_NAME,
        "</product_data>",
    ])


def snapshot(folder, leave_out=()):
    """{relative path: what is there} for every entry below folder, links not followed."""
    picture = {}
    for parent, folders, names in os.walk(folder):
        for name in folders + names:
            path = os.path.join(parent, name)
            relative = os.path.relpath(path, folder)
            if relative in leave_out:
                continue
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                picture[relative] = "link " + os.readlink(path)
            elif stat.S_ISDIR(info.st_mode):
                picture[relative] = "folder"
            else:
                with open(path, "rb") as handle:
                    picture[relative] = "file %o %s" % (stat.S_IMODE(info.st_mode),
                                                        hashlib.sha256(handle.read()).hexdigest())
    return picture


def main(argv):
    parser = argparse.ArgumentParser(description="Lays out the updater's demo and runs it.")
    parser.add_argument("build_dir")
    parser.add_argument("demo_dir")
    parser.add_argument("--layout-only", action="store_true", help="lay out the demo, do not run it")
    args = parser.parse_args(argv)
    try:
        demo, _ = lay_out(Tools(args.build_dir), args.demo_dir)
    except (DemoError, OSError) as error:
        print("make-demo.py: %s" % error, file=sys.stderr)
        return 1
    print("The demo is laid out in %s" % demo.root)
    if args.layout_only:
        return 0

    print("Running the updater unattended:\n  %s\n" % " ".join(demo.arguments()))
    run = subprocess.run(demo.arguments(), env=demo.environment(), stdin=subprocess.DEVNULL)
    meaning = {0: "the patch is installed", 1: "the install failed or was stopped",
               2: "start-up failed", 3: "another updater runs"}
    print("\nThe updater ended with exit status %d: %s." % (run.returncode, meaning.get(run.returncode, "?")))
    if os.path.exists(demo.messages):
        with open(demo.messages, encoding="utf-8", errors="replace") as handle:
            print("Its message log, %s:%s" % (demo.messages, handle.read().replace("\r\n", "\n").rstrip()))
    if os.path.exists(demo.html_log):
        print("The HTML install log: %s" % demo.html_log)
    return 0 if run.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
