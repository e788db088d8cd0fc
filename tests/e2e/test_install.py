"""`cmake --install` of the built program: the desktop entry names the installed program by its
absolute path, under the prefix given when installing (not the one configured), without the
staging folder of DESTDIR, quoted where the path needs it; desktop-file-validate accepts it, and
GLib's launcher code finds the program from it with no PATH to help.
"""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from gi.repository import Gio, GLib

import harness

BUILD_DIR = harness.BIN_DIR.parent
ENTRY = "share/applications/online.ombrel.desktop.desktop"
PROGRAM = "vekk-ombrel"


class Install(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="vekk-install-"))
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)

    def install(self, prefix, destdir=None):
        env = {k: v for k, v in os.environ.items() if k != "DESTDIR"}
        if destdir is not None:
            env["DESTDIR"] = str(destdir)
        result = subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(prefix)],
                                env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def assert_valid(self, entry):
        result = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True,
                                text=True, timeout=30)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))

    def exec_argv(self, entry):
        keys = GLib.KeyFile()
        keys.load_from_file(str(entry), GLib.KeyFileFlags.NONE)
        return GLib.shell_parse_argv(keys.get_string("Desktop Entry", "Exec"))[1]

    def test_exec_is_the_installed_program(self):
        # A prefix with characters that the Exec key must quote.
        for name in ("plain", "with space", "dollar $HOME and 'quote'"):
            with self.subTest(prefix=name):
                prefix = self.root / name
                self.install(prefix)
                entry = prefix / ENTRY
                self.assert_valid(entry)
                program = prefix / "bin" / PROGRAM
                self.assertEqual(self.exec_argv(entry), [str(program)])
                self.assertEqual(Path(os.path.realpath(program)),
                                 prefix / "libexec" / PROGRAM / PROGRAM)
                self.assertTrue(os.access(program, os.X_OK))
                # What a launcher reads: GLib refuses an entry whose program it cannot find.
                saved_path = os.environ.get("PATH")
                os.environ["PATH"] = "/nonexistent"
                try:
                    info = Gio.DesktopAppInfo.new_from_filename(str(entry))
                finally:
                    os.environ["PATH"] = saved_path
                self.assertIsNotNone(info)

    def test_a_staged_install_names_the_final_place(self):
        stage = self.root / "stage"
        prefix = Path("/opt/vekk-install-test")
        self.install(prefix, destdir=stage)
        entry = stage / prefix.relative_to("/") / ENTRY
        self.assert_valid(entry)
        self.assertEqual(self.exec_argv(entry), [str(prefix / "bin" / PROGRAM)])
        self.assertFalse(prefix.exists())


if __name__ == "__main__":
    harness.main()
