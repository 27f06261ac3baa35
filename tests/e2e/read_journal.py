#!/usr/bin/python3
"""Reads quillomat's journal view over AT-SPI, as a screen reader does, and checks what it hears.

Usage: read_journal.py JOURNAL WINDOW_ID
The view is shown and has the keyboard; keys go to the window through xdotool. Prints one line
per check and exits non-zero when any failed.
"""
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

journal_path, window_id = sys.argv[1], sys.argv[2]
with open(journal_path, "rb") as journal_file:
    journal = journal_file.read().decode("utf-8").replace("\r\n", "\n")
lines = journal.split("\n")

failures = 0


def check(name, condition, detail=""):
    global failures
    if condition:
        print(f"ok: {name}")
    else:
        failures += 1
        print(f"FAILED: {name} {detail}")


def pump(seconds):
    """Lets the events from the bus arrive."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def wait_for(condition, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pump(0.05)
        if condition():
            return True
    return False


def key(name):
    subprocess.run(["xdotool", "key", "--window", window_id, name], check=True)


def descendants(accessible):
    yield accessible
    for index in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(index)
        if child is not None:
            yield from descendants(child)


def states(accessible):
    state_set = accessible.get_state_set()
    return {state for state in Atspi.StateType.__enum_values__.values() if state_set.contains(state)}


Atspi.init()
desktop = Atspi.get_desktop(0)


def application():
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_name() == "quillomat":
            return app
    return None


check("quillomat is on the accessibility bus", wait_for(lambda: application() is not None, 20))
app = application()
frames = [child for child in (app.get_child_at_index(i) for i in range(app.get_child_count())) if child]
check("its window is a frame", [f.get_role_name() for f in frames] == ["frame"],
      str([(f.get_role_name(), f.get_name()) for f in frames]))
frame = frames[0]
check("the frame is named after the window", frame.get_name() == "quillomat", frame.get_name())

texts = [a for a in descendants(frame) if a.get_role_name() == "text"]
check("one text is found, named the journal",
      [t.get_name() for t in texts] == ["Journal"], str([t.get_name() for t in texts]))
view = texts[0]
memo = view.get_parent()
check("the memo holds the journal alone", memo.get_child_count() == 1,
      str([memo.get_child_at_index(i).get_role_name() for i in range(memo.get_child_count())]))
view_states = states(view)
check("the journal is shown", Atspi.StateType.SHOWING in view_states, str(view_states))
check("the journal is read-only multi-line text",
      Atspi.StateType.READ_ONLY in view_states and Atspi.StateType.MULTI_LINE in view_states
      and Atspi.StateType.EDITABLE not in view_states, str(view_states))
check("the journal has the keyboard", Atspi.StateType.FOCUSED in view_states, str(view_states))

count = Atspi.Text.get_character_count(view)
check("the journal's text is the file's, lines joined by line feeds",
      Atspi.Text.get_text(view, 0, count) == journal, repr(Atspi.Text.get_text(view, 0, count)))


def caret():
    return Atspi.Text.get_caret_offset(view)


def line_at_caret():
    # Qt 6.4 answers the older call only, which screen readers fall back to.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        line = Atspi.Text.get_text_at_offset(view, caret(), Atspi.TextBoundaryType.LINE_START)
    return line.content


moves = []
listener = Atspi.EventListener.new(lambda event: moves.append(event.detail1))
listener.register("object:text-caret-moved")

key("ctrl+Home")
check("Ctrl+Home: the caret at the start", wait_for(lambda: caret() == 0), str(caret()))
check("the line at the caret is the first", line_at_caret() == lines[0], repr(line_at_caret()))

moves.clear()
key("Down")
second = len(lines[0]) + 1
check("Down: the caret on the second line", wait_for(lambda: caret() == second), str(caret()))
check("the move was told", wait_for(lambda: second in moves), str(moves))
check("the line read is the second", line_at_caret() == lines[1], repr(line_at_caret()))

key("ctrl+End")
check("Ctrl+End: the caret at the end", wait_for(lambda: caret() == count), str(caret()))
key("shift+Up")
last_line = len(journal) - len(lines[-1]) - len(lines[-2]) - 1
check("Shift+Up: the caret a line up", wait_for(lambda: caret() == last_line), str(caret()))
selected = Atspi.Text.get_selection(view, 0) if Atspi.Text.get_n_selections(view) == 1 else None
check("the selection runs from there to the end",
      selected is not None and (selected.start_offset, selected.end_offset) == (last_line, count),
      str(selected and (selected.start_offset, selected.end_offset)))

listener.deregister("object:text-caret-moved")

# "closeview", pressed as a screen reader presses a button: the editor is back, the view gone.
buttons = [a for a in descendants(frame) if a.get_role_name() == "push button" and a.get_name() == "Close view"]
check("the view's button is found by its name", len(buttons) == 1, str(len(buttons)))
Atspi.Action.do_action(buttons[0], 0)


def shown_texts():
    return [t.get_name() for t in descendants(frame) if t.get_role_name() == "text"]


check("after closeview the one text found is the note", wait_for(lambda: shown_texts() == ["Note"]),
      str(shown_texts()))
note = [t for t in descendants(frame) if t.get_role_name() == "text"][0]
check("the note is editable", Atspi.StateType.EDITABLE in states(note), str(states(note)))
sys.exit(1 if failures else 0)
