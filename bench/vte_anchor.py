#!/usr/bin/python3
# The VTE anchor of the terminal benchmarks: a VTE terminal (GTK 3) of the pane's grid, with the
# pane's font size, colours and scrollback, shows `cat FILE` through its own pseudo-terminal; the
# seconds from the spawn until the terminal has read the output to its end (VTE reports the child's
# exit only then) are printed as one JSON line per file. bench/pty_page_throughput.mjs drives it.
#
# Bench-only packages (not in scripts/apt-packages.txt, the build and the tests do not need them):
#   apt-get install --no-install-recommends python3-gi gir1.2-vte-2.91
#
#   /usr/bin/python3 bench/vte_anchor.py COLS ROWS FILE...   (the system Python, which has gi)
import json
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
gi.require_version("Vte", "2.91")
from gi.repository import Gdk, GLib, Gtk, Pango, Vte  # noqa: E402


def colour(text):
    rgba = Gdk.RGBA()
    rgba.parse(text)
    return rgba


def main():
    cols, rows, files = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    window = Gtk.Window()
    terminal = Vte.Terminal()
    terminal.set_font(Pango.FontDescription("JetBrains Mono 10"))  # 13 px at 96 dpi
    terminal.set_scrollback_lines(10000)
    terminal.set_colors(colour("#e6edf3"), colour("#0d1117"), None)
    terminal.set_size(cols, rows)
    window.add(terminal)
    window.show_all()

    results = []
    state = {"start": 0.0}

    def run_next():
        if len(results) == len(files):
            print(json.dumps(results), flush=True)
            Gtk.main_quit()
            return False
        terminal.reset(True, True)
        state["start"] = time.monotonic()
        terminal.spawn_async(
            Vte.PtyFlags.DEFAULT, None, ["/bin/cat", files[len(results)]], None,
            GLib.SpawnFlags.DEFAULT, None, None, -1, None, None, None,
        )
        return False

    def exited(_terminal, _status):
        results.append(time.monotonic() - state["start"])
        GLib.idle_add(run_next)

    terminal.connect("child-exited", exited)
    GLib.idle_add(run_next)
    Gtk.main()


main()
