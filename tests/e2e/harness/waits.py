"""Every wait of the tests, and how long each may take on this machine.

TILVANE_E2E_TIMEOUT_SCALE multiplies them all."""
import os
import time


def _timeout_scale():
    text = os.environ.get("TILVANE_E2E_TIMEOUT_SCALE", "") or "1"
    try:
        scale = float(text)
    except ValueError:
        scale = 0
    if not scale > 0:
        raise RuntimeError(f"TILVANE_E2E_TIMEOUT_SCALE must be a positive number, not {text!r}")
    return scale


TIMEOUT_SCALE = _timeout_scale()
# Every wait of the tests, in seconds before TIMEOUT_SCALE. Each is several
# times what it takes with two cores busy with other builds; a wait that runs
# out names itself in the failure.
WAITS = {
    "start": 90,     # from starting the program to its window, caption and first frame
    "show": 20,      # an edit, a caption, a status text or a file to show
    "popup": 20,     # a message box or a file dialog to come up
    # A box or dialog to go once answered. NOTE: without a window manager
    # Wine can stall 2 s on each window it hides, more than once in a row.
    "close": 20,
    "front": 10,     # the main window to come to the front
    "answer": 10,    # the program to answer one message
    "exit": 30,      # the program to end
    "process": 60,   # a helper process (a driver run, xdotool) to end, beyond its own wait
    # How long a check that nothing came looks; it also proves the program
    # still answers, so a dead program never passes for a quiet one.
    "quiet": 1.0,
}


def limit(wait):
    """Seconds that wait may take on this machine."""
    return WAITS[wait] * TIMEOUT_SCALE


def limit_ms(wait):
    return str(int(limit(wait) * 1000))


def ran_out(wait, what):
    return (f"the wait {wait!r} ({limit(wait):g} s, TILVANE_E2E_TIMEOUT_SCALE={TIMEOUT_SCALE:g}) "
            f"ran out: {what}")


def wait_for(condition, what, wait="show", describe=None):
    """Polls condition until it holds, for at most the named wait."""
    deadline = time.monotonic() + limit(wait)
    while True:
        if condition():
            return
        if time.monotonic() > deadline:
            seen = f"; saw {describe()}" if describe else ""
            raise AssertionError(ran_out(wait, f"waiting for {what}{seen}"))
        time.sleep(0.05)
