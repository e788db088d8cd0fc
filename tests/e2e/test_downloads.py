"""Downloads, seen from the page and from the fixture server: the command `download_file` with the
page's cookie, user agent and Referer, redirects, failures and their texts and toasts, free file
names, many downloads at once, a connection that breaks during the body, and the web view's own
downloads of blob: and data: links through the download hook. The page side is
test_download_pages.py.

Variant dl-basic (start page /bridge/driver.html, download folder: the user's, ~/Downloads in
the test's HOME). A second fixture server (downloads-other-origin) is another origin; a raw
socket server (downloads-broken) breaks its answers on purpose, and a third fixture server
(downloads-proxy) plays a proxy. The test pages record what the program toasts by defining
`vekkToast` themselves.
"""

import json
import socket
import threading

import harness
from harness import FixtureServer, Response
from test_bridge import DriverTestCase, PageDriver

PORT = harness.port("dl-basic")
OTHER_PORT = harness.port("downloads-other-origin")
BROKEN_PORT = harness.port("downloads-broken")
PROXY_PORT = harness.port("downloads-proxy")
ORIGIN = f"http://127.0.0.1:{PORT}"
OTHER_ORIGIN = f"http://127.0.0.1:{OTHER_PORT}"
DRIVER = "/bridge/driver.html"

START = "Start downloading~"
SUCCESS = "Download successful, saved to download directory~"
FAILED = "Download failed~"
CANNOT_SAVE = "Cannot save to the download directory~"

RECORD_TOASTS = """
window.toasts = [];
window.vekkToast = message => window.toasts.push(message);
return true;"""


def download(page, url, filename, timeout=60):
    """Calls download_file from the page (whose toasts RECORD_TOASTS records); returns the
    outcome with the toasts that the download showed."""
    return page.value(f"""
        window.toasts.length = 0;
        let outcome;
        try {{
          outcome = {{ok: true, value: await window.__SHELL__.invoke("download_file",
              {{params: {{url: {json.dumps(url)}, filename: {json.dumps(filename)}, language: "en"}}}})}};
        }} catch (error) {{
          outcome = {{ok: false, error: String(error)}};
        }}
        // Toasts are posted to the page; give the last one a moment to arrive.
        await new Promise(resolve => setTimeout(resolve, 150));
        outcome.toasts = window.toasts.slice();
        return outcome;""", timeout=timeout)


class BrokenServer:
    """Answers every connection with a head that promises more body than it sends, then closes
    the connection."""

    def __init__(self, port, sent=64 * 1024, promised=10 * 1024 * 1024):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(8)
        self.sent, self.promised = sent, promised
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                try:
                    conn.recv(65536)
                    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                 + f"Content-Length: {self.promised}\r\n\r\n".encode()
                                 + b"x" * self.sent)
                except OSError:
                    pass

    def close(self):
        self.sock.close()


class Downloads(DriverTestCase):
    port = PORT
    other_port = OTHER_PORT
    variant = "dl-basic"

    def setUp(self):
        super().setUp()
        self.assertTrue(self.page.has_bridge)
        self.page.value(RECORD_TOASTS)
        self.downloads = self.env.download_dir

    def download(self, url, filename, language="en-US", page_url=None, timeout=30):
        """Calls download_file from the page as the main page script does; returns the page's
        outcome and the toasts shown since the call."""
        params = {"url": url, "filename": filename, "language": language}
        script = f"""
            window.toasts.length = 0;
            const params = {json.dumps(params)};
            params.user_agent = navigator.userAgent;
            params.page_url = {json.dumps(page_url)} || location.href;
            let outcome;
            try {{
              outcome = {{ok: true, value: await window.__SHELL__.invoke("download_file", {{params}})}};
            }} catch (error) {{
              outcome = {{ok: false, error: String(error)}};
            }}
            // Toasts are posted to the page; give the last one a moment to arrive.
            await new Promise(resolve => setTimeout(resolve, 150));
            outcome.toasts = window.toasts.slice();
            return outcome;"""
        return self.page.value(script, timeout=timeout)

    def files(self):
        return sorted(p.name for p in self.downloads.iterdir())

    def test_downloads_carry_the_page_and_fail_as_told(self):
        body = bytes(range(256)) * 1024
        self.server.route("/set-cookie", Response(
            body="ok", headers={"Set-Cookie": "session=s3cr3t; Path=/"}))
        self.server.route("/files/report.pdf", Response(body=body, content_type="application/pdf"))
        # The site sets its cookie through the engine, as a signed-in page would have it.
        self.page.value('await fetch("/set-cookie"); return document.cookie;')
        user_agent = self.page.value("return navigator.userAgent;")

        outcome = self.download(ORIGIN + "/files/report.pdf", "report.pdf")
        self.assertEqual(outcome, {"ok": True, "value": None, "toasts": [START, SUCCESS]})
        self.assertEqual((self.downloads / "report.pdf").read_bytes(), body)
        request = self.server.requests("/files/report.pdf")[-1]
        self.assertIn("session=s3cr3t", request.headers.get("cookie", ""))
        self.assertEqual(request.headers.get("user-agent"), user_agent)
        self.assertEqual(request.headers.get("referer"), ORIGIN + DRIVER)
        self.assertNotIn("accept", request.headers)  # nothing but the page's headers

        # The same name again takes the next free one; the first file is untouched.
        self.assertTrue(self.download(ORIGIN + "/files/report.pdf", "report.pdf")["ok"])
        self.assertEqual(self.files(), ["report-1.pdf", "report.pdf"])

        # A name that tries to leave the folder keeps only its last part.
        self.assertTrue(self.download(ORIGIN + "/files/report.pdf", "../../etc/passwd")["ok"])
        self.assertTrue((self.downloads / "passwd").is_file())

        # A page address of another origin than the window's page gives no Referer.
        self.download(ORIGIN + "/files/report.pdf", "r.pdf", page_url=OTHER_ORIGIN + "/x")
        self.assertNotIn("referer", self.server.requests("/files/report.pdf")[-1].headers)

        # Toasts in the page's language.
        outcome = self.download(ORIGIN + "/files/report.pdf", "zh.pdf", language="zh-CN")
        self.assertEqual(outcome["toasts"], ["开始下载中~", "下载成功，已保存到下载目录~"])

        # 204 saves an empty file.
        self.server.route("/empty", Response(status=204))
        self.assertTrue(self.download(ORIGIN + "/empty", "empty.txt")["ok"])
        self.assertEqual((self.downloads / "empty.txt").read_bytes(), b"")

        before = self.files()
        failures = [
            (ORIGIN + "/missing.pdf", "Download failed with HTTP status 404 Not Found", FAILED),
            (ORIGIN + "/no-location", "Download failed with HTTP status 302 Found", FAILED),
            ("data:text/plain,hello", "Downloads require an HTTP(S) URL", FAILED),
            (ORIGIN + "/to-ftp", "Downloads require an HTTP(S) URL", FAILED),
            (ORIGIN + "/bad-location", "Invalid download redirect: failed to convert header to a str", FAILED),
            ("/relative/path.pdf", "Invalid URL: relative URL without a base", None),
            (f"http://127.0.0.1:{BROKEN_PORT}/cut", "Failed to get chunk: ", None),
        ]
        self.server.route("/missing.pdf", Response(status=404, body="no"))
        self.server.route("/no-location", Response(status=302))
        self.server.route("/to-ftp", Response(status=302, headers={"Location": "ftp://127.0.0.1/a.pdf"}))
        self.server.route("/bad-location", Response(status=302, headers={"Location": "/a\x01b"}))
        broken = BrokenServer(BROKEN_PORT)
        self.addCleanup(broken.close)
        for url, error, toast in failures:
            with self.subTest(url=url):
                outcome = self.download(url, "failed.pdf")
                self.assertFalse(outcome["ok"])
                self.assertTrue(outcome["error"].startswith(error), outcome["error"])
                self.assertEqual(outcome["toasts"], [START] + ([toast] if toast else []))
        # No failed download left a file, partial or empty.
        self.assertEqual(self.files(), before)

    def test_redirects_and_referer_across_hops(self):
        # /hop/N answers with N redirects before the file.
        def hop(n, last):
            return Response(status=302, headers={"Location": f"/hop/{n - 1}" if n > 1 else last})
        for n in range(1, 12):
            self.server.route(f"/hop/{n}", hop(n, "/final.bin"))
        self.server.route("/final.bin", Response(body=b"final", content_type="application/octet-stream"))

        # Exactly ten redirects are followed; the eleventh fails.
        outcome = self.download(ORIGIN + "/hop/10", "ten.bin")
        self.assertTrue(outcome["ok"], outcome)
        self.assertEqual((self.downloads / "ten.bin").read_bytes(), b"final")
        outcome = self.download(ORIGIN + "/hop/11", "eleven.bin")
        self.assertEqual(outcome["error"], "Download exceeded 10 redirects")
        self.assertEqual(outcome["toasts"], [START, FAILED])
        self.assertFalse((self.downloads / "eleven.bin").exists())

        # Same origin keeps the page's address; another origin gets the origin only, for this
        # hop and the next (the source of the next Referer is the last one sent).
        self.server.route("/cross", Response(status=307, headers={"Location": OTHER_ORIGIN + "/bounce"}))
        self.other_server.route("/bounce", Response(status=302, headers={"Location": "/other.bin"}))
        self.other_server.route("/other.bin", Response(body=b"other", content_type="application/octet-stream"))
        self.assertTrue(self.download(ORIGIN + "/cross", "other.bin")["ok"])
        self.assertEqual(self.server.requests("/cross")[-1].headers.get("referer"), ORIGIN + DRIVER)
        self.assertEqual(self.other_server.requests("/bounce")[-1].headers.get("referer"), ORIGIN + "/")
        self.assertEqual(self.other_server.requests("/other.bin")[-1].headers.get("referer"), ORIGIN + "/")
        self.assertEqual((self.downloads / "other.bin").read_bytes(), b"other")

    def test_many_downloads_of_one_name_at_once(self):
        body = b"0123456789abcdef" * 4096
        self.server.route("/same.bin", Response(body=body, content_type="application/octet-stream", delay=0.05))
        outcome = self.page.value("""
            const params = {url: location.origin + "/same.bin", filename: "same.bin"};
            const calls = [];
            for (let i = 0; i < 50; i++) calls.push(window.__SHELL__.invoke("download_file", {params}));
            const results = await Promise.allSettled(calls);
            return results.filter(r => r.status === "fulfilled").length;""", timeout=90)
        self.assertEqual(outcome, 50)
        names = self.files()
        self.assertEqual(len(names), 50)
        self.assertEqual(set(names), {"same.bin"} | {f"same-{n}.bin" for n in range(1, 50)})
        for name in names:
            self.assertEqual((self.downloads / name).read_bytes(), body, name)

    def test_engine_downloads_of_blob_and_data_links(self):
        blob = 'URL.createObjectURL(new Blob(["blob content"], {type: "text/plain"}))'
        data = '"data:text/plain,data%20content"'
        # One link at a time: a second click in the same frame would cancel the first one's
        # navigation before it became a download.
        for count, (href, name, path) in enumerate(((blob, "notes.txt", "notes.txt"),
                                                    (data, "../data.txt", "data.txt")), 1):
            self.page.value(f"""
                const link = document.createElement("a");
                link.href = {href};
                link.download = {json.dumps(name)};
                document.body.appendChild(link);
                link.click();
                link.remove();
                return true;""")
            harness.wait_until(lambda: self.page.value("return window.toasts.length;") >= count,
                               20, f"the toast of {name}")
        self.assertEqual((self.downloads / "notes.txt").read_text(), "blob content")
        self.assertEqual((self.downloads / "data.txt").read_text(), "data content")
        self.assertEqual(self.page.value("return window.toasts;"), [SUCCESS, SUCCESS])

        # The same name again goes next to it instead of over it.
        self.page.value("""
            const link = document.createElement("a");
            link.href = URL.createObjectURL(new Blob(["second"]));
            link.download = "notes.txt";
            document.body.appendChild(link);
            link.click();
            return true;""")
        harness.wait_until(lambda: (self.downloads / "notes-1.txt").is_file()
                           and (self.downloads / "notes-1.txt").read_text() == "second", 20, "notes-1.txt")
        self.assertEqual((self.downloads / "notes.txt").read_text(), "blob content")


class DownloadsInOtherSettings(harness.E2ETestCase):
    """Programs started by the test itself: one under a file-size limit (a full disk as the
    program sees it), one behind a proxy, and one whose configured download folder is a file."""

    port = PORT

    def start(self, variant, wrapper=None, extra_env=None):
        driver = PageDriver([self.server])
        binary = str(self.env.binary(variant))
        if wrapper:
            app = self.env.start_program("/bin/sh", args=("-c", wrapper + ' exec "$0"', binary))
        else:
            app = self.env.start_app(variant, extra_env=extra_env)
        page = driver.new_page(lambda p: p.href == ORIGIN + DRIVER)
        page.value(RECORD_TOASTS)
        return app, page

    def call(self, page, url, filename):
        return download(page, url, filename)

    def test_a_full_disk_leaves_no_partial_file(self):
        # The file-size limit (far below the body) makes writes fail with EFBIG; its signal is ignored so
        # that the program sees the error as it would see a full disk.
        self.server.route("/big.bin", Response(body=b"z" * (24 << 20), content_type="application/octet-stream"))
        self.server.route("/small.bin", Response(body=b"small", content_type="application/octet-stream"))
        app, page = self.start("dl-basic", wrapper="trap '' XFSZ; ulimit -f 16384;")
        outcome = self.call(page, ORIGIN + "/big.bin", "big.bin")
        self.assertFalse(outcome["ok"])
        self.assertTrue(outcome["error"].startswith("Failed to write chunk: "), outcome["error"])
        self.assertEqual(outcome["toasts"], [START, CANNOT_SAVE])
        self.assertEqual(list(self.env.download_dir.iterdir()), [])
        # The program goes on working.
        self.assertEqual(self.call(page, ORIGIN + "/small.bin", "small.bin")["toasts"], [START, SUCCESS])
        self.assertEqual((self.env.download_dir / "small.bin").read_bytes(), b"small")
        self.assertIsNone(app.returncode)

    def test_the_client_follows_the_proxy_of_the_environment(self):
        proxy = FixtureServer(PROXY_PORT, harness.SITE_DIR)
        self.addCleanup(proxy.close)
        proxy.route("/through-proxy.bin", Response(body=b"proxied", content_type="application/octet-stream"))
        # The pages of the fixture site stay direct; the download's host exists only behind the
        # proxy.
        _, page = self.start("dl-basic", extra_env={
            "http_proxy": f"http://127.0.0.1:{PROXY_PORT}", "no_proxy": "127.0.0.1,localhost"})
        outcome = self.call(page, "http://files.example.invalid/through-proxy.bin", "p.bin")
        self.assertTrue(outcome["ok"], outcome)
        self.assertEqual((self.env.download_dir / "p.bin").read_bytes(), b"proxied")
        self.assertEqual(proxy.requests("/through-proxy.bin")[-1].headers.get("host"),
                         "files.example.invalid")

    def test_a_download_folder_that_is_a_file(self):
        blocked = self.env.home / "blocked"
        blocked.write_text("not a folder")
        self.server.route("/a.bin", Response(body=b"a", content_type="application/octet-stream"))
        _, page = self.start("dl-folder-file")
        outcome = self.call(page, ORIGIN + "/a.bin", "a.bin")
        self.assertFalse(outcome["ok"])
        self.assertTrue(outcome["error"].startswith(f"Cannot create download directory {blocked}: "),
                        outcome["error"])
        self.assertEqual(outcome["toasts"], [START, CANNOT_SAVE])
        self.assertEqual(blocked.read_text(), "not a folder")
        # No request was made.
        self.assertEqual(self.server.requests("/a.bin"), [])


if __name__ == "__main__":
    harness.main()
