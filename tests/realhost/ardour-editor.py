#!/usr/bin/env python3
"""The plug-in's editor in Ardour 7's GUI, under Xvfb.

A session holding LyranexusVST on a MIDI track (made as the real-host suite
makes its sessions) is opened in Ardour's GUI on the dummy audio backend; the
mixer's strip is shown and the plug-in's entry double-clicked with real input
(XTest, through xdotool), as a user opens its editor. The fixture web app is
served over HTTPS on loopback and the plug-in pointed at it: the page must
show inside Ardour's plug-in window (its colours, checked on a screenshot
kept as an artifact), the browser's window exactly the editor's size: its
designed size times the screen's scale (DPI, the X resource Xft.dpi, 96 by
default). Then Ardour quits and no browser may be left.

Ardour's own ways, worked around here:
- its dummy backend is hidden in the GUI and its engine dialog would ask
  for one: the scratch configuration unhides it and names it as the engine
  to start at once;
- a fresh user gets a first-run wizard: the marker of a known user is set;
- no window manager: windows stack as they were mapped and the keyboard
  focus stays where a client put it, so the plug-in's window is moved off
  the main window and the focus handed back before Ardour is told to quit.

usage: ardour-editor.py BUNDLE ARTIFACT.png [DPI]
Exit 77: skipped (Ardour, Chromium or an X tool is missing).
"""

import importlib.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import xscreen  # noqa: E402

SKIP = 77
SCREEN = (1600, 1000)
# A screen with room for the editor at 150 %.
LARGE_SCREEN = (2600, 1700)
# The editor's designed size, in CSS pixels.
DESIGNED = (1450, 750)
# The fixture page's background and its header (tests/chromium/webapp/pro).
PAGE_BACKGROUND = 0x1D3557
PAGE_HEADER = 0xE63946
# Where the mixer window draws the track's first processor, from the main
# window's corner (Ardour 7's layout on this screen, with a fresh configuration).
ENTRY = (337, 187)
# The plug-in's connection page: its "Open" button.
CONNECTION_BUTTON = 0xB8794D
CHROMIUM = "/usr/lib/chromium/chromium"
SERVER = os.path.join(HERE, "..", "chromium", "serve-app.py")
WEBAPP = os.path.join(HERE, "..", "chromium", "webapp")

ENGINE_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device=""
               sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0"
               lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
"""


class Failure(Exception):
    pass


def load_suite():
    found = importlib.util.spec_from_file_location("ardour_suite", os.path.join(HERE, "ardour-suite.py"))
    suite = importlib.util.module_from_spec(found)
    found.loader.exec_module(suite)
    return suite



class Display:
    """A private Xvfb and the xdotool calls on it."""

    def __init__(self, screen):
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % screen,
                                        "-nolisten", "tcp", "-noreset"],  # keeps the root's X resources
                                       pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.name = ":" + number

    def env(self, base):
        return dict(base, DISPLAY=self.name)

    def xdotool(self, *args):
        run = subprocess.run(["xdotool", *args], env=self.env(os.environ), capture_output=True, text=True, timeout=30)
        return run.stdout.strip() if run.returncode == 0 else ""

    def window(self, name_pattern):
        found = self.xdotool("search", "--onlyvisible", "--name", name_pattern).split()
        return found[0] if found else None

    def geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        try:
            return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])
        except KeyError:
            return None

    def screenshot(self):
        return xscreen.screenshot(self.env(os.environ))

    def close(self):
        self.server.terminate()
        self.server.wait(timeout=30)


def browsers_of(folder):
    """Chromium processes whose command line names `folder` (their profile is in it)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                line = f.read().decode(errors="replace")
        except OSError:
            continue
        if "chrom" in os.path.basename(line.split("\0", 1)[0]) and folder in line:
            found.append(int(pid))
    return found


def describe(pids):
    lines = []
    for pid in pids:
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                lines.append("%d %s" % (pid, f.read().replace(b"\0", b" ")[:160].decode(errors="replace")))
        except OSError:
            pass
    return "\n".join(lines)


def shows_page(image):
    """The fixture page: mostly its background, with its header band."""
    return image.share(PAGE_BACKGROUND, 2) > 0.4 and image.share(PAGE_HEADER, 2) > 0.02


def browser_window(display):
    """The editor's browser window (its class names the plug-in's editor); None unless just one shows."""
    found = display.xdotool("search", "--onlyvisible", "--class", "^LyranexusEditor-").split()
    return found[0] if len(found) == 1 else None


def gui_session(suite, bundle, work, name):
    """A scratch Ardour and its session `name` in `work` (one MIDI track holding the plug-in), made by the Lua
    tool and ready for Ardour's GUI; returns the Ardour and the session's folder."""
    ardour = suite.Ardour(bundle, None, work)
    folder = os.path.join(work, name)
    ardour.lua(suite.CREATE % (folder, name, suite.RATE, "false"))
    # The GUI's engine names the dummy's devices so; the session made by
    # the Lua tool names them otherwise, and Ardour would warn of a change.
    session_file = os.path.join(folder, name + ".ardour")
    with open(session_file) as f:
        text = f.read()
    text = re.sub(r"<EngineHints[^>]*/>",
                  '<EngineHints backend="Dummy" input-device="Silence" output-device="Silence"/>', text, count=1)
    with open(session_file, "w") as f:
        f.write(text)
    config = os.path.join(ardour.env["HOME"], ".config", "ardour7")
    with open(os.path.join(config, "config"), "w") as f:
        f.write(ENGINE_CONFIG)
    open(os.path.join(config, ".a7"), "w").close()  # not a first run
    return ardour, folder


def serve_app(work, home):
    """The fixture app on https://localhost, its certificate trusted in the scratch user's certificate store (the
    browser's own), and the plug-in's start address on it; returns the server, which the caller ends."""
    app = os.path.join(work, "app")
    os.makedirs(app)
    server = subprocess.Popen([sys.executable, SERVER, WEBAPP, "localhost", "0", app],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        ready = server.stdout.readline().split()
        if len(ready) < 2 or ready[0] != "ready":
            raise Failure("the fixture server did not start")
        nss = "sql:" + os.path.join(home, ".pki", "nssdb")
        os.makedirs(os.path.join(home, ".pki", "nssdb"))
        subprocess.run(["certutil", "-N", "--empty-password", "-d", nss], check=True, capture_output=True)
        subprocess.run(["certutil", "-A", "-n", "fixture", "-t", "CP,,", "-i", os.path.join(app, "cert.pem"),
                        "-d", nss], check=True, capture_output=True)
        settings = os.path.join(home, ".config", "LyranexusVST")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "adresse.txt"), "w") as f:
            f.write("https://localhost:%s/pro/\n" % ready[1])
    except BaseException:
        server.kill()
        server.wait()
        raise
    return server


def start_ardour(display, ardour, folder, work):
    """Ardour's GUI on the session, its output in `work`/ardour.log."""
    log = open(os.path.join(work, "ardour.log"), "w")
    return subprocess.Popen(["ardour", "-n", "-a", folder], env=display.env(ardour.env), stdout=log,
                            stderr=subprocess.STDOUT, start_new_session=True)


def open_plugin_window(display, entry, artifact):
    """The mixer strip's first processor at `entry` (screen coordinates): the plug-in, drawn in the colour of
    plug-ins (red) once the mixer shows, double-clicked until its window opens (the strip may still be settling at
    the first try); returns that window."""
    def entry_drawn():
        shot = display.screenshot().crop(entry[0] - 30, entry[1] - 3, 60, 6)
        red = sum(1 for row in shot.pixels for p in row
                  if (p >> 16) & 0xFF > ((p >> 8) & 0xFF) + 40 and (p >> 16) & 0xFF > (p & 0xFF) + 40)
        return red > shot.width * shot.height // 2

    if not xscreen.until(entry_drawn, 60, 1.0):
        write(artifact + ".mixer.png", display.screenshot())
        raise Failure("no plug-in entry where the mixer's strip shows it (screenshot: %s.mixer.png)" % artifact)
    for _ in range(6):
        display.xdotool("mousemove", str(entry[0]), str(entry[1]), "click", "--repeat", "2", "--delay", "80", "1")
        plugin = xscreen.until(lambda: display.window("LyranexusVST"), 15)
        if plugin:
            return plugin
    raise Failure("the plug-in's window did not open")


def run(bundle, artifact, dpi):
    scale = dpi / 96.0
    screen = SCREEN if dpi == 96 else LARGE_SCREEN
    suite = load_suite()
    with tempfile.TemporaryDirectory(prefix="lyranexus-ardour-gui-") as work:
        ardour, folder = gui_session(suite, bundle, work, "editor")
        home = ardour.env["HOME"]

        display = Display(screen)
        server = None
        host = None
        try:
            if dpi != 96:
                subprocess.run(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                                "Xft.dpi:\t%d\n" % dpi], env=display.env(os.environ), check=True)
            server = serve_app(work, home)
            host = start_ardour(display, ardour, folder, work)

            main = xscreen.until(lambda: display.window("^editor - Ardour$"), 180)
            if not main:
                raise Failure("Ardour's main window did not appear")
            # The mixer, from the button at the right end of the toolbar.
            x, y, width, _ = display.geometry(main)
            display.xdotool("mousemove", str(x + width - 22), str(y + 72), "click", "1")

            plugin = open_plugin_window(display, (x + ENTRY[0], y + ENTRY[1]), artifact)

            def page_in_window():
                box = display.geometry(plugin)
                if not box:
                    return None
                shot = display.screenshot().crop(*box)
                if shows_page(shot):
                    return shot
                # The connection page's probe of the app is a request into the
                # local network (the fixture is on loopback), which the browser
                # refuses: its "Open" button navigates, as a user would.
                button = shot.find(CONNECTION_BUTTON)
                if button:
                    display.xdotool("mousemove", str(box[0] + button[0]), str(box[1] + button[1]), "click", "1")
                return None

            shot = xscreen.until(page_in_window, 90, 2.0)
            if not shot:
                box = display.geometry(plugin) or (0, 0, *screen)
                last = display.screenshot().crop(*box)
                write(artifact, last)
                raise Failure("the page did not show in Ardour's plug-in window (screenshot: %s)" % artifact)
            write(artifact, shot)
            # The page fills the editor, which is its designed size at the scale.
            wanted = (round(DESIGNED[0] * scale), round(DESIGNED[1] * scale))

            def browser_size():
                found = browser_window(display)
                box = display.geometry(found) if found else None
                return box[2:] if box else None

            if not xscreen.until(lambda: browser_size() == wanted, 10):
                raise Failure("the editor's browser window is %s, not %dx%d" % (browser_size(), *wanted))

            # Quit as a user does, from the main window.
            display.xdotool("windowmove", plugin, str(screen[0]), "0")
            # Saved first: the page's state makes the session dirty, and Ardour
            # would ask what to do with it. The keys go again while it is busy.
            # The keyboard focus is the browser's since the click on the page
            # (no window manager moves it): it goes back to the main window.
            display.xdotool("windowfocus", main)
            display.xdotool("mousemove", str(x + 700), str(y + 650), "key", "ctrl+s")
            for _ in range(6):
                display.xdotool("windowfocus", main)
                display.xdotool("key", "ctrl+q")
                if xscreen.until(lambda: host.poll() is not None, 10):
                    break
            if host.poll() is None:
                write(artifact + ".quit.png", display.screenshot())
                raise Failure("Ardour did not quit")
            if host.returncode != 0:
                raise Failure("Ardour exited with status %d" % host.returncode)
            host = None
            left = xscreen.until(lambda: not browsers_of(work), 20)
            if not left:
                raise Failure("browsers left after Ardour quit: %s" % describe(browsers_of(work)))
        finally:
            if host is not None:
                os.killpg(host.pid, signal.SIGKILL)
                host.wait()
            for pid in browsers_of(work):
                os.kill(pid, signal.SIGKILL)
            if server is not None:
                server.kill()
                server.wait()
            display.close()


def write(path, image):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(image.png())


def missing_tools():
    """What Ardour's GUI cases need and this machine lacks."""
    missing = [tool for tool in ("ardour", "ardour7-lua", "Xvfb", "xdotool", "xwd", "certutil", "openssl")
               if shutil.which(tool) is None]
    if not os.path.exists(CHROMIUM):
        missing.append(CHROMIUM)
    return missing


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    missing = missing_tools()
    if missing:
        print("ardour editor: skipped, not installed: %s" % ", ".join(missing))
        return SKIP
    try:
        run(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) == 4 else 96)
    except (Failure, subprocess.SubprocessError, OSError) as failure:
        print("ardour editor: FAILED: %s" % failure)
        return 1
    print("ardour editor: the page shows in Ardour's plug-in window; Ardour quit, no browser left")
    return 0


if __name__ == "__main__":
    sys.exit(main())
