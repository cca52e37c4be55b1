#!/usr/bin/env python3
"""Shows how far a ninja build has come while its whole output goes to a log.

    ninja ... 2>&1 | build_progress.py LABEL >>LOG 2>TERMINAL

Every line read is copied to stdout (the log) as it comes. On stderr: the
last step ninja started ("[412/898]") and the time since the start. On a
terminal that is one line, rewritten in place; anywhere else (a CI log, a
file) it is one line every 30 seconds, and one at the end. Either way it
shows even while one step runs for a long time with nothing printed.
"""
import queue
import re
import sys
import threading
import time

STEP = re.compile(r"\[(\d+)/(\d+)\] ")
# Seconds between two lines in a log, and between two redraws on a terminal.
EVERY = 30
REDRAW = 0.25


def duration(seconds):
    minutes, seconds = divmod(int(seconds), 60)
    return f"{minutes} min {seconds:02d} s" if minutes else f"{seconds} s"


def follow(source, log, shown, label, terminal, clock=time.monotonic, every=EVERY):
    """Copies each line of source to log and reports progress on shown.

    source yields lines, or None when a moment passed with no line (so the
    time shown still moves on). Returns the last step seen, (done, total),
    or None."""
    started = clock()
    last_shown = None
    step = None
    width = 0

    def show(now, final=False):
        nonlocal last_shown, width
        text = f"{label}: {f'[{step[0]}/{step[1]}]' if step else 'starting'}, {duration(now - started)}"
        if terminal:
            # Blanks over the rest of a longer line drawn before.
            shown.write("\r" + text.ljust(width) + ("\n" if final else ""))
            width = len(text)
        else:
            shown.write(text + "\n")
        shown.flush()
        last_shown = now

    for line in source:
        now = clock()
        if line is not None:
            log.write(line)
            found = STEP.match(line)
            if found:
                step = (int(found.group(1)), int(found.group(2)))
        since = started if last_shown is None else last_shown
        if (terminal and last_shown is None) or now - since >= (REDRAW if terminal else every):
            log.flush()
            show(now)
    log.flush()
    now = clock()
    if terminal or step is not None or last_shown is not None:
        show(now, final=True)
    return step


def lines_with_ticks(stream, tick=1.0):
    """The stream's lines as they come, with a None after each tick seconds
    without one."""
    lines = queue.Queue()

    def read():
        for line in stream:
            lines.put(line)
        lines.put(EOFError)

    threading.Thread(target=read, daemon=True).start()
    while True:
        try:
            line = lines.get(timeout=tick)
        except queue.Empty:
            yield None
            continue
        if line is EOFError:
            return
        yield line


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    follow(lines_with_ticks(sys.stdin), sys.stdout, sys.stderr, sys.argv[1], sys.stderr.isatty())


if __name__ == "__main__":
    main()
