"""The keys of the application menu with the focus in the page's frames, of its own origin and of
another, and the keys the page cancelled, in the main document and both frames: each acts
exactly once, or not at all when cancelled. The cases and their checks are test_keys.py's; this
file runs beside it on ports of its own.

Variant: keys-frames (keys-main's settings on a port of its own). The fixture site is served on
that port and, as another origin, on the next one (keys-frames-other-origin). Fixture:
fixtures/site/keys/.
"""

import harness
from test_keys import KeysCase

PORT = harness.port("keys-frames")


class FrameKeys(KeysCase):
    port = PORT

    def test_keys_in_a_frame_of_the_same_origin(self):
        self.run_table("keys-frames", ["same"], False)

    def test_keys_in_a_frame_of_another_origin(self):
        self.run_table("keys-frames", ["cross"], False)

    def test_keys_the_page_cancelled(self):
        self.run_table("keys-frames", ["main", "same", "cross"], True)


if __name__ == "__main__":
    harness.main()
