"""The main page script's download half in the real engine: which link clicks are downloads, the
native download and its fallback to the engine when the page may not call the command, the
failure notice, file names of addresses, the context menu, and the path commands that the
capability grants.

Variant dl-pages (start page /bridge/driver.html); a second fixture server
(download-pages-other-origin) is another origin.
"""

import json
import re

import harness
import xwindows
from harness import Response
from test_bridge import DriverTestCase

PORT = harness.port("dl-pages")
OTHER_PORT = harness.port("download-pages-other-origin")
ORIGIN = f"http://127.0.0.1:{PORT}"
OTHER_ORIGIN = f"http://127.0.0.1:{OTHER_PORT}"
DRIVER = "/bridge/driver.html"
START_TIMEOUT = 30

# The download rules and file names of the main page script.
FUNCTIONS = harness.page_script_functions(
    ["isDownloadableFile", "getExtension", "getFilenameFromUrl"], "08-downloads.js")

RECORD_TOASTS = """
window.toasts = [];
window.vekkToast = message => window.toasts.push(message);
return true;"""


class DownloadPages(DriverTestCase):
    """The main page script's download rules, file names and context menu in the real engine."""

    port = PORT
    other_port = OTHER_PORT
    variant = "dl-pages"

    def setUp(self):
        super().setUp()
        self.watch_site_errors(self.server, self.other_server)
        self.page.value(RECORD_TOASTS)

    def click_links(self, page, links):
        """Clicks links (href, download attribute); returns for each whether the click went past
        the download step (a bubbling listener saw it; it then cancels the navigation)."""
        return page.value(f"""
            const seen = [];
            const listener = event => {{ seen.push(event.target.getAttribute("href")); event.preventDefault(); }};
            document.addEventListener("click", listener);
            const result = [];
            for (const [href, download] of {json.dumps(links)}) {{
              const link = document.createElement("a");
              link.href = href;
              if (download !== null) link.download = download;
              link.textContent = href;
              document.body.appendChild(link);
              link.click();
              link.remove();
              result.push(!seen.includes(href));
              seen.length = 0;
            }}
            document.removeEventListener("click", listener);
            return result;""")

    def test_link_rules_and_file_names(self):
        rules = self.page.value(FUNCTIONS + """
            const urls = ["https://a.example/report.PDF?x=1", "https://a.example/photo.jpg?download=1",
              "https://a.example/get?attachment", "https://a.example/files/download/42",
              "https://a.example/files/downloads/42", "https://a.example/archive.tar.gz",
              "https://a.example/1.2/notes", "https://a.example/page.html", "not a url"];
            return urls.map(u => [u, isDownloadableFile(u), getExtension(u)]);""")
        self.assertEqual([r[1] for r in rules], [True, False, True, True, False, True, False, False, False])
        self.assertEqual(rules[6][2], "2/notes")
        names = self.page.value(FUNCTIONS + """
            return ["https://a.example/x/img.php?type=jpg", "https://a.example/pic?fmt=webp",
              "https://a.example/p?png&jpg", "data:image/svg+xml;base64,AAA", "data:image/jpeg,xx",
              "https://a.example/plain", "::bad::"].map(getFilenameFromUrl);""")
        self.assertEqual(names[0], "img.php")
        stamp = r"image-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z"
        for name, ext in zip(names[1:], (".webp", ".jpg", ".svg", ".jpg", ".png", ".png")):
            self.assertRegex(name, "^" + stamp + re.escape(ext) + "$")

        # Clicks: a download goes to the native command and is saved; the others pass on.
        self.server.route("/files/report.PDF", Response(body=b"pdf", content_type="application/pdf"))
        handled = self.click_links(self.page, [
            ["/files/report.PDF?x=1", None],
            ["/page.html", ""],                  # an empty download attribute forces nothing
            ["/photo.jpg?download=1", None],     # previewable media wins over the hint
        ])
        self.assertEqual(handled, [True, False, False])
        harness.wait_until(lambda: (self.env.download_dir / "report.PDF").is_file(), 20, "report.PDF")
        request = self.server.requests("/files/report.PDF")[-1]
        self.assertEqual(request.headers.get("referer"), ORIGIN + DRIVER)

        # A named link is a download under its own name.
        self.server.route("/export", Response(body=b"csv", content_type="text/csv"))
        self.assertEqual(self.click_links(self.page, [["/export", "table.csv"]]), [True])
        harness.wait_until(lambda: (self.env.download_dir / "table.csv").is_file(), 20, "table.csv")

        # A failed native download is reported in the page: in its console, and as a notification
        # when the page may show them (the notification bridge grants that), else in the console.
        for granted in (True, False):
            report = self.page.value("""
                const errors = [], notes = [];
                const original = console.error, Notification = window.Notification;
                console.error = (...args) => errors.push(args.map(String).join(" "));
                window.Notification = function (title, options) { notes.push(title + " | " + options.body); };
                window.Notification.permission = %s;
                const link = document.createElement("a");
                link.href = "/missing/file.zip";
                document.body.appendChild(link);
                link.click();
                link.remove();
                const deadline = Date.now() + 10000;
                while (errors.length + notes.length < 2 && Date.now() < deadline)
                    await new Promise(r => setTimeout(r, 50));
                console.error = original;
                window.Notification = Notification;
                return {errors, notes};""" % ('"granted"' if granted else '"default"'))
            failure = "Failed to download file: file.zip Download failed with HTTP status 404 Not Found"
            if granted:
                self.assertEqual(report, {"errors": [failure],
                                          "notes": ["Download Error | Download failed: file.zip"]})
            else:
                self.assertEqual(report, {"errors": [failure, "Download failed: file.zip"], "notes": []})

    def test_a_page_that_may_not_call_the_command_downloads_through_the_engine(self):
        self.other_server.route("/files/other.zip", Response(body=b"zip", content_type="application/zip"))
        self.page.value(f'setTimeout(() => {{ location.href = "{OTHER_ORIGIN + DRIVER}"; }}, 0); return true;')
        other = self.driver.new_page(lambda p: p.href == OTHER_ORIGIN + DRIVER)
        refused = other.run('return await window.__SHELL__.invoke("download_file", {params: {url: "x", filename: "y"}});')
        self.assertEqual(refused["error"], "Command download_file not allowed by ACL")
        self.assertEqual(self.click_links(other, [["/files/other.zip", None]]), [True])
        harness.wait_until(lambda: (self.env.download_dir / "other.zip").is_file()
                           and (self.env.download_dir / "other.zip").read_bytes() == b"zip", 20, "other.zip")

    def test_context_menu(self):
        menus = self.page.value("""
            document.body.insertAdjacentHTML("beforeend", `
              <img id="img" src="/nothing.png" width="20" height="20">
              <a id="wrapped" href="/doc.pdf"><img id="inner" src="/inner.png" width="20" height="20"></a>
              <a id="pdf" href="/doc.pdf">pdf</a>
              <a id="html" href="/page.html">html</a>
              <div id="bg" style="background-image: url('/bg.png')"><span id="bgchild">x</span></div>
              <p id="text">plain text</p>
              <img id="lazy" data-src="/lazy.png" width="20" height="20">
              <div id="card"></div>`);
            // A web component's link, in its open shadow root.
            document.getElementById("card").attachShadow({mode: "open"}).innerHTML =
              '<a id="shadowlink" href="/page.html">in a shadow root</a>';
            function menuFor(id, x = 10, y = 10) {
              const event = new MouseEvent("contextmenu", {bubbles: true, cancelable: true, clientX: x, clientY: y});
              document.getElementById(id).dispatchEvent(event);
              const menu = document.getElementById("vekk-context-menu");
              const shown = menu && menu.style.display !== "none";
              return {cancelled: event.defaultPrevented,
                      items: shown ? [...menu.children].map(c => c.textContent) : []};
            }
            const result = {};
            for (const id of ["img", "inner", "pdf", "html", "bg", "bgchild"]) result[id] = menuFor(id);
            result.shadow = (() => {
              const link = document.getElementById("card").shadowRoot.getElementById("shadowlink");
              const event = new MouseEvent("contextmenu", {bubbles: true, cancelable: true, composed: true});
              link.dispatchEvent(event);
              return [...document.getElementById("vekk-context-menu").children].map(c => c.textContent);
            })();
            document.dispatchEvent(new KeyboardEvent("keydown", {key: "Escape"}));
            result.afterEscape = document.getElementById("vekk-context-menu").style.display;
            result.text = menuFor("text");
            result.lazy = menuFor("lazy");
            const edge = menuFor("pdf", innerWidth - 5, innerHeight - 5);
            const box = document.getElementById("vekk-context-menu").getBoundingClientRect();
            result.flipped = box.right <= innerWidth && box.bottom <= innerHeight;
            document.body.click();
            result.afterClick = document.getElementById("vekk-context-menu").style.display;
            return result;""")
        media = ["Download Image", "Copy Address", "Open in Browser"]
        self.assertEqual(menus["img"], {"cancelled": True, "items": media})
        self.assertEqual(menus["inner"], {"cancelled": True, "items": media})
        self.assertEqual(menus["bg"]["items"], media)
        self.assertEqual(menus["bgchild"]["items"], media)
        self.assertEqual(menus["pdf"]["items"], ["Download File", "Copy Address", "Open in Browser"])
        self.assertEqual(menus["html"]["items"], ["Copy Address", "Open in Browser"])
        self.assertEqual(menus["shadow"], ["Copy Address", "Open in Browser"])
        # An image without an address yet (one that a script loads later) is no media.
        self.assertEqual(menus["lazy"], {"cancelled": False, "items": []})
        self.assertEqual(menus["text"], {"cancelled": False, "items": []})
        self.assertEqual(menus["afterEscape"], "none")
        self.assertTrue(menus["flipped"])
        self.assertEqual(menus["afterClick"], "none")

        # "Download Image" saves the image through the native command.
        self.server.route("/nothing.png", Response(body=b"png", content_type="image/png"))
        self.page.value("""
            document.getElementById("img").dispatchEvent(new MouseEvent("contextmenu", {bubbles: true, cancelable: true}));
            document.getElementById("vekk-context-menu").children[0].click();
            return true;""")
        harness.wait_until(lambda: (self.env.download_dir / "nothing.png").is_file(), 20, "nothing.png")

        # A background image's address is made absolute for the download, also when it names
        # only the host ("//host/path").
        self.server.route("/bg/far.png", Response(body=b"far", content_type="image/png"))
        self.page.value(f"""
            document.body.insertAdjacentHTML("beforeend",
              `<div id="far" style="background-image: url('//127.0.0.1:{PORT}/bg/far.png')">far</div>`);
            document.getElementById("far").dispatchEvent(new MouseEvent("contextmenu", {{bubbles: true, cancelable: true}}));
            document.getElementById("vekk-context-menu").children[0].click();
            return true;""")
        harness.wait_until(lambda: (self.env.download_dir / "far.png").is_file(), 20, "far.png")

    def menu_entry(self, image, label):
        """Right-clicks the image as a user does and clicks the menu's entry."""
        xwindows.click(self.env.vars, *self.page.screen_point(self.app, image), button=3)
        entry = ("[...document.querySelectorAll('#vekk-context-menu > div')]"
                 f".find(e => e.textContent === {json.dumps(label)} && e.offsetParent)")
        harness.wait_until(lambda: self.page.value(f"return !!({entry});"), 20, f"the entry {label}")
        xwindows.click(self.env.vars, *self.page.screen_point(self.app, entry))

    def test_responsive_image_from_the_context_menu(self):
        # An image given only by `srcset`: its address is the one the engine chose, which the
        # menu copies and downloads.
        png = b"\x89PNG\r\n\x1a\n the image's bytes"
        self.server.route("/pics/photo.png", Response(body=png, content_type="image/png"))
        self.page.value("""
            document.body.insertAdjacentHTML("afterbegin",
              '<img id="responsive" srcset="/pics/photo.png 1x" width="60" height="60"' +
              ' style="position: fixed; left: 20px; top: 20px">');
            const image = document.getElementById("responsive");
            // The engine has chosen the address once it has tried to load it.
            if (!image.complete) await new Promise(r => image.onload = image.onerror = r);
            return image.currentSrc;""")
        image = "document.getElementById('responsive')"
        self.menu_entry(image, "Copy Address")
        address = ORIGIN + "/pics/photo.png"
        harness.wait_until(lambda: xwindows.run_tool(
            ["xclip", "-o", "-selection", "clipboard"], self.env.vars).stdout == address, 20,
            "the image's address on the clipboard")
        self.menu_entry(image, "Download Image")
        saved = self.env.download_dir / "photo.png"
        harness.wait_until(lambda: saved.is_file() and saved.read_bytes() == png, 20, "photo.png")
        self.assertEqual(sorted(p.name for p in self.env.download_dir.iterdir()), ["photo.png"])

    def test_path_commands(self):
        answers = self.page.value("""
            const call = (command, args) => window.__SHELL__.invoke("plugin:path|" + command, args)
              .then(value => value, error => "error: " + error);
            return [
              await call("resolve_directory", {directory: 7}),
              await call("resolve_directory", {directory: 21, path: "notes/today.txt"}),
              await call("resolve_directory", {directory: 21, path: "../etc/passwd"}),
              await call("resolve_directory", {directory: 99}),
              await call("join", {paths: ["/a", "b", "../c.txt"]}),
              await call("normalize", {path: "/a/./b/../c"}),
              await call("resolve", {paths: ["/a", "b"]}),
              await call("dirname", {path: "/a/b/c.txt"}),
              await call("extname", {path: "/a/b/c.txt"}),
              await call("basename", {path: "/a/b/c.txt", ext: ".txt"}),
              await call("is_absolute", {path: "a/b"}),
            ];""")
        self.assertEqual(answers, [
            str(self.env.download_dir), str(self.env.home / "notes/today.txt"),
            "error: Path must stay inside the folder: ../etc/passwd", "error: unknown base directory 99",
            "/a/c.txt", "/a/c", "/a/b", "/a/b", "txt", "c", False])


if __name__ == "__main__":
    harness.main()
