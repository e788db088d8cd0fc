"""Frames of other sites and other hosts: a frame of another origin opens no browser tab, pop-up
or download without the user's click; another host's password challenge never shows a dialog;
a dangling link in the download folder does not block its name; the engine's web processes run
in a sandbox that does not show them the user's home, or without it, with one line, where the
sandbox cannot start.

Variants: hostile-frames (new_window on) and hostile-auth-on / hostile-auth-off (basic_auth on
and off, on one port). The fixture server's name "localhost" is the
other site; "127.0.0.1" is the configured one. Clicks are real pointer clicks (XTEST), so the
engine sees a user's activation; everything else is page script without one.
"""

import json
import os
import textwrap
from pathlib import Path

import harness
from test_bridge import PageDriver
import pages_support
from pages_support import DRIVER, LANDING, PagesCase
import xwindows

FRAMES_PORT = harness.port("hostile-frames")
AUTH_PORT = harness.port("hostile-auth-on")
START_TIMEOUT = 45
QUIET = 2.0
PAYLOAD = b"hostile frame payload\n"

# The frame covers the lower half of the page, and whatever the frame's script puts in it covers
# the whole frame, so a click in the lower part of the window lands on it.
ADD_FRAME = """
const frame = document.createElement("iframe");
frame.src = %s;
frame.style.cssText = "position:fixed;left:0;top:50%%;width:100%%;height:50%%;border:0";
document.body.appendChild(frame);
"""
COVER = ("position:fixed;left:0;top:0;width:100%;height:100%;display:block;"
         "background:#cde;margin:0")


def serve_downloads(server):
    server.route("/hostile/file.bin", harness.Response(
        body=PAYLOAD, content_type="application/octet-stream"))
    server.route("/hostile/attach", harness.Response(
        body=PAYLOAD, content_type="application/octet-stream",
        headers={"Content-Disposition": 'attachment; filename="../../.bashrc"'}))


class HostileFrames(PagesCase):
    variant = "hostile-frames"
    port = FRAMES_PORT

    def setUp(self):
        super().setUp()
        serve_downloads(self.server)
        self.window, _ = self.app.wait_for_visible_window(START_TIMEOUT)

    def add_frame(self):
        src = f"http://localhost:{FRAMES_PORT}{DRIVER}?hostile"
        self.page.value(ADD_FRAME % json.dumps(src))
        return self.driver.new_page(lambda p: p.frame == "child" and p.href == src)

    def click_in_frame(self):
        """A real click in the lower part of the window, where the frame is."""
        info = self.window.info()
        self.window.activate()
        x, y = info.x + info.width // 2, info.y + info.height * 3 // 4
        xwindows.click(self.env.vars, x, y)

    def downloads(self):
        return sorted(p.name for p in self.env.download_dir.iterdir())

    def test_frame_links_open_only_on_a_click_and_one_per_click(self):
        frame = self.add_frame()
        frame.value(textwrap.dedent(f"""
            const post = url => parent.postMessage({{ type: "vekk:frame-external-link", url }}, "*");
            const cover = document.createElement("div");
            cover.style.cssText = {json.dumps(COVER)};
            cover.addEventListener("click", () => {{
              for (let i = 0; i < 10; i++) post("http://external.test/click-" + i);
            }});
            document.body.appendChild(cover);
            for (let i = 0; i < 10; i++) post("http://external.test/auto-" + i);"""))
        self.settle(lambda: not [u for u in self.opened() if "external.test" in u],
                    "nothing of external.test opened")

        self.click_in_frame()
        self.wait_opened("http://external.test/click-0")
        self.settle(lambda: [u for u in self.opened() if "external.test" in u]
                    == ["http://external.test/click-0"], "only the clicked link opened")

    def test_frame_pop_up_needs_a_click_and_the_site_pop_up_opens(self):
        frame = self.add_frame()
        # A named target passes the page scripts by and reaches the engine.
        popup = f"http://localhost:{FRAMES_PORT}{LANDING}?frame-popup"
        frame.value(f"window.open({json.dumps(popup)}, 'hostile-popup');")
        self.app.wait_for_stderr(r"\[Vekk\] Refused a window that a frame of another site "
                                 r"opened without the user: .*frame-popup", START_TIMEOUT)
        # A blank pop-up names no opener to the engine: it is closed once its document shows
        # that a frame of another site opened it, before it is ever shown.
        count = len(self.app.windows())
        self.assertTrue(frame.value(textwrap.dedent("""
            const popup = window.open("");
            popup.document.write("<p>written by the frame</p>");
            return popup !== null;""")))
        self.app.wait_for_stderr(r"\[Vekk\] Closed a window that a frame of another site "
                                 r"opened without the user", START_TIMEOUT)
        harness.wait_until(lambda: len(self.app.windows()) == count, 10, "the pop-up closed")
        self.assertEqual(len(self.app.visible_windows()), 1)

        # The site's own blank pop-up is shown.
        self.assertTrue(self.open_by_script("return window.open('') !== null;"))
        harness.wait_until(lambda: len(self.app.visible_windows()) == 2, 10,
                           "the site's blank pop-up shown")

        # The site's own sign-in pop-up, opened by script as well, still opens.
        self.server.alias("/signin/apple", "pages/landing.html")
        count = len(self.app.windows())
        self.open_after_pace("window.open('/signin/apple', 'AppleAuthentication');")
        self.wait_new_page("/signin/apple")
        harness.wait_until(lambda: len(self.app.windows()) == count + 1, 10, "a sign-in pop-up")
        harness.assert_stays(
            lambda: len(self.app.windows()) == count + 1
            and not [r for r in self.server.requests(LANDING) if "frame-popup" in r.query],
            pages_support.QUIET, f"{count + 1} windows and no request from the frame's pop-up",
            seen=lambda: (self.app.windows(), self.server.requests(LANDING)))

    def test_frame_downloads_need_a_click(self):
        frame = self.add_frame()
        frame.value(textwrap.dedent("""
            const link = document.createElement("a");
            link.href = "/hostile/file.bin?auto";
            link.download = "";
            document.body.appendChild(link);
            link.click();
            const nested = document.createElement("iframe");
            nested.src = "/hostile/attach";
            document.body.appendChild(nested);"""))
        refusal = r"\[Vekk\] Refused a download that a frame of another site began without the user: "
        self.app.wait_for_stderr(refusal + r".*/hostile/file\.bin\?auto", START_TIMEOUT)
        self.app.wait_for_stderr(refusal + r".*/hostile/attach", START_TIMEOUT)
        harness.assert_stays(
            lambda: self.downloads() == [] and not self.page.value(
                "return document.body.textContent.includes('Download');"),
            QUIET, "no download and no download toast", seen=self.downloads)

        # A click on a download link in the frame saves the file.
        frame.value(textwrap.dedent(f"""
            const link = document.createElement("a");
            link.href = "/hostile/file.bin?click";
            link.download = "";
            link.textContent = "download";
            link.style.cssText = {json.dumps(COVER)};
            document.body.appendChild(link);"""))
        self.click_in_frame()
        harness.wait_until(lambda: self.downloads() == ["file.bin"], START_TIMEOUT, "file.bin saved")
        harness.wait_until(
            lambda: (self.env.download_dir / "file.bin").read_bytes() == PAYLOAD, 10,
            "the whole file")

    def test_dangling_link_takes_its_name_and_the_site_downloads_by_itself(self):
        os.symlink("/nonexistent/target.pdf", self.env.download_dir / "dangle.pdf")
        self.page.value(textwrap.dedent("""
            const link = document.createElement("a");
            link.href = "/hostile/file.bin?site";
            link.download = "dangle.pdf";
            document.body.appendChild(link);
            link.click();
            link.remove();"""))
        saved = self.env.download_dir / "dangle-1.pdf"
        harness.wait_until(lambda: saved.exists() and saved.read_bytes() == PAYLOAD,
                           START_TIMEOUT, "dangle-1.pdf saved")
        self.assertTrue((self.env.download_dir / "dangle.pdf").is_symlink())
        self.assertFalse(Path("/nonexistent/target.pdf").exists())


def web_processes(app_pid):
    """The engine's web processes started under the program (through bubblewrap or not)."""
    children = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            name = (entry / "comm").read_text().strip()
        except OSError:
            continue
        children[int(entry.name)] = (int(fields[1]), name)

    def descends(pid):
        while pid in children and pid > 1:
            pid = children[pid][0]
            if pid == app_pid:
                return True
        return False

    return [pid for pid, (_, name) in children.items()
            if name.startswith("WebKitWebProces") and descends(pid)]


class Sandbox(harness.E2ETestCase):
    port = FRAMES_PORT

    def start(self, extra_env=None):
        self.planted = self.env.home / "planted-secret.txt"
        self.planted.write_text("the user's own file\n")
        self.app = self.env.start_app("hostile-frames", extra_env=extra_env)
        driver = PageDriver([self.server])
        page = driver.new_page(lambda p: p.href == self.server.url(DRIVER))
        self.assertEqual(page.value("return 6 * 7;"), 42)
        pids = harness.wait_until(lambda: web_processes(self.app.pid), 10, "a web process")
        return pids

    def seen_from(self, pid):
        return Path(f"/proc/{pid}/root{self.planted}").exists()

    def test_web_process_does_not_see_the_home_folder(self):
        pids = self.start()
        if "the X display's socket" in self.app.stderr():
            # Test runs in network namespaces of their own share /tmp/.X11-unix: another run's
            # X server may have taken this display's socket file, which the sandbox would need.
            self.skipTest("this X server's socket file is not reachable: " + self.app.stderr())
        self.assertTrue(self.seen_from(self.app.pid))
        for pid in pids:
            self.assertFalse(self.seen_from(pid), f"web process {pid} sees the home folder")
        self.assertNotIn("without the web process sandbox", self.app.stderr())

    def test_pages_run_without_the_sandbox_where_it_cannot_start(self):
        # A bubblewrap that cannot make namespaces, as in a container without user namespaces.
        tools = self.env.root / "tools"
        tools.mkdir()
        fake = tools / "bwrap"
        fake.write_text("#!/bin/sh\necho 'bwrap: No permissions to creating new namespace' >&2\n"
                        "exit 1\n")
        fake.chmod(0o755)
        pids = self.start({"PATH": f"{tools}:{self.env.vars['PATH']}"})
        lines = [line for line in self.app.stderr().splitlines() if "sandbox" in line]
        self.assertEqual(lines, ["[Vekk] Web pages run without the web process sandbox: bwrap "
                                 "cannot make its namespaces here: bwrap: No permissions to "
                                 "creating new namespace"])
        self.assertTrue(all(self.seen_from(pid) for pid in pids))


class OtherHosts(harness.E2ETestCase):
    """Basic challenges of another host, in a frame and in the main frame, with basic_auth on and
    off: no dialog of any kind, and the load ends. The sign-in host keeps the program's dialog."""

    port = AUTH_PORT
    accessibility_bus = True

    def setUp(self):
        super().setUp()
        self.server.route("/hostile/protected", harness.Response(
            status=401, headers={"WWW-Authenticate": 'Basic realm="Hostile"'},
            body='<p>Refused.</p><img src="/hostile/refusal-shown">'))

    def probe(self, command, *args):
        return harness.atspi_probe(self.env, command, self.app.pid, *args, timeout=20)

    def password_fields(self):
        return self.probe("passwords", "")

    def challenged(self, host, count):
        def seen():
            return len([r for r in self.server.requests("/hostile/protected")
                        if r.headers.get("host") == f"{host}:{AUTH_PORT}"]) >= count
        harness.wait_until(seen, START_TIMEOUT, f"a challenge from {host}")

    def assert_no_dialog(self):
        # A look walks the accessibility tree, which keeps the page's process busy while it
        # lasts: one look now and one at the end, not a steady stream of them.
        harness.assert_stays(
            lambda: self.password_fields() == 0 and len(self.app.visible_windows()) == 1, QUIET,
            "no password field and one visible window", interval=QUIET,
            seen=lambda: (self.password_fields(), self.app.visible_windows()))

    def add_frame(self, page, url):
        page.value(textwrap.dedent(f"""
            const frame = document.createElement("iframe");
            frame.src = {json.dumps(url)};
            document.body.appendChild(frame);"""))

    def check_hosts(self, variant, sign_in_dialog):
        self.app = self.env.start_app(variant, extra_env={"NO_AT_BRIDGE": "0"})
        driver = PageDriver([self.server])
        page = driver.new_page(lambda p: p.href == self.server.url(DRIVER))
        self.app.wait_for_visible_window(START_TIMEOUT)
        other = f"http://localhost:{AUTH_PORT}/hostile/protected"
        sign_in = f"http://127.0.0.1:{AUTH_PORT}/hostile/protected"

        # In a frame: the request is cancelled at once, without a dialog.
        self.add_frame(page, other)
        self.challenged("localhost", 1)
        self.app.wait_for_stderr(r"\[Vekk\] Refused a sign-in request from localhost",
                                 START_TIMEOUT)
        self.assert_no_dialog()

        # The sign-in host gets the program's own dialog when basic_auth is on, else nothing.
        self.add_frame(page, sign_in)
        self.challenged("127.0.0.1", 1)
        if sign_in_dialog:
            title = "Sign In to 127.0.0.1"
            harness.wait_until(
                lambda: any(i.title == title for _, i in self.app.visible_windows()),
                START_TIMEOUT, "the program's sign-in dialog")
            self.assertTrue(self.probe("press", title, "Cancel"))
            harness.wait_until(lambda: len(self.app.visible_windows()) == 1, 10,
                               "the dialog to close")
        else:
            self.app.wait_for_stderr(r"\[Vekk\] Refused a sign-in request from 127\.0\.0\.1",
                                     START_TIMEOUT)
            self.assert_no_dialog()

        # As the main frame: the navigation is cancelled (the program's dialog for the frame
        # goes with the page's loads), and nothing asks for a password.
        page.value(f"setTimeout(() => {{ location.href = {json.dumps(other)}; }}, 0);")
        self.challenged("localhost", 2)
        harness.wait_until(
            lambda: self.app.stderr().count("Refused a sign-in request from localhost") == 2,
            START_TIMEOUT, "the main frame's request refused")
        self.assert_no_dialog()
        self.assertEqual(self.server.requests("/hostile/refusal-shown"), [])

    def test_basic_auth_on(self):
        self.check_hosts("hostile-auth-on", sign_in_dialog=True)

    def test_basic_auth_off(self):
        self.check_hosts("hostile-auth-off", sign_in_dialog=False)


if __name__ == "__main__":
    harness.main()
