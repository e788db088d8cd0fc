"""A second launch from a launcher hands over to the running program, which ends the launch's
feedback: the launcher's startup notification id (DESKTOP_STARTUP_ID) reaches the window that
answers the launch, and the program sends the "remove" message of the startup-notification
protocol for it on the X root window when that window is shown (xwindows.StartupInfoWatch).

Variants, on one port: launch-single (one window, closed to hide), launch-multi (multi_window on:
a second launch opens a new window).
"""

import harness
from xwindows import StartupInfoWatch

PORT = harness.port("launch-single")
START_TIMEOUT = 30


def removed(startup_id):
    """The message that ends the launch of `startup_id`, as the toolkit writes it."""
    return f'remove: ID="{startup_id}"'


class LaunchFeedback(harness.E2ETestCase):
    port = PORT

    def setUp(self):
        super().setUp()
        self.startup = StartupInfoWatch(self.env.display)
        self.addCleanup(self.startup.close)

    def launch_again(self, variant, startup_id):
        second = self.env.start_app(variant, extra_env={"DESKTOP_STARTUP_ID": startup_id})
        self.assertEqual(second.wait(timeout=START_TIMEOUT), 0, second.stderr())

    def test_the_main_window_ends_the_launch_shown_or_hidden(self):
        app = self.env.start_app("launch-single")
        window, _ = app.wait_for_visible_window(START_TIMEOUT)
        # Shown already: the launch ends at once.
        self.launch_again("launch-single", "shown_TIME1000")
        self.startup.wait_for(removed("shown_TIME1000"), 10)
        # Hidden by its close button: shown again, and the launch ends.
        window.request_close()
        harness.wait_until(lambda: not app.visible_windows(), 10, "the window hidden")
        self.launch_again("launch-single", "hidden_TIME2000")
        self.startup.wait_for(removed("hidden_TIME2000"), 10)
        self.assertEqual(app.wait_for_visible_window(10)[0], window)
        # (The toolkit may repeat a message; the protocol takes that.)
        self.assertEqual(set(self.startup.messages()),
                         {removed("shown_TIME1000"), removed("hidden_TIME2000")})

    def test_a_new_window_ends_the_launch_in_multi_window_mode(self):
        app = self.env.start_app("launch-multi")
        app.wait_for_visible_window(START_TIMEOUT)
        self.launch_again("launch-multi", "multi_TIME3000")
        self.startup.wait_for(removed("multi_TIME3000"), 15)
        harness.wait_until(lambda: len(app.visible_windows()) == 2, 15, "the new window shown")
        self.assertEqual(set(self.startup.messages()), {removed("multi_TIME3000")})


if __name__ == "__main__":
    harness.main()
