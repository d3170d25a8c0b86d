#!/usr/bin/env python3
"""Runs installtool end to end: install scripts into game trees that the tests build, with
archives made by vrktool and patch blocks by Tools/make-patch-block.py.

Usage: test_installtool.py INSTALLTOOL VRKTOOL
"""
import importlib.util
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIGN = os.path.join(TOOLS, "vrk_sign.py")
PEM = os.path.join(TOOLS, "..", "Tests", "Fixtures", "keys", "test-signing-key.pem")
INSTALLTOOL = None
VRKTOOL = None


def load_patch_blocks():
    spec = importlib.util.spec_from_file_location("patch_blocks", os.path.join(TOOLS, "make-patch-block.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


PATCH = load_patch_blocks()


def noise(size, seed):
    return random.Random(seed).randbytes(size)


def bsdiff_block(source, target):
    """A type-2 patch block that turns source into target: the bytes of the common length
    as differences, the rest as extra bytes."""
    common = min(len(source), len(target))
    difference = bytes((target[i] - source[i]) & 0xFF for i in range(common))
    return PATCH.bsdiff_block(source, len(target), [(common, len(target) - common, 0)], difference,
                              target[common:])


def snapshot(root):
    """Every entry below root: "D", ("F", bytes) or ("L", target), without following links."""
    picture = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if os.path.islink(path):
                picture[relative] = ("L", os.readlink(path))
            elif os.path.isdir(path):
                picture[relative] = "D"
            else:
                with open(path, "rb") as f:
                    picture[relative] = ("F", f.read())
    return picture


class InstallToolTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="installtool-")
        self.game = self.folder("game")
        self.installer = self.folder("installer")
        home = self.folder("home")
        runtime = self.folder("runtime")
        os.chmod(runtime, 0o700)
        self.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                        XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=runtime)
        self.runtime = runtime
        self.internal_archive = self.archive("internal.vrk", {"InstallCD\\Notes\\Notes.html": b"<p>What's new</p>"})

    def tearDown(self):
        shutil.rmtree(self.root)

    def folder(self, relative):
        path = os.path.join(self.root, relative)
        os.makedirs(path, exist_ok=True)
        return path

    def write(self, path, content):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)

    def archive(self, name, files, *options):
        """An archive beside the script, of files given by their names in the archive."""
        tree = tempfile.mkdtemp(dir=self.root)
        for inner, content in files.items():
            self.write(os.path.join(tree, *inner.split("\\")), content)
        path = os.path.join(self.installer, name)
        result = subprocess.run([VRKTOOL, "create", path, tree, *options], capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        shutil.rmtree(tree)
        return path

    def leftovers(self):
        """The installer's temporary data that the runs left behind."""
        return [os.path.join(folder, name) for folder, folders, files in os.walk(self.runtime)
                for name in folders + files if name.startswith("Quorvane Installer")]

    def script(self, body, name="script.xml"):
        path = os.path.join(self.installer, name)
        self.write(path, ('<?xml version="1.0" encoding="utf-8"?>\n<install>\n%s\n</install>\n' % body).encode())
        return path

    def install(self, script, *options, status=0):
        result = subprocess.run([INSTALLTOOL, script, "--destination", self.game, "--symbol",
                                 "InternalArchive=" + self.internal_archive, *options],
                                capture_output=True, text=True, env=self.env, timeout=120)
        self.assertEqual(result.returncode, status, result.stderr)
        return result


GAME_V0 = noise(40000, 1)
GAME_V1 = GAME_V0[:30000] + noise(12000, 2)
GAME_V2 = GAME_V1[:20000] + noise(25000, 3)
TOOL = noise(9000, 4)
OLD_TEXTURE = noise(10000, 5)
NEW_TEXTURE = noise(20000, 6)
EXTRA_TEXTURE = noise(5000, 7)
DATA_FORK = noise(3000, 8)
RESOURCE_FORK = noise(700, 9)

VERSION_1 = r"""
<log message="Installing version 1"/>
<warn message="Version 1 replaces the game's files"/>
<target location="user">
  <create_folder path="Saves"/>
  <delete type="file" path="Obsolete.dat"/>
  <source location="user">
    <archive origin="installer" path="patch1.vrk" channel="1">
      <progress message="Patching the game"/>
      <repack_into type="file" conflict="replace">
        <repack type="raw" input0_channel1="Data\Readme.txt" size="%(readme)d"/>
        <repack type="patch" input0="Game.exe" input1="Patches\Game.exe.ptc" to="Game.exe" size="%(game)d"/>
        <repack type="copypatch" input0_channel1="Patches\Tool.ptc" to="Tools\Tool.bin" size="%(tool)d"/>
      </repack_into>
      <repack_into type="fork" conflict="replace">
        <repack input0_channel1="Forks\DF.Icon.icns" to="Icon.icns" size="%(data_fork)d"/>
        <repack input0_channel1="Forks\RF.Icon.icns" to="Icon.icns" size="%(resource_fork)d"/>
      </repack_into>
      <archive origin="target" path="Data\Textures.vrk">
        <repack_into type="vrk" container="Data\Textures.vrk" conflict="replace">
          <repack type="vrkcopy" input0="Textures\Old.dds" size="%(old)d"/>
          <repack input0_channel1="Textures\New.dds" size="%(new)d"/>
        </repack_into>
      </archive>
    </archive>
  </source>
  <create_shortcut origin="user" path="Game.exe" shortcut_name="Play Game"/>
  <registry_key where="user" key_name="Duskhaven" value_name="InstallPath" target_path=""/>
  <registry_key where="user" key_name="Duskhaven" value_name="Version" string="1"/>
  <create_uninstall_data path="Uninstall.xml"/>
</target>
"""

VERSION_2 = r"""
<log message="Updating to version 2"/>
<target location="user">
  <delete type="file" path="Tools\Tool.bin"/>
  <source location="user">
    <archive origin="installer" path="patch2.vrk" channel="1">
      <repack_into type="file" conflict="replace">
        <repack input0_channel1="Data\Readme.txt" size="%(readme)d"/>
        <repack type="patch" input0="Game.exe" input1="Patches\Game.exe.ptc" to="Game.exe" size="%(game)d"/>
      </repack_into>
      <archive origin="target" path="Data\Textures.vrk">
        <repack_into type="vrk" container="Data\Textures.vrk" conflict="replace">
          <repack type="vrkcopy" input0="Textures\New.dds" size="%(new)d"/>
          <repack input0_channel1="Textures\Extra.dds" size="%(extra)d"/>
        </repack_into>
      </archive>
    </archive>
  </source>
  <registry_key where="user" key_name="Duskhaven" value_name="Version" string="2"/>
  <update_uninstall_data path="Uninstall.xml"/>
</target>
"""


class ElementsTest(InstallToolTest):
    def setUp(self):
        super().setUp()
        self.write(os.path.join(self.game, "Game.exe"), GAME_V0)
        self.write(os.path.join(self.game, "Data", "Config.txt"), b"volume=5\n")
        self.write(os.path.join(self.game, "Obsolete.dat"), b"obsolete")
        self.write(os.path.join(self.game, "Docs", "Manual.txt"), b"read me")
        textures = self.archive("textures.vrk", {"Textures\\Old.dds": OLD_TEXTURE})
        shutil.move(textures, os.path.join(self.game, "Data", "Textures.vrk"))

    def archive_files(self, path):
        listing = subprocess.run([VRKTOOL, "list", path], capture_output=True, text=True)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        names = {}
        for line in listing.stdout.splitlines():
            name = line.split()[-1]
            names[name] = subprocess.run([VRKTOOL, "cat", path, name], capture_output=True).stdout
        return names

    def test_every_element_installs_and_an_update_changes_the_install(self):
        readme1 = b"Version 1 readme\n"
        self.archive("patch1.vrk", {
            "Data\\Readme.txt": readme1,
            "Patches\\Game.exe.ptc": bsdiff_block(GAME_V0, GAME_V1),
            "Patches\\Tool.ptc": PATCH.copy_block(TOOL),
            "Forks\\DF.Icon.icns": DATA_FORK,
            "Forks\\RF.Icon.icns": RESOURCE_FORK,
            "Textures\\New.dds": NEW_TEXTURE,
        })
        script = self.script(VERSION_1 % dict(readme=len(readme1), game=len(GAME_V1), tool=len(TOOL),
                                              data_fork=len(DATA_FORK), resource_fork=len(RESOURCE_FORK),
                                              old=len(OLD_TEXTURE), new=len(NEW_TEXTURE)))
        result = self.install(script)
        # The warning was asked about and answered with its first button.
        self.assertIn("WARNING: Version 1 replaces the game's files\n-> <Install>", result.stderr)
        self.assertIn("Patching the game", result.stderr)
        self.assertTrue(result.stderr.endswith("installtool: installed\n"), result.stderr)

        picture = snapshot(self.game)
        self.assertEqual(picture["Game.exe"], ("F", GAME_V1))
        self.assertEqual(picture[os.path.join("Data", "Readme.txt")], ("F", readme1))
        self.assertEqual(picture[os.path.join("Tools", "Tool.bin")], ("F", TOOL))
        self.assertEqual(picture["Icon.icns"], ("F", DATA_FORK))
        self.assertEqual(picture[".Icon.icns.rsrc"], ("F", RESOURCE_FORK))
        self.assertEqual(picture["Saves"], "D")
        self.assertNotIn("Obsolete.dat", picture)
        self.assertEqual(picture[os.path.join("Docs", "Manual.txt")], ("F", b"read me"))
        self.assertEqual(picture[os.path.join("Data", "Config.txt")], ("F", b"volume=5\n"))
        self.assertEqual(picture["Play Game"], ("L", os.path.join(self.game, "Game.exe")))
        textures = os.path.join(self.game, "Data", "Textures.vrk")
        self.assertEqual(self.archive_files(textures),
                         {"Textures\\Old.dds": OLD_TEXTURE, "Textures\\New.dds": NEW_TEXTURE})
        self.assertEqual(self.registry(), {"InstallPath": self.game + "/", "Version": "1"})
        record = self.read_text("Uninstall.xml")
        for line in ['<uninstall_file path="%s/Game.exe"' % self.game,
                     '<uninstall_file path="%s/Tools/Tool.bin"' % self.game,
                     '<uninstall_file path="%s/Play Game"' % self.game,
                     '<uninstall_folder path="%s/Saves"' % self.game,
                     '<remove_registry_key key="Duskhaven" value="Version"']:
            self.assertIn(line, record)
        # Nothing of the install's own is left behind: no working files, no temporary data.
        self.assertFalse([name for name in picture if ".temp" in name or "Trash" in name], picture.keys())
        self.assertEqual(self.leftovers(), [])

        readme2 = b"Version 2 readme, longer\n"
        self.archive("patch2.vrk", {
            "Data\\Readme.txt": readme2,
            "Patches\\Game.exe.ptc": bsdiff_block(GAME_V1, GAME_V2),
            "Textures\\Extra.dds": EXTRA_TEXTURE,
        })
        update = self.script(VERSION_2 % dict(readme=len(readme2), game=len(GAME_V2), new=len(NEW_TEXTURE),
                                              extra=len(EXTRA_TEXTURE)), "update.xml")
        self.install(update)
        updated = snapshot(self.game)
        self.assertEqual(updated["Game.exe"], ("F", GAME_V2))
        self.assertEqual(updated[os.path.join("Data", "Readme.txt")], ("F", readme2))
        self.assertNotIn(os.path.join("Tools", "Tool.bin"), updated)
        self.assertEqual(self.archive_files(textures),
                         {"Textures\\New.dds": NEW_TEXTURE, "Textures\\Extra.dds": EXTRA_TEXTURE})
        self.assertEqual(self.registry(), {"InstallPath": self.game + "/", "Version": "2"})
        for unchanged in ["Icon.icns", ".Icon.icns.rsrc", "Play Game", "Saves", os.path.join("Docs", "Manual.txt")]:
            self.assertEqual(updated[unchanged], picture[unchanged], unchanged)
        record = self.read_text("Uninstall.xml")
        self.assertIn('<uninstall_file path="%s/Game.exe"' % self.game, record)
        self.assertNotIn("Tool.bin", record)

    def read_text(self, relative):
        with open(os.path.join(self.game, relative), encoding="utf-8") as f:
            return f.read()

    def registry(self):
        """The values the installs wrote for the current user, by value name."""
        values = {}
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "Quorvane")
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                lines = f.read().splitlines()
            for key, value in zip(lines[0::2], lines[1::2]):
                values[key.split("\\")[-1]] = value
        return values



SIMPLE = r"""
<target location="user">
  <archive origin="installer" path="data.vrk">
    <repack_into type="file" conflict="replace">
      <repack from="Data\Readme.txt" size="%d"/>
    </repack_into>
  </archive>
</target>
"""
README = b"Patched readme\n"


class StatusTest(InstallToolTest):
    """What installtool answers when it cannot start, and when the install fails."""

    def run_tool(self, *arguments):
        return subprocess.run([INSTALLTOOL, *arguments], capture_output=True, text=True, env=self.env, timeout=60)

    def test_cannot_start(self):
        script = self.script(SIMPLE % len(README))
        archive = "InternalArchive=" + self.internal_archive
        cases = [
            ([], "no script given"),
            ([os.path.join(self.root, "missing.xml"), "--destination", self.game, "--symbol", archive], "no script at"),
            ([self.installer, "--destination", self.game, "--symbol", archive], "cannot read the script"),
            ([script, "--symbol", archive], "no destination given"),
            ([script, "--destination", os.path.join(self.root, "nowhere"), "--symbol", archive], "is not a folder"),
            ([script, "--destination", self.game], "no internal archive"),
            ([script, "--destination", self.game, "--symbol", "InternalArchive=" + os.path.join(self.root, "no.vrk")],
             "no internal archive at"),
            ([script, "--destination", self.game, "--symbol", archive, "--fast"], "unknown option \"--fast\""),
            ([script, "--destination", self.game, "--symbol", "InternalArchive"], "--symbol needs NAME=VALUE"),
            ([script, script, "--destination", self.game, "--symbol", archive], "more than one script"),
            ([script, "--destination"], "--destination needs a folder"),
        ]
        before = snapshot(self.game)
        for arguments, complaint in cases:
            with self.subTest(complaint=complaint):
                result = self.run_tool(*arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(complaint, result.stderr)
                self.assertTrue(result.stderr.startswith("installtool: "), result.stderr)
        self.assertEqual(snapshot(self.game), before)

        result = self.run_tool("--help")
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith("usage: installtool SCRIPT --destination DIR"))

    def test_failed_install_changes_nothing(self):
        self.archive("data.vrk", {"Data\\Readme.txt": README})
        self.write(os.path.join(self.game, "Data", "Readme.txt"), b"old readme")
        before = snapshot(self.game)
        cases = [
            ("refused by the script", '<flunk message="This patch is not for your version"/>' + SIMPLE % len(README),
             "ERROR: This patch is not for your version"),
            ("malformed script", "<target location=\"user\">", "<InstallerCouldntInitialize>"),
            ("missing input", SIMPLE.replace("Data\\Readme.txt", "Data\\Missing.txt") % 3, "Missing.txt"),
        ]
        for name, body, complaint in cases:
            with self.subTest(name):
                result = self.install(self.script(body), status=1)
                self.assertIn(complaint, result.stderr)
                self.assertTrue(result.stderr.endswith("installtool: the install did not complete\n"))
                self.assertEqual(snapshot(self.game), before)
                self.assertEqual(self.leftovers(), [])

    def test_nondestructive_run_undoes_everything_and_logs_why(self):
        self.archive("data.vrk", {"Data\\Readme.txt": README})
        self.write(os.path.join(self.game, "Data", "Readme.txt"), b"old readme")
        before = snapshot(self.game)
        log = os.path.join(self.root, "messages.log")
        self.write(log, b"an earlier run\r\n")
        result = self.install(self.script(SIMPLE % len(README)), "--nondestructive", "--errors", log, status=1)
        self.assertEqual(snapshot(self.game), before)
        with open(log, "rb") as f:
            text = f.read().decode()
        self.assertTrue(text.startswith("an earlier run\r\n"), text)
        self.assertIn(" CANCEL: Installation completed successfully in non-destructive mode. All changes have been "
                      "undone.\r\nCLICKED: <OK>\r\n", text)
        # The messages went to the log, not to the screen.
        self.assertNotIn("CANCEL", result.stderr)

    def test_unattended_success_is_logged(self):
        self.archive("data.vrk", {"Data\\Readme.txt": README})
        log = os.path.join(self.root, "messages.log")
        self.install(self.script(SIMPLE % len(README)), "--errors", log)
        with open(os.path.join(self.game, "Data", "Readme.txt"), "rb") as f:
            self.assertEqual(f.read(), README)
        with open(log, "rb") as f:
            self.assertTrue(f.read().decode().endswith("\r\nMESSAGE: <InstallSuccessful>\r\nCLICKED: <OK>\r\n"))

    def test_conditions_and_the_program_to_open_at_the_end(self):
        self.write(os.path.join(self.game, "Game.exe"), b"game")
        script = self.script('<if true_condition="Beta"><then><warn message="Installing the beta"/></then></if>'
                             '<target location="user"><launch_on_shutdown path="Game.exe"/></target>')
        beta = self.install(script, "--conditions", "Beta")
        self.assertIn("WARNING: Installing the beta", beta.stderr)
        self.assertIn('the script asks to open "%s/Game.exe" at the end; installtool opens nothing' % self.game,
                      beta.stderr)
        plain = self.install(script, "--skippostlaunch")
        self.assertNotIn("beta", plain.stderr)
        self.assertNotIn("asks to open", plain.stderr)


class InterruptTest(InstallToolTest):
    """Ctrl-C stops the install as the stop button does."""

    FILES = 400

    def setUp(self):
        super().setUp()
        files = {"Data\\File%03d.bin" % i: noise(65536, i) for i in range(self.FILES)}
        self.archive("data.vrk", files, "--compress", "none")
        for i in range(0, self.FILES, 7):
            self.write(os.path.join(self.game, "Data", "File%03d.bin" % i), b"old %d" % i)
        repacks = "\n".join('<repack from="Data\\File%03d.bin" size="65536"/>' % i for i in range(self.FILES))
        self.body = ('<target location="user"><archive origin="installer" path="data.vrk">'
                     '<repack_into type="file" conflict="replace">%s</repack_into></archive></target>' % repacks)

    def run_until(self, marker):
        """Starts the install, sends SIGINT when stderr shows the marker; the exit status and
        the whole of stderr."""
        command = [INSTALLTOOL, self.script(self.body), "--destination", self.game, "--symbol",
                   "InternalArchive=" + self.internal_archive]
        process = subprocess.Popen(command, stderr=subprocess.PIPE, text=True, env=self.env)
        lines = []
        for line in process.stderr:
            lines.append(line)
            if marker in line:
                process.send_signal(signal.SIGINT)
                break
        lines.extend(process.stderr)
        process.stderr.close()
        return process.wait(timeout=120), "".join(lines)

    def test_interrupt_during_the_install_rolls_back(self):
        before = snapshot(self.game)
        status, stderr = self.run_until("<InstallingFile001.bin>")
        self.assertEqual(status, 1, stderr)
        self.assertIn("installtool: stopping the install", stderr)
        self.assertIn("CANCEL: <InstallCanceled>", stderr)
        self.assertEqual(snapshot(self.game), before)


class SignatureTest(InstallToolTest):
    """An archive with a signature attribute must carry a valid strong signature."""

    def setUp(self):
        super().setUp()
        path = self.archive("signed.vrk", {"Data\\Readme.txt": README, "Data\\Unused.bin": b"U" * 4096},
                            "--compress", "none")
        signed = subprocess.run([sys.executable, SIGN, path, "--key", PEM], capture_output=True, text=True)
        self.assertEqual(signed.returncode, 0, signed.stderr)
        self.archive_path = path
        self.body = SIMPLE.replace('path="data.vrk"', 'path="signed.vrk" signature=""') % len(README)
        self.readme = os.path.join(self.game, "Data", "Readme.txt")
        self.write(self.readme, b"old readme")

    def tamper(self):
        with open(self.archive_path, "r+b") as f:
            data = f.read()
            at = data.index(b"U" * 4096) + 100
            f.seek(at)
            f.write(b"V")

    def corrupt_text(self):
        return "<File%sIsCorrupt> <TryDownloadingAgain>" % self.archive_path

    def test_intact_archive_installs(self):
        result = self.install(self.script(self.body))
        self.assertNotIn("IsCorrupt", result.stderr)
        with open(self.readme, "rb") as f:
            self.assertEqual(f.read(), README)

    def test_tampered_archive_fails_the_install(self):
        self.tamper()
        before = snapshot(self.game)
        result = self.install(self.script(self.body), status=1)
        self.assertIn("ERROR: " + self.corrupt_text(), result.stderr)
        self.assertEqual(snapshot(self.game), before)

    def test_tampered_archive_only_warns_with_the_weak_check(self):
        self.tamper()
        result = self.install(self.script(self.body), "--weaksignaturecheck")
        self.assertIn("WARNING: " + self.corrupt_text(), result.stderr)
        with open(self.readme, "rb") as f:
            self.assertEqual(f.read(), README)

if __name__ == "__main__":
    INSTALLTOOL, VRKTOOL = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
