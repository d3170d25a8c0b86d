#!/usr/bin/env python3
"""The updater end to end, through its real executable, on the demo game and patch that
Tools/make-demo.py lays out: the patch applies; every way it can fail ends with its message,
its exit status and the game as it was; the terminal front end under tmux shows its bar, takes
its keys and can stop an install; the headless front end never waits for anyone.

Usage: test_application.py BUILD_DIR [unittest options]
"""
import importlib.util
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.abspath(os.path.join(HERE, "..", "..", "..", ".."))
BUILD_DIR = None

spec = importlib.util.spec_from_file_location("make_demo", os.path.join(SOURCE_DIR, "Tools", "make-demo.py"))
make_demo = importlib.util.module_from_spec(spec)
spec.loader.exec_module(make_demo)

INSTALLED, FAILED, STARTUP_FAILED, ALREADY_RUNNING = 0, 1, 2, 3
# Long enough for the slowest run here; a run that waits for a person never ends in it.
RUN_LIMIT = 120
SCREEN_LIMIT = 60
# Large enough that the install is still running when the stop key arrives.
LARGE_FILE_BYTES = 160 * 1024 * 1024
TEMPORARY_DATA = "Quorvane Installer Temporary Data"


def game_picture(demo):
    # The install log is the player's account of what happened, written on every road.
    return make_demo.snapshot(demo.game, leave_out={os.path.basename(demo.html_log)})


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def flip_a_byte(path):
    """Changes one byte in the middle of the signed archive."""
    data = bytearray(read(path))
    data[len(data) // 2] ^= 0x5A
    with open(path, "wb") as handle:
        handle.write(data)


class DemoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tools = make_demo.Tools(BUILD_DIR)
        cls.scratch = tempfile.mkdtemp(prefix="updater-e2e-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def lay_out(self, name, **options):
        return make_demo.lay_out(self.tools, os.path.join(self.scratch, name), **options)

    def run_headless(self, demo, *options, errors=True):
        """The updater with its standard input closed and its output going to pipes."""
        return subprocess.run(demo.arguments(*options, errors=errors), env=demo.environment(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_LIMIT,
                              preexec_fn=lambda: os.close(0))

    def messages(self, demo):
        return read(demo.messages).decode(errors="replace") if os.path.exists(demo.messages) else ""

    def assertCleanedUp(self, demo):
        left = [name for name in os.listdir(demo.runtime) if name.startswith(TEMPORARY_DATA)]
        self.assertEqual(left, [], "temporary data left behind")


class PatchApplies(DemoTest):
    def test_the_demo_patch_installs_and_the_game_starts(self):
        demo, files = self.lay_out("applies")
        untouched = {name: read(os.path.join(demo.game, "Data", *name.split("/")))
                     for name in ("common.VRK", "enUS/locale-enUS.VRK", "enUS/speech-enUS.VRK")}
        run = self.run_headless(demo)
        self.assertEqual(run.returncode, INSTALLED, run.stderr.decode(errors="replace"))

        # Archive files go into the patch archives, loose files are replaced on disk.
        patch_archives = {"base": os.path.join(demo.game, "Data", "patch.VRK"),
                          "enUS": os.path.join(demo.game, "Data", "enUS", "patch-enUS.VRK")}
        in_archives = [f for f in files if f.archive is not None or f.block == "new"]
        for f in in_archives:
            held = self.tools.run(self.tools.vrktool, "cat", patch_archives[f.locale], f.name)
            self.assertEqual(held, f.new, f.name)
        listed = self.tools.run(self.tools.vrktool, "list", patch_archives["base"]).decode().split()
        self.assertEqual(sorted(listed), sorted(f.name for f in in_archives if f.locale == "base"))
        for f in files:
            if f.archive is None and f.block != "new":
                self.assertEqual(read(os.path.join(demo.game, *f.name.split("\\"))), f.new, f.name)
        self.assertFalse(os.path.exists(os.path.join(demo.game, "Old Notes.txt")))
        for name, data in untouched.items():
            self.assertEqual(read(os.path.join(demo.game, "Data", *name.split("/"))), data, name)

        self.assertIn("MESSAGE: The update was installed.", self.messages(demo))
        self.assertIn(b"Duskhaven 1.0.0.2", read(demo.html_log))
        # The game's bundle, as the patch's command file asked, with its new version.
        self.assertTrue(os.path.exists(demo.started_mark))
        self.assertIn(b"Duskhaven 1.0.0.2 starts.", run.stdout)
        self.assertCleanedUp(demo)

    def test_skippostlaunch_installs_without_starting_the_game(self):
        demo, _ = self.lay_out("skippostlaunch")
        run = self.run_headless(demo, "--skippostlaunch=1")
        self.assertEqual(run.returncode, INSTALLED, run.stderr.decode(errors="replace"))
        time.sleep(0.5)  # a started game would have left its mark by now
        self.assertFalse(os.path.exists(demo.started_mark))


# name, lay_out options, what is done to the demo after it is laid out, updater options,
# exit status, a line of the message log.
FAILURES = [
    ("tampered patch archive", {}, lambda demo: flip_a_byte(demo.patch), (), STARTUP_FAILED,
     "has no valid signature: it is damaged or has been altered."),
    ("wrong installed version", {"installed_version": "1.0.0.0"}, None, (), STARTUP_FAILED,
     "This update is for version 1.0.0.1 of Duskhaven.app, but the installed version is the older 1.0.0.0."),
    ("missing game", {"record_game": False}, None, (), STARTUP_FAILED,
     'ERROR: The file "Duskhaven.app" was not found.'),
    ("missing table", {"with_localization": False}, None, (), STARTUP_FAILED,
     'ERROR: The file "Localization.xml" could not be loaded.'),
    ("game data the patch was not made for",
     {"changed_game_files": {"Interface\\FrameXML\\UIParent.lua": b"changed by the player\n"}}, None, (), FAILED,
     'The patch for "Patches\\base\\Interface\\FrameXML\\UIParent.lua.ptc" does not fit the installed file.'),
    ("nondestructive", {}, None, ("--nondestructive=1",), FAILED,
     "CANCEL: Installation completed successfully in non-destructive mode. All changes have been undone."),
]


class FailuresChangeNothing(DemoTest):
    def check(self, errors):
        for name, options, fault, arguments, status, line in FAILURES:
            with self.subTest(name):
                demo, _ = self.lay_out(name.replace(" ", "-"), **options)
                if fault:
                    fault(demo)
                before = game_picture(demo)
                run = self.run_headless(demo, *arguments, errors=errors)
                shown = self.messages(demo) if errors else run.stderr.decode(errors="replace")
                self.assertEqual(run.returncode, status, shown)
                self.assertIn(line, shown)
                self.assertEqual(game_picture(demo), before)
                self.assertFalse(os.path.exists(demo.started_mark))
                self.assertCleanedUp(demo)

    def test_with_a_message_log(self):
        self.check(errors=True)

    def test_the_headless_front_end_answers_every_window_itself(self):
        # No message log: the windows go to standard error and are answered there, with
        # nobody at standard input.
        self.check(errors=False)


class StopFromOutside(DemoTest):
    def test_a_signal_stops_the_install_and_nothing_changes(self):
        for stop in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(stop.name):
                demo, _ = self.lay_out("signal-" + stop.name, large_file_bytes=LARGE_FILE_BYTES)
                before = game_picture(demo)
                with subprocess.Popen(demo.arguments(errors=False), env=demo.environment(),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                      preexec_fn=lambda: os.close(0)) as process:
                    shown = b""
                    for line in process.stderr:
                        shown += line
                        if b"Installing" in line:
                            break
                    process.send_signal(stop)
                    shown += process.stderr.read()
                    status = process.wait(timeout=RUN_LIMIT)
                self.assertEqual(status, FAILED, shown.decode(errors="replace"))
                self.assertIn(b"stopping the install and undoing its changes", shown)
                self.assertIn(b"CANCEL: The update was stopped.", shown)
                self.assertEqual(game_picture(demo), before)
                self.assertCleanedUp(demo)


class Tmux:
    """One updater in a terminal of its own, in a tmux server of its own."""

    COLUMNS, ROWS = 100, 40

    def __init__(self, demo, *options, errors=False):
        self.socket = os.path.join(demo.root, "tmux.socket")
        self.status_file = os.path.join(demo.root, "exit-status")
        # The terminal's mode as the updater left it, read before the status says it ended.
        self.mode_file = os.path.join(demo.root, "terminal-mode")
        command = "%s; status=$?; stty -a > %s; echo $status > %s" % (
            shlex.join(demo.arguments(*options, errors=errors)), shlex.quote(self.mode_file),
            shlex.quote(self.status_file))
        env = demo.environment()
        env.pop("TMUX", None)
        env["TERM"] = "xterm-256color"
        subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", "new-session", "-d", "-s", "updater",
                        "-x", str(self.COLUMNS), "-y", str(self.ROWS), command], env=env, check=True)

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-S", self.socket] + list(arguments), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "updater").stdout.decode(errors="replace")

    def wait_for(self, pattern, limit=SCREEN_LIMIT):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            screen = self.screen()
            if re.search(pattern, screen):
                return screen
            time.sleep(0.05)
        raise AssertionError("%r never showed; the screen:\n%s" % (pattern, self.screen()))

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "updater", *keys)

    def exit_status(self, limit=RUN_LIMIT):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if os.path.exists(self.status_file):
                text = read(self.status_file).strip()
                if text:
                    return int(text)
            time.sleep(0.05)
        raise AssertionError("the updater did not end; the screen:\n%s" % self.screen())

    def mode_restored(self):
        mode = read(self.mode_file).decode().split()
        return "icanon" in mode and "echo" in mode and "isig" in mode

    def close(self):
        self.tmux("kill-server")


@unittest.skipIf(shutil.which("tmux") is None, "tmux is not installed")
class TerminalFrontEnd(DemoTest):
    def start(self, demo, *options, errors=False):
        terminal = Tmux(demo, *options, errors=errors)
        self.addCleanup(terminal.close)
        return terminal

    def test_the_bar_and_the_ok_at_the_end(self):
        demo, _ = self.lay_out("terminal-ok")
        terminal = self.start(demo)
        screen = terminal.wait_for(r"\[Enter\] OK")
        self.assertRegex(screen, r"\[#+\]\s+100%")
        self.assertIn("The update was installed.", screen)
        # Nothing ends before the OK.
        time.sleep(0.3)
        self.assertFalse(os.path.exists(terminal.status_file))
        terminal.keys("Enter")
        self.assertEqual(terminal.exit_status(), INSTALLED)
        self.assertTrue(terminal.mode_restored())
        self.assertTrue(os.path.exists(demo.started_mark))
        self.assertCleanedUp(demo)

    def test_a_prompt_answered_by_its_accelerator_and_by_escape(self):
        changed = {"Interface\\FrameXML\\UIParent.lua": b"changed by the player\n"}
        for key, repaired in (("o", False), ("Escape", True)):
            with self.subTest(key):
                demo, _ = self.lay_out("terminal-prompt-" + key, changed_game_files=changed, repair_program=True)
                before = game_picture(demo)
                terminal = self.start(demo)
                screen = terminal.wait_for(r"\[Esc/R\] Repair")
                self.assertIn("[Enter/O] OK", screen)
                self.assertIn("The update was not installed.", screen)
                terminal.keys(key)
                self.assertEqual(terminal.exit_status(), FAILED)
                for _ in range(100):
                    if os.path.exists(demo.repaired_mark):
                        break
                    time.sleep(0.05)
                self.assertEqual(os.path.exists(demo.repaired_mark), repaired)
                self.assertEqual(game_picture(demo), before)
                self.assertCleanedUp(demo)

    def test_the_stop_key_cancels_and_nothing_changes(self):
        demo, _ = self.lay_out("terminal-cancel", large_file_bytes=LARGE_FILE_BYTES)
        before = game_picture(demo)
        terminal = self.start(demo)
        terminal.wait_for(r"\[Ctrl-C/Esc\] Cancel")
        terminal.keys("C-c")
        screen = terminal.wait_for(r"\[Enter/O\] OK")
        self.assertIn("The update was stopped.", screen)
        self.assertNotIn("Repair", screen)
        terminal.keys("Enter")
        self.assertEqual(terminal.exit_status(), FAILED)
        self.assertTrue(terminal.mode_restored())
        self.assertEqual(game_picture(demo), before)
        self.assertCleanedUp(demo)

    def test_a_second_instance_ends_at_once_and_changes_nothing(self):
        demo, _ = self.lay_out("second-instance")
        first = self.start(demo)
        first.wait_for(r"\[Enter\] OK")
        before = game_picture(demo)
        second = self.run_headless(demo, errors=False)
        self.assertEqual(second.returncode, ALREADY_RUNNING, second.stderr.decode(errors="replace"))
        self.assertEqual(game_picture(demo), before)
        self.assertFalse(os.path.exists(first.status_file))
        first.keys("Enter")
        self.assertEqual(first.exit_status(), INSTALLED)
        self.assertCleanedUp(demo)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
