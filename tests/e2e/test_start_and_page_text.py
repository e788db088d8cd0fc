"""What a start clears up and what pages hand the program as text: left-over window-state
temporary files are removed at start; page titles reach the window system without controls or
direction overrides; a lone surrogate in a command's text reads as U+FFFD; Go Home loads the
configured address as written, escapes and all.

Variant text-page (port 21500; multi_window, so window titles follow the page; its start address
carries the escapes "%41%zz%7E", which the URL Standard keeps as they are). Ports 21500-21599
belong to this file.
"""

import json

import harness
from notify_peers import BusPeer, start_notification_server
from test_bridge import PageDriver
import xwindows

PORT = 21500
VARIANT = "text-page"
IDENTIFIER = "online.ombrel.desktop"
START_TIMEOUT = 30
STATE_FILE = ".window-state.json"
FFFD = "\ufffd"


def resolved(value=None):
    return {"ok": True, "value": value}


class PageText(harness.E2ETestCase):
    port = PORT

    def start(self):
        self.driver = PageDriver([self.server])
        self.start_url = harness.variant_document(VARIANT)["windows"][0]["url"]
        self.app = self.env.start_app(VARIANT)
        self.page = self.driver.new_page(lambda p: p.href == self.start_url, START_TIMEOUT)
        self.window, _ = self.app.wait_for_visible_window(START_TIMEOUT)

    def test_left_over_window_state_files_are_removed_at_start(self):
        data = self.env.data_home / IDENTIFIER
        data.mkdir(parents=True)
        elsewhere = self.env.root / "elsewhere.txt"
        elsewhere.write_text("not the program's\n")
        leftover = data / f"{STATE_FILE}.Ab12Cd"
        leftover.write_text('{"vekk":{"width":')
        kept = {
            # Names of another form, and a link of the temporary form (to something else).
            data / f"{STATE_FILE}.Ab12C": "five characters\n",
            data / f"{STATE_FILE}.old.12": "not letters and digits\n",
            data / "last-url.txt.Ab12Cd": "another file's\n",
        }
        for path, text in kept.items():
            path.write_text(text)
        link = data / f"{STATE_FILE}.Zz99Yy"
        link.symlink_to(elsewhere)
        folder = data / f"{STATE_FILE}.Qq11Ww"
        folder.mkdir()

        self.start()
        self.assertFalse(leftover.exists(), "the left-over temporary file is still there")
        for path, text in kept.items():
            self.assertEqual(path.read_text(), text)
        self.assertTrue(link.is_symlink())
        self.assertEqual(elsewhere.read_text(), "not the program's\n")
        self.assertTrue(folder.is_dir())
        self.assertNotIn("left-over", self.app.stderr())

    def test_window_title_drops_controls_and_direction_overrides(self):
        self.start()
        title = "\u202egnp.exe\u0007 In\u0085box\u2066 3\u2069\u200f\u061c\x7f"
        # The page keeps its own title as it set it.
        self.assertEqual(self.page.value(f"document.title = {json.dumps(title)};"
                                         "return document.title;"), title)
        harness.wait_until(lambda: self.window.info().title == "gnp.exe Inbox 3", 20,
                           "the cleaned title on the window", seen=lambda: self.window.info().title)
        # A title made only of such characters is as blank as one of spaces: the window keeps
        # the one before.
        self.page.value('document.title = "Next";')
        harness.wait_until(lambda: self.window.info().title == "Next", 20, "the next title",
                           seen=lambda: self.window.info().title)
        self.page.value('document.title = "\\u202e\\u0007\\u2066\\u200e";')
        harness.assert_stays(lambda: self.window.info().title == "Next", 1.0,
                             "the title before the blank one",
                             seen=lambda: self.window.info().title)

    def test_lone_surrogates_read_as_replacement_characters(self):
        start_notification_server(self.env, "body actions")
        peer = BusPeer(self.env)
        self.start()
        # Text cut in the middle of an emoji, as "\u{1F600}".slice(0, 1) gives it.
        self.assertEqual(self.page.invoke("set_dock_badge_label", {"label": "a\ud83d"}),
                         resolved())
        self.assertEqual(self.page.invoke("set_dock_badge_label", {"label": "\ude00"}), resolved())
        shown = self.page.value("""
            const cut = "\\u{1F600}".slice(0, 1);
            const n = new Notification("Cut " + cut, { body: "x\\ude00" + cut + "y" });
            return await new Promise(resolve => {
              n.onshow = () => resolve("show");
              n.onerror = () => resolve("error");
            });""")
        self.assertEqual(shown, "show")
        notify = peer.wait_calls("Notify", 1)[0]["args"]
        self.assertEqual((notify[3], notify[4]), ("Cut " + FFFD, "x" + FFFD * 2 + "y"))

    def test_go_home_loads_the_configured_address_as_written(self):
        self.start()
        elsewhere = self.server.url("/pages/driver.html?elsewhere")
        self.page.value(f"location.href = {json.dumps(elsewhere)};")
        self.driver.new_page(lambda p: p.href == elsewhere, START_TIMEOUT)
        self.window.activate()
        xwindows.key(self.env.vars, "ctrl+shift+h")
        # Loaded as configured: decoded ("A"), re-encoded ("%25zz") or lower-case escapes would
        # give another address.
        self.driver.new_page(lambda p: p.href == self.start_url, START_TIMEOUT)

if __name__ == "__main__":
    harness.main()
