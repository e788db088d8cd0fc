"""Who a page call speaks for: the document whose script made it, with the origin its call
function was bound for, never the address its frame is on the way to. Pages of another origin
that call from their pagehide or visibilitychange handlers while their frame navigates to the
site, a kept call function of a child frame called while that frame loads the site, and a
sandboxed frame (opaque origin) that loads the site's own address all get nothing.

Variant: bridge-callers (its start page /bridge/driver.html is the configured origin); a second
fixture server (bridge-callers-other-origin) is the other origin. The pages run the
scripts the test sends them (fixtures/site/bridge/driver.js, driven as in test_bridge.py).
"""

import json
import os

import harness
from harness import Response
from test_bridge import DRIVER, START_TIMEOUT, DriverTestCase, acl_refusal, assert_width_stays

PORT = harness.port("bridge-callers")
OTHER_PORT = harness.port("bridge-callers-other-origin")
ORIGIN = f"http://127.0.0.1:{PORT}"
OTHER_ORIGIN = f"http://127.0.0.1:{OTHER_PORT}"

# Fires granted-looking calls from the handlers that run while the document is being replaced.
CALL_WHILE_LEAVING = """
    const fire = () => {
      for (let i = 0; i < 20; i++) {
        window.__SHELL__.invoke("set_zoom", {percent: 200}).catch(() => {});
        window.__SHELL__.invoke("plugin:window|set_fullscreen", {value: true}).catch(() => {});
      }
    };
    addEventListener("pagehide", fire);
    addEventListener("beforeunload", fire);
    document.addEventListener("visibilitychange", fire);
"""


def cpu_seconds(pid):
    """User and system time that the process has used so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class BridgeCallers(DriverTestCase):
    port = PORT
    other_port = OTHER_PORT
    variant = "bridge-callers"

    def setUp(self):
        super().setUp()
        self.app.wait_for_visible_window(START_TIMEOUT)
        self.base = self.page.inner_width()
        self.assertGreater(self.base, 300)

    def assert_unchanged(self, page):
        """Nothing that a granted call does happened: no zoom, no fullscreen."""
        assert_width_stays(page, self.base)
        self.assertEqual(self.page.invoke("plugin:window|is_fullscreen", {}),
                         {"ok": True, "value": False})

    def other_origin_top_page(self, query):
        self.page.navigate(OTHER_ORIGIN + DRIVER + query)
        return self.driver.new_page(lambda p: p.href == OTHER_ORIGIN + DRIVER + query)

    def test_calls_while_navigating_to_the_site_speak_for_the_old_document(self):
        # The main frame: a page of another origin calls as it leaves for the site.
        foreign = self.other_origin_top_page("?leaving=main")
        foreign.value(CALL_WHILE_LEAVING + f"""
            setTimeout(() => {{ location.href = {json.dumps(ORIGIN + DRIVER + "?back=1")}; }}, 0);
            return true;""")
        self.page = self.driver.new_page(lambda p: p.href == ORIGIN + DRIVER + "?back=1")
        self.assert_unchanged(self.page)

        # A frame of another origin inside the site sends itself to a site address.
        self.page.add_frame(OTHER_ORIGIN + DRIVER + "?leaving=frame")
        frame = self.driver.new_page(lambda p: p.frame == "child")
        frame.value(CALL_WHILE_LEAVING + f"""
            setTimeout(() => {{ location.href = {json.dumps(ORIGIN + DRIVER + "?arrived=1")}; }}, 0);
            return true;""")
        arrived = self.driver.new_page(lambda p: p.href == ORIGIN + DRIVER + "?arrived=1")
        self.assertEqual(arrived.frame, "child")
        self.assert_unchanged(self.page)
        # The site's own document in that frame is granted as usual.
        self.assertEqual(arrived.invoke("plugin:window|is_fullscreen", {}),
                         {"ok": True, "value": False})

    def test_a_kept_call_function_of_a_child_frame_gets_nothing_while_it_loads_the_site(self):
        self.other_server.route("/callers/child.html", Response(body="<p>child</p>"))
        self.server.route("/callers/site-child.html", Response(body="<p>site</p>", delay=0.5))
        foreign = self.other_origin_top_page("?keeps=1")
        outcome = foreign.value(f"""
            const child = document.createElement("iframe");
            child.src = {json.dumps(OTHER_ORIGIN + "/callers/child.html")};
            document.body.appendChild(child);
            await new Promise(resolve => child.onload = resolve);
            const kept = child.contentWindow.__SHELL__.invoke;
            let loaded = false;
            child.onload = () => {{ loaded = true; }};
            child.src = {json.dumps(ORIGIN + "/callers/site-child.html")};
            const answers = {{fulfilled: 0, rejected: 0, texts: {{}}}};
            const pending = [];
            const until = Date.now() + 8000;
            let settleAfter = null;
            while (Date.now() < until && (settleAfter === null || Date.now() < settleAfter)) {{
              for (let i = 0; i < 5; i++) {{
                pending.push(kept("set_zoom", {{percent: 200}}).then(
                  () => {{ answers.fulfilled++; }},
                  (text) => {{ answers.rejected++; answers.texts[text] = 1; }}));
              }}
              if (loaded && settleAfter === null) settleAfter = Date.now() + 500;
              await new Promise(resolve => setTimeout(resolve, 0));
            }}
            await Promise.all(pending);
            answers.loaded = loaded;
            return answers;""", timeout=30)
        self.assertTrue(outcome["loaded"], outcome)
        self.assertEqual(outcome["fulfilled"], 0, outcome)
        self.assertGreater(outcome["rejected"], 0, outcome)
        assert_width_stays(foreign, self.base)

    def test_a_sandboxed_frame_on_the_site_address_gets_nothing(self):
        self.server.route("/callers/sandboxed.html", Response(body="""<!doctype html>
            <script src="/report.js"></script>
            <script>
              Promise.allSettled([
                window.__SHELL__.invoke("set_zoom", {percent: 200}),
                window.__SHELL__.invoke("plugin:window|is_fullscreen", {}),
              ]).then(r => e2eReport("sandboxed", {origin: window.origin,
                                                  answers: r.map(a => [a.status, a.value ?? a.reason])}));
            </script>"""))
        self.page.value(f"""
            const frame = document.createElement("iframe");
            frame.sandbox = "allow-scripts";
            frame.src = {json.dumps(ORIGIN + "/callers/sandboxed.html")};
            document.body.appendChild(frame);
            return true;""")
        report = self.server.wait_for_report(lambda r: r.kind == "sandboxed", START_TIMEOUT)
        self.assertEqual(report.data["data"], {"origin": "null", "answers": [
            ["rejected", acl_refusal("set_zoom")],
            ["rejected", acl_refusal("plugin:window|is_fullscreen")],
        ]})
        self.assert_unchanged(self.page)

    def test_a_page_shown_again_from_the_back_forward_cache_speaks_for_itself(self):
        # The site's page gives its frame to a page of another origin, which calls, and comes
        # back from the back-forward cache without a new window object: its calls speak for it
        # again, not for the page that it replaced in the frame.
        foreign = self.other_origin_top_page("?calls-then-back=1")
        self.assertEqual(foreign.invoke("plugin:window|is_fullscreen", {}),
                         {"ok": False, "error": acl_refusal("plugin:window|is_fullscreen")})
        foreign.value("setTimeout(() => history.back(), 0); return true;")
        back = self.driver.new_page(lambda p: p.href == ORIGIN + DRIVER)
        self.assertTrue(back.restored, "the site's page was loaded again, not shown from the cache")
        self.assertEqual(back.invoke("plugin:window|is_fullscreen", {}),
                         {"ok": True, "value": False})
        self.assertEqual(back.invoke("set_zoom", {"percent": 100}), {"ok": True, "value": None})

    def test_refused_large_calls_cost_the_ui_process_little_and_pending_bytes_are_bounded(self):
        self.page.add_frame(OTHER_ORIGIN + DRIVER + "?large=1")
        foreign = self.driver.new_page(lambda p: p.frame == "child")
        calls = 6

        def ui_seconds(page, script):
            before = cpu_seconds(self.app.pid)
            value = page.value(script, timeout=60)
            return cpu_seconds(self.app.pid) - before, value

        def refused_calls(pad):
            return f"""
                const pad = "p".repeat({pad});
                const texts = new Set();
                for (let i = 0; i < {calls}; i++) {{
                  await window.__SHELL__.invoke("set_zoom", {{percent: 200, pad}}).then(
                    () => texts.add("granted"), (text) => texts.add(text));
                }}
                return [...texts];"""

        # On this machine, now: what the same refused calls cost the UI process with small
        # arguments, and what 15 MB of arguments cost it when they do reach it (a granted call).
        usual, texts = ui_seconds(foreign, refused_calls(16))
        self.assertEqual(texts, [acl_refusal("set_zoom")])
        delivered, _ = ui_seconds(self.page, """
            const pad = "p".repeat(15 * 1024 * 1024);
            return await window.__SHELL__.invoke("plugin:window|is_fullscreen", {pad});""")
        spent, texts = ui_seconds(foreign, refused_calls(15 * 1024 * 1024))
        self.assertEqual(texts, [acl_refusal("set_zoom")])
        # The refused arguments never reached the UI process: all six together cost it less
        # than one call's 15 MB delivered (their 90 MB reaching it cost more than a second).
        self.assertLess(spent - usual, delivered,
                        f"{calls} refused calls took {spent:.2f} s of the UI process (with small "
                        f"arguments {usual:.2f} s; 15 MB delivered once {delivered:.2f} s)")

        # One document may keep at most 64 MiB of arguments waiting; the calls beyond are
        # refused at once, those within are answered.
        outcome = self.page.value("""
            const pad = "p".repeat(15 * 1024 * 1024);
            const calls = [];
            for (let i = 0; i < 6; i++) {
              calls.push(window.__SHELL__.invoke("plugin:window|is_fullscreen", {pad}));
            }
            const settled = await Promise.allSettled(calls);
            return settled.map(a => a.status === "fulfilled" ? a.value : a.reason);""",
                                  timeout=60)
        too_many = ("too many calls of this page are waiting for an answer "
                    f"(at most {64 * 1024 * 1024} bytes of arguments)")
        self.assertEqual(outcome, [False] * 4 + [too_many] * 2)
        self.assertEqual(self.page.invoke("plugin:window|is_fullscreen", {}),
                         {"ok": True, "value": False})


if __name__ == "__main__":
    harness.main()
