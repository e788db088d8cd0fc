"""Sign-in and server trust of the main window: the HTTP Basic sign-in dialog for the sign-in
URL's host and the trust of that host's certificate, each only when its switch is on.

Two fixture servers of this file serve the same routes: HTTPS (auth-https) with a self-signed
certificate made for the run (for 127.0.0.1, ::1 and localhost), plain HTTP (auth-http).
"127.0.0.1" is the sign-in host of every variant but one; "localhost" names the same address and
stands for another host. Variants: auth-both (basic_auth and ignore_certificate_errors, HTTPS),
auth-basic (Basic only, HTTP, a challenge without a realm), auth-trust (trust only, HTTPS),
auth-neither, auth-ipv6 (both switches, HTTPS on ::1) and auth-frames (Basic only; the page
driver adds frames of the sign-in host from auth-frames-sign-in and auth-frames-other, ports of
their own, so that the requests waiting for an answer hold none of the connections that the
driver's own requests need, and the two ports' requests reach the program at once).

The dialog is driven as a user would: keys typed (XTEST) into the focused field, and read
and pressed through the accessibility tree (atspi_probe.py, run with the system's Python).
"""

import base64
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
from pathlib import Path

import harness
from fixture_server import tls_context
from test_bridge import PageDriver
from pages_support import DRIVER
import xwindows

HTTPS_PORT = harness.port("auth-https")
HTTP_PORT = harness.port("auth-http")
IPV6_PORT = harness.port("auth-ipv6")
DRIVER_PORT = harness.port("auth-frames")
FRAMES_PORT = harness.port("auth-frames-sign-in")
OTHER_FRAMES_PORT = harness.port("auth-frames-other")
SIGN_IN_HOST = "127.0.0.1"
OTHER_HOST = "localhost"
USER = "alice"
# Unusual enough that finding it anywhere means it was written there.
PASSWORD = "qv7-Lorikeet-s3cret-91"
REALM = "Vekk Fixture Area"

START_TIMEOUT = 45  # a program start and a TLS handshake on a loaded machine
# How long a reaction that must not come (a dialog, a request) is waited for after the event
# that would cause it was seen.
QUIET = 2.0

HUB = (harness.SITE_DIR / "auth" / "hub.html").read_bytes()
DIALOG_PREFIXES = ("Sign In to ", "Couldn't Sign In to ")


def basic_value(user, password):
    return "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


def protected(realm):
    """A page behind HTTP Basic sign-in. Its refusal page loads an image, so a test can see
    whether the refusal was ever shown."""
    def answer(request):
        if request.headers.get("authorization") == basic_value(USER, PASSWORD):
            return harness.Response(body=HUB)
        challenge = "Basic" if realm is None else f'Basic realm="{realm}"'
        return harness.Response(status=401, headers={"WWW-Authenticate": challenge},
                                body='<p>Refused.</p><img src="/auth/refusal-shown">')
    return answer


class SignInDialogCase(harness.E2ETestCase):
    """Starts a variant and reads and drives its sign-in dialog."""

    accessibility_bus = True

    def start(self, variant, extra_env=None):
        # The accessibility bridge as a desktop leaves it (the harness turns it off by default),
        # so the dialog can be read as a screen reader does.
        self.app = self.env.start_app(variant,
                                      extra_env={"NO_AT_BRIDGE": None, **(extra_env or {})})
        return self.app

    def probe(self, *args):
        return harness.atspi_probe(self.env, args[0], self.app.pid, *args[1:], timeout=20)

    def dialog_windows(self):
        return [(w, i) for w, i in self.app.visible_windows()
                if i.title and i.title.startswith(DIALOG_PREFIXES)]

    def wait_for_dialog(self, title, timeout=START_TIMEOUT):
        """Waits for the sign-in dialog titled `title`; returns its X window and what the
        accessibility tree shows of it."""
        window, _ = harness.wait_until(
            lambda: next(((w, i) for w, i in self.dialog_windows() if i.title == title), None),
            timeout, f"the dialog {title!r}")

        def focused_tree():
            # A field reports the focus only while its window is the active one.
            tree = self.probe("dump", title)
            return tree if tree and any(f["focused"] for f in tree["fields"]) else None

        tree = harness.wait_until(focused_tree, 10, f"{title!r} active in the accessibility tree")
        return window, tree

    def assert_no_dialog(self):
        harness.assert_stays(lambda: not self.dialog_windows(), QUIET, "no sign-in dialog",
                             seen=lambda: [i.title for _, i in self.dialog_windows()])

    def type_into_dialog(self, window, keys):
        """Types into the dialog's focused field: a list of texts and ("key", name) pairs."""
        for item in keys:
            if isinstance(item, tuple):
                xwindows.key(self.env.vars, item[1])
            else:
                xwindows.type_text(self.env.vars, item, delay=0.015)


class Auth(SignInDialogCase):
    """The sign-in and trust of one page, against the HTTPS and HTTP servers of this file."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="vekk-auth-"))
        cert, key = cls.scratch / "cert.pem", cls.scratch / "key.pem"
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-keyout", str(key), "-out",
             str(cert), "-addext", "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost"],
            check=True, capture_output=True, timeout=30)
        cls.tls = tls_context(cert, key)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.https = harness.FixtureServer(HTTPS_PORT, harness.SITE_DIR, tls=self.tls)
        self.addCleanup(self.https.close)
        self.http = harness.FixtureServer(HTTP_PORT, harness.SITE_DIR)
        self.addCleanup(self.http.close)
        self.next_url = {}
        for server in (self.https, self.http):
            self.serve(server)

    def serve(self, server):
        server.alias("/auth/hub", "auth/hub.html")
        server.route("/auth/protected", protected(REALM))
        server.route("/auth/norealm", protected(None))
        server.route("/auth/next", lambda request, s=server: harness.Response(
            body=self.next_url.get(s.port, ""), content_type="text/plain"))

    # Helpers ----------------------------------------------------------------------------------

    def go(self, server, url):
        """Sends the hub page that `server` serves on to `url`."""
        self.next_url[server.port] = url

    def assert_dialog_keeps_focus_through_reveal(self, window):
        """The main window, revealed by its start-up timer while the dialog asks, comes up behind
        the dialog and leaves it the focus: what the user types goes on into the dialog, which
        the user sees above the window (openbox puts a window that maps on top)."""
        main = harness.wait_until(
            lambda: next((w for w, _ in self.app.visible_windows() if w != window), None),
            START_TIMEOUT, "the main window revealed behind the dialog")

        def dialog_above():
            order = xwindows.stacking_order(self.env.vars)
            return (window.id in order and main.id in order
                    and order.index(window.id) > order.index(main.id))

        def stack():
            return [hex(w) for w in xwindows.stacking_order(self.env.vars)]

        harness.wait_until(dialog_above, 10, "the dialog above the main window", seen=stack)
        harness.assert_stays(
            lambda: dialog_above() and xwindows.active_window(self.env.vars) == window.id, QUIET,
            "the dialog stays above the main window and the active window",
            seen=lambda: (stack(), xwindows.active_window(self.env.vars)))

    def wait_for_hub(self, server, host):
        try:
            return server.wait_for_report(
                lambda r: r.kind == "hub" and r.data["data"]["host"] == host, START_TIMEOUT)
        except TimeoutError as error:
            # Whether the page ever asked the servers for anything tells a page that never
            # loaded from one whose report was lost.
            def sign_in(request):
                # What the dialog sent, without the password itself: typed keys that went
                # astray show as a wrong user name or a password of the wrong length.
                value = request.headers.get("authorization")
                if not value:
                    return None
                text = base64.b64decode(value.split()[-1]).decode(errors="replace")
                user, _, password = text.partition(":")
                return f"{user}:{'right' if password == PASSWORD else len(password)}"

            def traffic(s):
                requests = [(r.method, r.path, r.headers.get("host"), sign_in(r))
                            for r in s.requests()]
                return f"{s.port}: requests {requests}, handshakes {s.handshakes()}"

            seen = "; ".join(traffic(s) for s in (self.https, self.http))
            raise TimeoutError(f"{error}; servers saw {seen}") from None

    def protected_requests(self, server, path="/auth/protected"):
        return [r.headers.get("authorization") for r in server.requests(path)]

    def assert_not_loaded_from(self, server, host, path="/auth/hub"):
        def hosts():
            return [r.headers.get("host") for r in server.requests(path)]

        harness.assert_stays(lambda: f"{host}:{server.port}" not in hosts(), QUIET,
                             f"no load of {path} from {host}", seen=hosts)

    # Tests ------------------------------------------------------------------------------------

    def test_sign_in_with_trust_then_other_host(self):
        """Both switches: the certificate of the sign-in host is trusted, the dialog asks with the
        realm, a wrong password brings the failure texts, the right one loads the page and is
        written nowhere; a Basic challenge of another host gets no dialog."""
        self.start("auth-both")
        window, tree = self.wait_for_dialog(f"Sign In to {SIGN_IN_HOST}")
        # The certificate was refused once, trusted, and the page loaded again over TLS.
        self.assertFalse(self.https.handshakes()[0].succeeded)
        self.assertEqual(self.protected_requests(self.https), [None])
        self.assertEqual(tree["labels"][:2], [
            f"Sign In to {SIGN_IN_HOST}", f"Enter the username and password for {REALM}."])
        self.assertIn("Username:", tree["labels"])
        self.assertIn("Password:", tree["labels"])
        self.assertEqual(sorted(tree["buttons"]), ["Cancel", "Sign In"])
        # The user name field has the focus; the password field hides its text.
        self.assertEqual(sorted(tree["fields"], key=lambda field: field["hidden"]),
                         [{"hidden": False, "focused": True}, {"hidden": True, "focused": False}])
        self.assert_dialog_keeps_focus_through_reveal(window)

        # Enter in the password field signs in.
        self.type_into_dialog(window, [USER, ("key", "Tab"), "wrong-password", ("key", "Return")])
        window, tree = self.wait_for_dialog(f"Couldn't Sign In to {SIGN_IN_HOST}")
        self.assertEqual(tree["labels"][:2], [
            f"Couldn't Sign In to {SIGN_IN_HOST}",
            "The username or password was incorrect. Try again."])
        self.assertEqual(self.protected_requests(self.https)[-1],
                         basic_value(USER, "wrong-password"))

        # Enter in the user name field signs in too.
        self.type_into_dialog(window, [USER, ("key", "Tab"), PASSWORD, ("key", "shift+Tab"),
                                       ("key", "Return")])
        self.wait_for_hub(self.https, f"{SIGN_IN_HOST}:{HTTPS_PORT}")
        self.assertEqual(self.protected_requests(self.https)[-1], basic_value(USER, PASSWORD))
        self.assertEqual(self.dialog_windows(), [])
        self.assertEqual(self.https.requests("/auth/refusal-shown"), [])

        # Another host name of the same server: the engine's own handling, not our dialog.
        self.go(self.https, f"http://{OTHER_HOST}:{HTTP_PORT}/auth/protected")
        self.http.wait_for_request(
            lambda r: r.path == "/auth/protected"
            and r.headers.get("host") == f"{OTHER_HOST}:{HTTP_PORT}", START_TIMEOUT)
        self.assert_no_dialog()

        self.assert_secret_written_nowhere()

    def assert_secret_written_nowhere(self):
        secrets = [PASSWORD.encode(), basic_value(USER, PASSWORD).split()[1].encode()]
        self.app.stop()
        found = []
        for path in self.env.root.rglob("*"):
            if path.is_file() and not path.is_symlink():
                try:
                    data = path.read_bytes()
                except OSError:
                    continue
                found += [str(path) for secret in secrets if secret in data]
        output = (self.app.stdout() + self.app.stderr()).encode()
        found += [f"output: {secret!r}" for secret in secrets if secret in output]
        self.assertEqual(found, [])

    def test_ipv6_sign_in_host(self):
        """An IPv6 address as the sign-in host, for which the engine names no host: its
        certificate is trusted, the dialog names the address without brackets and the right
        password loads the page."""
        server = harness.FixtureServer(IPV6_PORT, harness.SITE_DIR, tls=self.tls, host="::1")
        self.addCleanup(server.close)
        self.serve(server)
        self.start("auth-ipv6")
        window, tree = self.wait_for_dialog("Sign In to ::1")
        self.assertEqual(tree["labels"][:2],
                         ["Sign In to ::1", f"Enter the username and password for {REALM}."])
        self.assertFalse(server.handshakes()[0].succeeded)
        self.type_into_dialog(window, [USER, ("key", "Tab"), PASSWORD, ("key", "Return")])
        self.wait_for_hub(server, f"[::1]:{IPV6_PORT}")
        self.assertEqual(self.protected_requests(server), [None, basic_value(USER, PASSWORD)])
        self.assertEqual(self.dialog_windows(), [])

    def test_cancel_keeps_the_blank_page(self):
        """Cancel ends the load: the refusal page is never shown and nothing else loads."""
        self.start("auth-both")
        self.wait_for_dialog(f"Sign In to {SIGN_IN_HOST}")
        self.assertTrue(self.probe("press", f"Sign In to {SIGN_IN_HOST}", "Cancel"))
        harness.wait_until(lambda: not self.dialog_windows(), 10, "the dialog to close")
        def state():
            return (self.https.requests("/auth/refusal-shown"),
                    self.protected_requests(self.https), self.https.reports(),
                    self.dialog_windows())

        harness.assert_stays(lambda: state() == ([], [None], [], []), QUIET,
                             "no refusal page, no further load, no report and no dialog",
                             seen=state)

    def test_basic_only_asks_for_this_server_and_trusts_nothing(self):
        """Basic only: a challenge without a realm asks for "this server"; the "Sign In" button
        signs in; the sign-in host's certificate is not trusted."""
        self.start("auth-basic")
        window, tree = self.wait_for_dialog(f"Sign In to {SIGN_IN_HOST}")
        self.assertEqual(tree["labels"][:2], [
            f"Sign In to {SIGN_IN_HOST}", "Enter the username and password for this server."])
        self.type_into_dialog(window, [USER, ("key", "Tab"), PASSWORD])
        self.assertTrue(self.probe("press", f"Sign In to {SIGN_IN_HOST}", "Sign In"))
        self.wait_for_hub(self.http, f"{SIGN_IN_HOST}:{HTTP_PORT}")
        self.assertEqual(self.protected_requests(self.http, "/auth/norealm"),
                         [None, basic_value(USER, PASSWORD)])

        self.go(self.http, f"https://{SIGN_IN_HOST}:{HTTPS_PORT}/auth/hub")
        self.https.wait_for_handshake(lambda h: not h.succeeded, START_TIMEOUT)
        self.assert_not_loaded_from(self.https, SIGN_IN_HOST)

    def test_trust_only_trusts_the_sign_in_host_alone(self):
        """Trust only: the sign-in host's certificate is trusted (the page starts after a blank
        page), another host name's is not."""
        self.start("auth-trust")
        hub = self.wait_for_hub(self.https, f"{SIGN_IN_HOST}:{HTTPS_PORT}")
        self.assertFalse(self.https.handshakes()[0].succeeded)
        # The blank start page is the first history entry.
        self.assertEqual(hub.data["data"]["history"], 2)

        self.go(self.https, f"https://{OTHER_HOST}:{HTTPS_PORT}/auth/hub")
        self.https.wait_for_handshake(lambda h: h.server_name == OTHER_HOST, START_TIMEOUT)
        self.assert_not_loaded_from(self.https, OTHER_HOST)

    def test_trust_only_leaves_basic_to_the_engine(self):
        """Trust only: a Basic challenge of the sign-in host itself gets no dialog."""
        self.start("auth-trust")
        self.wait_for_hub(self.https, f"{SIGN_IN_HOST}:{HTTPS_PORT}")
        self.go(self.https, f"https://{SIGN_IN_HOST}:{HTTPS_PORT}/auth/protected")
        self.https.wait_for_request(lambda r: r.path == "/auth/protected", START_TIMEOUT)
        self.assert_no_dialog()

    def test_neither_starts_directly_and_trusts_nothing(self):
        """Neither switch: no handler, the window opens its URL directly (one history entry),
        and no certificate is trusted."""
        self.start("auth-neither")
        hub = self.wait_for_hub(self.http, f"{SIGN_IN_HOST}:{HTTP_PORT}")
        self.assertEqual(hub.data["data"]["history"], 1)
        self.go(self.http, f"https://{SIGN_IN_HOST}:{HTTPS_PORT}/auth/hub")
        self.https.wait_for_handshake(lambda h: True, START_TIMEOUT)
        self.assert_not_loaded_from(self.https, SIGN_IN_HOST)


STORM_FRAMES = 100
STORM_REALM = "Storm Area"
OTHER_REALM = "Other Area"


class DialogLog:
    """Follows the program's sign-in dialogs in a thread of its own while it runs: each dialog
    window seen, and the most seen at once."""

    def __init__(self, case):
        self._case = case
        self._stop = threading.Event()
        self.seen = []
        self.most_at_once = 0
        self._thread = threading.Thread(target=self._run, name="dialogs", daemon=True)
        self._thread.start()
        case.addCleanup(self.stop)

    def _run(self):
        while not self._stop.is_set():
            try:
                windows = [w.id for w, _ in self._case.dialog_windows()]
            except Exception:  # noqa: BLE001 - a window vanished while it was looked at
                windows = []
            self.most_at_once = max(self.most_at_once, len(windows))
            self.seen += [w for w in windows if w not in self.seen]
            self._stop.wait(0.05)

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=10)


class AuthStorm(SignInDialogCase):
    """A page that adds a hundred frames of the sign-in host at once, each asking for a password:
    one dialog asks, its answer goes to every frame, and the page answers the bridge meanwhile."""

    def setUp(self):
        super().setUp()
        self.site = harness.FixtureServer(DRIVER_PORT, harness.SITE_DIR)
        self.addCleanup(self.site.close)
        self.frames = harness.FixtureServer(FRAMES_PORT, harness.SITE_DIR)
        self.addCleanup(self.frames.close)
        self.frames.route("/storm/frame", self.frame_page(STORM_REALM))
        self.other_frames = harness.FixtureServer(OTHER_FRAMES_PORT, harness.SITE_DIR)
        self.addCleanup(self.other_frames.close)
        self.other_frames.route("/other/frame", self.frame_page(OTHER_REALM))
        self.driver = PageDriver([self.site])

    @staticmethod
    def frame_page(realm):
        def answer(request):
            if request.headers.get("authorization") == basic_value(USER, PASSWORD):
                return harness.Response(body="<p>Signed in.</p>")
            return harness.Response(status=401,
                                    headers={"WWW-Authenticate": f'Basic realm="{realm}"'},
                                    body="<p>Refused.</p>")
        return answer

    def add_frames(self, page, server, folder, count):
        page.value(f"""
            for (let i = 0; i < {count}; i++) {{
              const frame = document.createElement("iframe");
              frame.src = "http://{SIGN_IN_HOST}:{server.port}/{folder}/frame?i=" + i;
              frame.width = 40;
              frame.height = 20;
              document.body.appendChild(frame);
            }}""")

    @staticmethod
    def frames_asked(server, folder, authorization):
        """The frame numbers whose request in `folder` came with `authorization`."""
        return {r.query.get("i") for r in server.requests(f"/{folder}/frame")
                if r.headers.get("authorization") == authorization}

    def start_storm(self):
        # The engine's web process can die while it paints through Mesa's software renderer
        # (llvmpipe, the only GL of a machine without a GPU, as under Xvfb here): the kernel log
        # names the engine's GPU painting and compositor threads (SkiaGPUWorker,
        # ThreadedCompositor) in Mesa's swrast_dri.so and the LLVM that compiles its shaders. A
        # hundred frames painting at once made that likely enough to fail these cases now and then,
        # so the storm's page paints without GL: what is tested here is the sign-in dialogs.
        self.start("auth-frames", {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"})
        page = self.driver.new_page(lambda p: p.href == self.site.url(DRIVER))
        self.app.wait_for_visible_window(START_TIMEOUT)
        dialogs = DialogLog(self)
        self.add_frames(page, self.frames, "storm", STORM_FRAMES)
        return page, dialogs

    def assert_responsive(self, page):
        """The page runs a script and calls the bridge within moments while requests wait."""
        started = time.monotonic()
        self.assertEqual(page.run('return await window.__SHELL__.invoke('
                                  '"plugin:window|is_fullscreen", {});', timeout=10),
                         {"ok": True, "value": False})
        self.assertLess(time.monotonic() - started, 5.0)

    def test_one_answer_signs_every_frame_in(self):
        """A hundred frames of one realm and a few of another: one dialog at a time, one for each
        realm, each answer taken by every frame of its realm."""
        page, dialogs = self.start_storm()
        self.add_frames(page, self.other_frames, "other", 3)
        asked = []
        for _ in range(2):
            window, tree = self.wait_for_dialog(f"Sign In to {SIGN_IN_HOST}")
            if not asked:
                self.assert_responsive(page)
                harness.assert_stays(lambda: len(self.dialog_windows()) == 1, QUIET,
                                     "one dialog while the frames wait",
                                     seen=self.dialog_windows)
            asked.append(tree["labels"][1])
            self.type_into_dialog(window, [USER, ("key", "Tab"), PASSWORD, ("key", "Return")])
            harness.wait_until(lambda: window not in [w for w, _ in self.dialog_windows()], 10,
                               "the answered dialog to close")
        self.assertEqual(sorted(asked), [f"Enter the username and password for {realm}."
                                         for realm in (OTHER_REALM, STORM_REALM)])
        right = basic_value(USER, PASSWORD)

        def signed_in():
            return (len(self.frames_asked(self.frames, "storm", right)),
                    len(self.frames_asked(self.other_frames, "other", right)))

        harness.wait_until(lambda: signed_in() == (STORM_FRAMES, 3), START_TIMEOUT,
                           "every frame signed in", seen=signed_in)
        self.assert_no_dialog()
        self.assertEqual((len(dialogs.seen), dialogs.most_at_once), (2, 1))
        self.assert_responsive(page)

    def test_one_escape_cancels_every_frame(self):
        """Escape in the one dialog cancels every frame of its realm, those whose requests come
        after it too; the page goes on answering."""
        page, dialogs = self.start_storm()
        self.wait_for_dialog(f"Sign In to {SIGN_IN_HOST}")
        xwindows.key(self.env.vars, "Escape")
        harness.wait_until(
            lambda: len(self.frames_asked(self.frames, "storm", None)) == STORM_FRAMES,
            START_TIMEOUT, "every frame's request",
            seen=lambda: len(self.frames_asked(self.frames, "storm", None)))
        self.assert_no_dialog()
        self.assertEqual((len(dialogs.seen), dialogs.most_at_once), (1, 1))
        self.assertEqual([r for r in self.frames.requests("/storm/frame")
                          if r.headers.get("authorization")], [])
        self.assert_responsive(page)


if __name__ == "__main__":
    harness.main()
