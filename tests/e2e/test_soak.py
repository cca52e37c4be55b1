"""A soak of the real program: thousands of random pointer moves, presses and
releases of both buttons, over the pane and around it (toolbar, status bar,
the pane's edge, off the window), and a few New commands, in a fixed number
of batches. The map is saved now and then and the file compared slot by slot
with a model of what the pane must have done with that input; the program
must stay alive and answering throughout, and the input must have filled
the map, met its 400-tile limit and reused freed slots.

Keeping the model exact needs every step's effect to be certain, so the
input is sent in batches that each end with a move over the pane to a cell
other than the current one, and the test waits for the status bar to name
that cell before it sends anything else. Pointer input reaches the program
in the order it was sent, so that one wait proves the whole batch handled.
Where no such proof is possible the input is shaped so it does not matter:
- X and Wine fold a move into the next one when both are still queued, so a
  move the pane sees is proven handled before another move is sent; the one
  exception, a second move within the cell the pane already has, is always
  followed by a button event, which nothing folds.
- Keys (SendInput) do not travel through X, so they can overtake X events
  not yet read. They are sent only after a proven move from one cell of the
  pane to another, when nothing of the pointer is in flight: coming back
  from off the window the pane gets a move for entering as well as the move
  itself, both at one pixel, and the second may still be queued.
- Waiting on the program alone (one message round trip, as a WM_NULL would
  be) is no barrier: when xdotool returns, the X event may not have been
  read yet. Measured: a round trip right after the move found the status
  already updated about one time in six.

TILVANE_SOAK_SEED changes the seed, printed on failure; TILVANE_SOAK_SCALE
multiplies the number of batches of every round (0.25 for a quick look, 4
for a long soak).
"""
import contextlib
import os
import random
import sys
import time
import unittest
from collections import Counter, deque

from harness import (BOARD, BUTTONS, COLUMN_PIXELS, PANE_CLIENT, ROW_PIXELS, Program, cell_at, limit, ran_out,
                     status_text)

SEED = int(os.environ.get("TILVANE_SOAK_SEED", "20250605"))
SCALE = float(os.environ.get("TILVANE_SOAK_SCALE", "1"))

SLOTS = 400
FREED = (-1, -1)
UNUSED = (0, 0)


class MapModel:
    """The slot rules as the program's behaviour shows them in the saved
    file, where every slot is written in the order it was handed out:

    - a new tile takes the first freed slot, before the map grows;
    - a cell already held by a slot before the first freed one is kept as
      it is; one held only after it is not seen, and the freed slot takes
      it too, so the cell is then held twice;
    - with no freed slot, the map grows by one slot, up to 400, after which
      a new tile is refused;
    - erasing a cell frees every slot that holds it, and never shrinks the
      map; the bottom-left cell is never placed nor erased.

    The cases it must tell apart (each shows in the file): place A, B, erase
    A, place D puts D in slot 0 where a model that appends puts it in slot 2;
    place A, B, erase A, place B holds B in slots 0 and 1, where a model that
    looks for the cell in every slot keeps slot 0 free; and erasing then a
    cell held twice frees both slots, where one that stops at the first
    leaves slot 1 in place."""

    def __init__(self):
        self.clear()
        self.stats = Counter()

    def clear(self):
        self.slots = []

    @property
    def count(self):
        return len(self.slots)

    def place(self, cell):
        if cell == (1, 1):
            self.stats["corner refused"] += 1
            return
        first_freed = self.slots.index(FREED) if FREED in self.slots else len(self.slots)
        if cell in self.slots[:first_freed]:
            return
        if first_freed < len(self.slots):
            if cell in self.slots:
                self.stats["cell held twice"] += 1
            self.slots[first_freed] = cell
            self.stats["freed slot reused"] += 1
        elif len(self.slots) == SLOTS:
            self.stats["refused, map full"] += 1
        else:
            self.slots.append(cell)
            self.stats["highest count"] = max(self.stats["highest count"], len(self.slots))

    def erase(self, cell):
        if cell == (1, 1):
            return
        if self.slots.count(cell) > 1:
            self.stats["cell held twice, erased"] += 1
        self.slots = [FREED if slot == cell else slot for slot in self.slots]

    def file_bytes(self):
        lines = [f"ROWS {self.count}", ""] + [f"{x} {y}" for x, y in self.slots]
        return "".join(line + "\r\n" for line in lines).encode()

    def shown(self):
        return {c for c in self.slots if 1 <= c[0] <= BOARD and 1 <= c[1] <= BOARD}


class PaneModel:
    """What the pane does with the pointer messages that reach it."""

    def __init__(self, tiles):
        self.tiles = tiles
        self.cursor = (0, 0)
        self.held = {"left": False, "right": False}

    def move(self, px, py):
        self.cursor = cell_at(px, py)
        if self.held["left"]:
            self.tiles.place(self.cursor)
        if self.held["right"]:
            self.tiles.erase(self.cursor)
        if self.held["left"] and self.held["right"]:
            self.tiles.stats["moves with both held"] += 1

    def press(self, button):
        (self.tiles.place if button == "left" else self.tiles.erase)(self.cursor)
        self.held[button] = True

    def release(self, button):
        self.held[button] = False


# How each round spends its batches: weights of the batch kinds, how often a
# move jumps rather than steps to a neighbour, how likely a button event is
# for the left button, and how likely a held button is kept down when its
# turn comes. The first round paints the board full (its jumps mostly aim at
# cells without a tile, and its right presses are clicks), so the 400-slot
# cap and the reuse of freed slots in a full map come into play. Each round
# runs its number of batches (times TILVANE_SOAK_SCALE).
PROFILES = {
    "fill": dict(kinds={"move": 80, "buttons": 20, "excursion": 1}, jump=0.9, left=0.95,
                 keep={"left": 0.97, "right": 0.0}, clicks={"right"}, fresh=0.9),
    "mixed": dict(kinds={"move": 50, "buttons": 30, "excursion": 12}, jump=0.3, left=0.5,
                  keep={"left": 0.3, "right": 0.3}),
    "churn": dict(kinds={"move": 35, "buttons": 40, "excursion": 25}, jump=0.5, left=0.4,
                  keep={"left": 0.0, "right": 0.0}),
}
ROUNDS = [("fill", 1500), ("mixed", 400), ("churn", 400), ("mixed", 400)]
FILL_AFTER_FULL = 150
# What the input must have done, once at least, for the soak to have tested
# what it claims to.
EXERCISED = ["highest count", "refused, map full", "freed slot reused", "cell held twice",
             "cell held twice, erased", "moves with both held", "left releases outside",
             "right releases outside", "New commands"]


class Soak(unittest.TestCase):
    def setUp(self):
        self.program = Program(self.addCleanup).start()
        self.tiles = MapModel()
        self.pane = PaneModel(self.tiles)
        self.down = set()            # the buttons X holds down now
        self.pixel = None            # the pane pixel under the pointer, None when outside
        self.history = deque(maxlen=12)
        self.where = "start"
        self.events = Counter()
        self.waits = []
        self.addCleanup(self.release_buttons)
        # Program.kill releases only the buttons it pressed itself.
        g = self.program.geometry
        self.origin = g["pane-origin"]
        _, tt, tr, tb = g["toolbar"]
        last_button = max(b["rect"][2] for b in self.program.toolbar())
        sl, st, sr, sb = g["status"]
        _, _, wr, wb = g["window"]
        pl, pt, pr, pb = g["pane-window"]
        ox, oy = self.origin
        # Screen rectangles (inclusive) outside the pane where a button may go
        # up or down harmlessly: the toolbar right of its buttons, the status
        # bar, the pane's edge and the strip of window under it, and the
        # screen right of and below the window. Not the caption or the menu
        # bar, where a press starts a move loop or opens a menu, and not the
        # window's frame.
        self.outside = {
            "toolbar": (last_button + 8, tt + 2, tr - 4, tb - 3),
            "status bar": (sl + 2, st + 2, sr - 3, sb - 3),
            "pane's top edge": (ox, pt, ox + PANE_CLIENT - 1, oy - 1),
            "pane's bottom edge": (ox, oy + PANE_CLIENT, ox + PANE_CLIENT - 1, st - 1),
            "off window, right": (wr + 10, 10, 1015, 760),
            "off window, below": (10, wb + 10, 1015, 760),
        }
        self.assertLess(oy + PANE_CLIENT, st, "the pane's bottom edge lies above the status bar")
        self.assertEqual((pr - pl, pb - pt), (PANE_CLIENT + 4, PANE_CLIENT + 4))

    # -- reporting -----------------------------------------------------------
    def context(self):
        lines = [f"seed {SEED} (TILVANE_SOAK_SEED), {self.where}",
                 f"program exit status: {self.program.process.poll()}",
                 "last batches, oldest first:"]
        lines += [f"  {entry}" for entry in self.history]
        self.program.log.flush()
        log = (self.program.workdir / "wine.log").read_text(errors="replace")[-2000:]
        if log.strip():
            lines.append("wine.log ends:\n" + log)
        return "\n".join(lines)

    def fail_here(self, what):
        self.fail(f"{what}\n{self.context()}")

    @contextlib.contextmanager
    def failing_here(self, what):
        """A failure of the program's round trips (which says how a program
        that has gone ended), told with the soak's context."""
        try:
            yield
        except AssertionError as error:
            self.fail_here(f"{what}: {error}")

    # -- input ---------------------------------------------------------------
    def screen_of(self, px, py):
        return self.origin[0] + px, self.origin[1] + py

    def pixel_in(self, cell):
        x, y = cell
        columns, rows = COLUMN_PIXELS[x], ROW_PIXELS[y]
        # A cell's first and last pixels are where a wrong division shows.
        if self.rng.random() < 0.25:
            return self.rng.choice((columns[0], columns[-1])), self.rng.choice((rows[0], rows[-1]))
        return self.rng.choice(columns), self.rng.choice(rows)

    def other_cell(self, jump, fresh=0.0):
        here = self.pane.cursor
        if jump and self.rng.random() < fresh:
            bare = sorted({(x, y) for x in range(1, BOARD + 1) for y in range(1, BOARD + 1)}
                          - self.tiles.shown() - {here, (1, 1)})
            if bare:
                return self.rng.choice(bare)
        while True:
            if jump or here == (0, 0):
                cell = (self.rng.randint(1, BOARD), self.rng.randint(1, BOARD))
            else:
                cell = (min(BOARD, max(1, here[0] + self.rng.randint(-1, 1))),
                        min(BOARD, max(1, here[1] + self.rng.randint(-1, 1))))
            if cell != here:
                return cell

    def pane_move(self, batch, px, py):
        sx, sy = self.screen_of(px, py)
        batch.append((("mousemove", str(sx), str(sy)), f"pane {px},{py} {cell_at(px, py)}"))
        self.pixel = (px, py)
        self.pane.move(px, py)
        self.events["moves over the pane"] += 1

    def toggle(self, batch, button):
        """Presses the button if X holds it up, else releases it, where the
        pointer is; the pane sees it only over its client area."""
        pressing = button not in self.down
        batch.append((("mousedown" if pressing else "mouseup", BUTTONS[button]),
                      f"{button} {'down' if pressing else 'up'}"))
        (self.down.add if pressing else self.down.discard)(button)
        over_pane = self.pixel is not None
        if over_pane:
            (self.pane.press if pressing else self.pane.release)(button)
        self.events[f"{button} {'presses' if pressing else 'releases'} "
                    f"{'over the pane' if over_pane else 'outside'}"] += 1

    def some_button(self, profile):
        return "left" if self.rng.random() < profile["left"] else "right"

    def maybe_toggle(self, batch, profile):
        button = self.some_button(profile)
        if button in self.down and self.rng.random() < profile["keep"][button]:
            return False
        self.toggle(batch, button)
        if button in profile.get("clicks", ()) and button in self.down:
            self.toggle(batch, button)
        return True

    def end_batch(self, batch, profile):
        """The move that closes a batch and proves it handled."""
        cell = self.other_cell(self.rng.random() < profile["jump"], profile.get("fresh", 0.0))
        self.pane_move(batch, *self.pixel_in(cell))
        self.send(batch)

    def send(self, batch):
        self.history.append(", ".join(note for _, note in batch))
        self.program.xdotool(*[word for words, _ in batch for word in words], timeout=None)
        expected = status_text(self.pane.cursor)
        started = time.monotonic()
        with self.failing_here(f"waiting for the status {expected!r}"):
            self.program.wait_status(expected)
        self.waits.append(time.monotonic() - started)

    def batch_move(self, profile):
        self.end_batch([], profile)

    def batch_buttons(self, profile):
        batch = []
        same_cell = self.pixel is not None and self.rng.random() < 0.3
        if same_cell:
            # Another pixel of the same cell: the pane repeats its edit there.
            # Not provable, so a button event follows before any other move.
            self.pane_move(batch, *self.pixel_in(self.pane.cursor))
            self.events["moves within the same cell"] += 1
        toggled = [self.maybe_toggle(batch, profile) for _ in range(self.rng.choice((1, 1, 1, 2)))]
        if same_cell and not any(toggled):
            self.toggle(batch, self.some_button(profile))
        self.end_batch(batch, profile)

    def batch_excursion(self, profile):
        batch = []
        for _ in range(self.rng.choice((1, 1, 2))):
            name = self.rng.choice(sorted(self.outside))
            left, top, right, bottom = self.outside[name]
            sx, sy = self.rng.randint(left, right), self.rng.randint(top, bottom)
            batch.append((("mousemove", str(sx), str(sy)), f"{name} {sx},{sy}"))
            self.pixel = None
            self.events[f"moves to the {name}"] += 1
            for _ in range(self.rng.choice((0, 1, 1, 2))):
                self.maybe_toggle(batch, profile)
        if self.pane.cursor != (0, 0) and self.rng.random() < 0.3:
            # Back into the cell the pane already has; a button event must
            # follow, as above.
            self.pane_move(batch, *self.pixel_in(self.pane.cursor))
            self.toggle(batch, self.some_button(profile))
        self.end_batch(batch, profile)

    def settle(self):
        """A move from one cell of the pane to another, proven handled, so no
        pointer input is left in flight before keys are sent."""
        if self.pixel is None:
            self.end_batch([], PROFILES["mixed"])
        self.end_batch([], PROFILES["mixed"])

    def release_buttons(self):
        for button in sorted(self.down):
            self.program.xdotool("mouseup", BUTTONS[button], timeout=None)
        self.down.clear()

    # -- commands ------------------------------------------------------------
    def new(self):
        self.settle()
        self.history.append("Ctrl+N")
        with self.failing_here("pressing Ctrl+N"):
            self.program.key("ctrl+n")
        self.tiles.clear()
        self.events["New commands"] += 1

    def save_and_check(self, name):
        """Saves under a new name and compares the file with the model."""
        self.settle()
        self.where += f", saving {name}"
        # Off the window, buttons up: nothing of it reaches the pane, and the
        # dialog does not come up under the pointer.
        park = ["mousemove", "1000", "700"]
        for button in sorted(self.down):
            park += ["mouseup", BUTTONS[button]]
            self.events[f"{button} releases outside"] += 1
        self.down.clear()
        self.program.xdotool(*park, timeout=None)
        self.pixel = None
        path = self.program.workdir / name
        with self.failing_here("saving"):
            self.program.key("ctrl+s")
            self.program.wait_dialog()
            self.program.dialog_file(path)
        self.wait_caption(f"Tilvane - {name}")
        saved = path.read_bytes()
        wanted = self.tiles.file_bytes()
        if saved != wanted:
            self.fail_here(f"{name} differs from the model: {self.describe_difference(saved)}")
        self.check_board()

    def check_board(self):
        """The tiles the user sees are the model's."""
        expected = self.tiles.shown()
        shown = set()
        deadline = time.monotonic() + limit("show")
        while time.monotonic() < deadline:
            shown = self.program.tiles()
            if shown == expected:
                return
            time.sleep(0.1)
        missing, extra = sorted(expected - shown), sorted(shown - expected)
        self.fail_here(f"after the wait 'show' ({limit('show'):g} s), "
                       f"the board shows {len(shown)} tiles, the model {len(expected)}; "
                       f"missing {missing[:12]}{' ...' if len(missing) > 12 else ''}, "
                       f"extra {extra[:12]}{' ...' if len(extra) > 12 else ''}")

    def wait_caption(self, text):
        deadline = time.monotonic() + limit("show")
        while True:
            with self.failing_here(f"waiting for the caption {text!r}"):
                caption = self.program.caption()
            if caption == text:
                return
            if time.monotonic() > deadline:
                self.fail_here(ran_out("show", f"the caption stayed {caption!r}, not {text!r}"))
            time.sleep(0.05)

    def describe_difference(self, saved):
        lines = saved.decode(errors="replace").split("\r\n")
        if lines[0] != f"ROWS {self.tiles.count}":
            return f"first line {lines[0]!r}, the model has count {self.tiles.count}"
        for i, (line, slot) in enumerate(zip(lines[2:], self.tiles.slots)):
            if line != f"{slot[0]} {slot[1]}":
                return f"slot {i} holds {line!r}, the model {slot}"
        return f"same slots, other bytes: {saved[:200]!r}"

    # -- the soak --------------------------------------------------------------
    def run_rounds(self):
        """Every round's batches, a save and check after each; returns the
        number of batches sent."""
        batches = 0
        kinds = {"move": self.batch_move, "buttons": self.batch_buttons, "excursion": self.batch_excursion}
        for number, (name, length) in enumerate(ROUNDS, 1):
            profile = PROFILES[name]
            length = max(1, round(length * SCALE))
            full_since = None
            # A round's input depends on the seed and its number only.
            self.rng = random.Random(f"{SEED}/{number}")
            choices, weights = zip(*profile["kinds"].items())
            # Rounds after the first have a New somewhere inside, with the
            # buttons and the pane's flags as they happen to be.
            new_at = self.rng.randrange(length // 8, length * 7 // 8 + 1) if number > 1 else None
            for i in range(length):
                self.where = f"round {number} ({name}), batch {i}"
                if i == new_at:
                    self.new()
                kinds[self.rng.choices(choices, weights)[0]](profile)
                batches += 1
                if name == "fill" and full_since is None and self.tiles.stats["refused, map full"]:
                    full_since = i
                # Once a full map has refused a tile, a little more of the
                # same is enough of it.
                if full_since is not None and i - full_since >= FILL_AFTER_FULL * SCALE:
                    break
            self.save_and_check(f"soak-{number}.smp")
            if number < len(ROUNDS):
                self.new()
        return batches

    def test_random_pointer_input_and_new_match_the_model(self):
        started = time.monotonic()
        batches = self.run_rounds()
        number = len(ROUNDS)
        elapsed = time.monotonic() - started
        self.where = "at the end"
        self.assertIsNone(self.program.process.poll(), "the program has ended")
        with self.failing_here("reading the caption"):
            caption = self.program.caption()
        self.assertEqual(caption, f"Tilvane - soak-{number}.smp")
        events = sum(n for what, n in self.events.items() if what != "New commands")
        waits = sorted(self.waits)
        summary = [f"seed {SEED}: {batches} batches, {events} pointer events in {elapsed:.1f} s; "
                   f"status waits median {1000 * waits[len(waits) // 2]:.1f} ms, "
                   f"slowest {1000 * waits[-1]:.1f} ms"]
        seen = self.events + self.tiles.stats
        summary += [f"  {what}: {n}" for what, n in sorted(seen.items())]
        print("\n".join(summary), file=sys.stderr)
        self.assertEqual(seen["highest count"], SLOTS, "the input never filled the map")
        self.assertEqual([what for what in EXERCISED if not seen[what]], [],
                         f"the input of seed {SEED} never did these")


if __name__ == "__main__":
    unittest.main()
