"""The theme follower page script in the real program: the page's colour scheme follows the theme
the site declares. The variant and its fixture are those of page_scripts_support.py.
"""

import json

import harness
from page_scripts_support import PageScripts


class ThemeFollower(PageScripts):
    def test_theme_follower(self):
        page = self.page

        def scheme_changes(script, want):
            """Runs the script; returns the milliseconds until the page's colour scheme is `want`."""
            return page.value(f"""
                const query = matchMedia("(prefers-color-scheme: dark)");
                const start = performance.now();
                {script}
                const last = performance.now();
                while (query.matches !== {json.dumps(want)} && performance.now() - start < 5000) {{
                  await new Promise(r => setTimeout(r, 10));
                }}
                return [query.matches, Math.round(performance.now() - last)];""")

        # The first check, 500 ms after the document was parsed, found no theme and sent nothing.
        self.assertFalse(page.value("""
            const parsed = performance.getEntriesByType("navigation")[0].domContentLoadedEventEnd;
            while (performance.now() < parsed + 700) await new Promise(r => setTimeout(r, 20));
            return matchMedia("(prefers-color-scheme: dark)").matches;"""))
        # A burst of changes sends the theme 200 ms after the last one. (The burst's other changes
        # declare no theme, so a check that a slow machine lets run in between sends nothing.)
        matches, waited = scheme_changes("""
            for (let i = 0; i < 4; i++) {
              document.body.classList.toggle("other");
              await new Promise(r => setTimeout(r, 50));
            }
            document.body.classList.add("dark");""", True)
        self.assertTrue(matches)
        self.assertGreaterEqual(waited, 180)
        matches, waited = scheme_changes(
            "document.documentElement.setAttribute('data-theme', 'light');", True)
        self.assertTrue(matches)  # dark wins while the body still says dark
        matches, waited = scheme_changes("document.body.classList.remove('dark');", False)
        self.assertFalse(matches)
        self.assertGreaterEqual(waited, 180)
        matches, waited = scheme_changes(
            "document.documentElement.removeAttribute('data-theme');"
            "document.documentElement.style.colorScheme = 'dark';", True)
        self.assertTrue(matches)


if __name__ == "__main__":
    harness.main()
