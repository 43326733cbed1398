#!/usr/bin/env python3
"""A chord and a song dragged from the plug-in's editor onto Ardour 7's
arrangement, in Ardour's GUI under Xvfb.

The session, the fixture app and the editor are set up as the editor test
(ardour-editor.py) sets them up. Ardour's editor page is shown again with the
plug-in's window below its track, the transport rolls, and each of the
page's drag sources (a chord, a song file) is pressed with real input
(XTest, through xdotool), moved over the MIDI track's lane and let go there.
While the button is held over the lane Ardour's clock must keep moving: the
drag goes on without holding Ardour's GUI thread, which answers the drag for
its own window. Each drop must be imported (Ardour copies the file into the
session), and the saved session must hold both regions on the track. Then
Ardour quits and no browser may be left.

usage: ardour-drag.py BUNDLE ARTIFACT.png
Exit 77: skipped (Ardour, Chromium or an X tool is missing).
"""

import ctypes
import glob
import importlib.util
import os
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import xscreen  # noqa: E402


def load_editor_test():
    found = importlib.util.spec_from_file_location("ardour_editor", os.path.join(HERE, "ardour-editor.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


editor = load_editor_test()
Failure = editor.Failure
SKIP = 77

# Ardour 7's layout on this screen with a fresh configuration, from the main
# window's corner: the toolbar's buttons that show the mixer and the editor,
# the primary clock, and two points on the lane of the session's MIDI track.
MIXER_BUTTON = (-22, 72)
EDITOR_BUTTON = (-22, 43)
CLOCK = (495, 32, 155, 24)
LANE = [(610, 362), (905, 362)]
# The plug-in's window goes below the track, its page's drag sources in sight.
PLUGIN_AT = (0, 420)
# The fixture page's drag sources (tests/chromium/webapp/pro): their colours,
# and the names of the files they offer, as Ardour names the imported regions.
SOURCES = [("chord", 0x2A9D8F, "LyraNexus accord"), ("song", 0xF4A261, "LyraNexus song")]


class SelectionOwner:
    """Who owns an X selection: the drag's source owns XdndSelection while a
    drag runs."""

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XInternAtom.restype = ctypes.c_ulong
        self.x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x11.XGetSelectionOwner.restype = ctypes.c_ulong
        self.x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise Failure("no connection to the X server")
        self.selection = self.x11.XInternAtom(self.display, b"XdndSelection", 0)

    def owned(self):
        return self.x11.XGetSelectionOwner(self.display, self.selection) != 0

    def close(self):
        self.x11.XCloseDisplay(self.display)


def imported(folder, name):
    """The files Ardour copied into the session for an import of `name`."""
    return glob.glob(os.path.join(folder, "interchange", "*", "midifiles", glob.escape(name) + "*.mid"))


def regions_on_track(session_file, track):
    """The names of the regions in the playlists of the track named `track`."""
    try:
        root = ElementTree.parse(session_file).getroot()
    except (ElementTree.ParseError, OSError):
        return []
    ids = {route.get("id") for route in root.iter("Route") if route.get("name") == track}
    return [region.get("name") for playlist in root.iter("Playlist") if playlist.get("orig-track-id") in ids
            for region in playlist.findall("Region")]


def run(bundle, artifact):
    suite = editor.load_suite()
    # Processes killed on a failure may still be writing there as it goes.
    with tempfile.TemporaryDirectory(prefix="lyranexus-ardour-drag-", ignore_cleanup_errors=True) as work:
        ardour, folder = editor.gui_session(suite, bundle, work, "drag")
        session_file = os.path.join(folder, "drag.ardour")
        display = editor.Display(editor.SCREEN)
        owner = None
        server = None
        host = None
        try:
            owner = SelectionOwner(display.name)
            server = editor.serve_app(work, ardour.env["HOME"])
            host = editor.start_ardour(display, ardour, folder, work)
            main = xscreen.until(lambda: display.window("^drag - Ardour$"), 180)
            if not main:
                raise Failure("Ardour's main window did not appear")
            x, y, width, _ = display.geometry(main)

            def click(at, *, button="1"):
                display.xdotool("mousemove", str(at[0]), str(at[1]), "click", button)

            def on_main(offset):
                return (x + (offset[0] if offset[0] >= 0 else width + offset[0]), y + offset[1])

            # The editor, opened from the mixer's strip as a user does.
            click(on_main(MIXER_BUTTON))
            plugin = editor.open_plugin_window(display, on_main(editor.ENTRY), artifact)
            display.xdotool("windowmove", plugin, str(PLUGIN_AT[0]), str(PLUGIN_AT[1]))
            click(on_main(EDITOR_BUTTON))

            def sources_in_window():
                box = display.geometry(plugin)
                if not box:
                    return None
                shot = display.screenshot().crop(*box)
                found = [shot.find(colour) for _, colour, _ in SOURCES]
                if editor.shows_page(shot) and all(found):
                    return [(box[0] + at[0], box[1] + at[1]) for at in found]
                # The connection page first, as in the editor test: its "Open" button.
                button = shot.find(editor.CONNECTION_BUTTON)
                if button:
                    click((box[0] + button[0], box[1] + button[1]))
                return None

            sources = xscreen.until(sources_in_window, 90, 2.0)
            if not sources:
                editor.write(artifact, display.screenshot())
                raise Failure("the page's drag sources did not show (screenshot: %s)" % artifact)

            def clock():
                return display.screenshot().crop(*on_main(CLOCK), CLOCK[2], CLOCK[3]).pixels

            # The transport rolls, from the space bar on Ardour's main window
            # (the keyboard's focus is the page's since the click on it).
            display.xdotool("windowfocus", main)
            before = clock()
            display.xdotool("mousemove", *map(str, on_main((700, 200))), "key", "space")
            if not xscreen.until(lambda: clock() != before, 10):
                raise Failure("Ardour's transport did not roll")

            for (name, _, file_name), source, lane in zip(SOURCES, sources, LANE):
                target = on_main(lane)
                display.xdotool("mousemove", str(source[0]), str(source[1]), "mousedown", "1")
                # The plug-in's drag owns the XDND selection once the page has asked for it.
                if not xscreen.until(owner.owned, 10, 0.05):
                    display.xdotool("mouseup", "1")
                    raise Failure("no drag started from the page's %s" % name)
                for step in range(1, 9):
                    display.xdotool("mousemove", str(source[0] + (target[0] - source[0]) * step // 8),
                                    str(source[1] + (target[1] - source[1]) * step // 8))
                display.xdotool("mousemove", str(target[0] + 4), str(target[1]))
                shot = clock()
                moving = xscreen.until(lambda: clock() != shot, 3, 0.1)
                if not moving:
                    editor.write(artifact + ".frozen.png", display.screenshot())
                display.xdotool("mouseup", "1")
                if not moving:
                    raise Failure("Ardour's clock stood still during the drag of the %s (screenshot: %s.frozen.png)" %
                                  (name, artifact))
                if not xscreen.until(lambda: imported(folder, file_name), 20):
                    editor.write(artifact + ".drop.png", display.screenshot())
                    raise Failure("Ardour imported nothing from the drop of the %s (screenshot: %s.drop.png)" %
                                  (name, artifact))
                if not xscreen.until(lambda: not owner.owned(), 10, 0.05):
                    raise Failure("the drag of the %s did not end after its drop" % name)
            editor.write(artifact, display.screenshot())

            # Stopped and saved: the session holds both regions on the track.
            display.xdotool("windowfocus", main)
            display.xdotool("mousemove", *map(str, on_main((700, 200))), "key", "space")
            display.xdotool("key", "ctrl+s")

            def both_saved():
                names = regions_on_track(session_file, "song")
                return all(any(n.startswith(file_name) for n in names) for _, _, file_name in SOURCES)

            if not xscreen.until(both_saved, 20, 0.5):
                raise Failure("the saved session's track holds %s" % regions_on_track(session_file, "song"))

            for _ in range(6):
                display.xdotool("windowfocus", main)
                display.xdotool("key", "ctrl+q")
                if xscreen.until(lambda: host.poll() is not None, 10):
                    break
            if host.poll() is None:
                editor.write(artifact + ".quit.png", display.screenshot())
                raise Failure("Ardour did not quit")
            if host.returncode != 0:
                raise Failure("Ardour exited with status %d" % host.returncode)
            host = None
            if not xscreen.until(lambda: not editor.browsers_of(work), 20):
                raise Failure("browsers left after Ardour quit: %s" % editor.describe(editor.browsers_of(work)))
        finally:
            if host is not None:
                os.killpg(host.pid, signal.SIGKILL)
                host.wait()
            for pid in editor.browsers_of(work):
                os.kill(pid, signal.SIGKILL)
            if server is not None:
                server.kill()
                server.wait()
            if owner is not None:
                owner.close()
            display.close()


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    missing = editor.missing_tools()
    if missing:
        print("ardour drag: skipped, not installed: %s" % ", ".join(missing))
        return SKIP
    try:
        run(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
    except (Failure, subprocess.SubprocessError, OSError) as failure:
        print("ardour drag: FAILED: %s" % failure)
        return 1
    print("ardour drag: a chord and a song dropped on Ardour's MIDI track, Ardour's clock running meanwhile")
    return 0


if __name__ == "__main__":
    sys.exit(main())
