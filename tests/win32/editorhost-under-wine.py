#!/usr/bin/env python3
"""Steinberg's sample host `editorhost`, built from the SDK with mingw-w64,
opens the Windows module's editor under Wine, in a scratch prefix (run inside
an X server, e.g. xvfb-run). Wine has no WebView2 runtime, so the editor
shows the plug-in's notice. At 96 and 144 dpi (Wine's LogPixels):

- the notice fills the editor at its designed size (1450 x 750) times the
  scale, its text drawn whole inside it;
- a border drag with real input (XTest, through xdotool) on the frame Wine
  draws goes through the host's own sizing path: the window and the notice
  follow, the text repainted whole (no part cut, no stale copy left);
- a drag far below the smallest editor is clamped to it (640 x 420 times the
  scale), and a drag back up repaints the grown notice;
- the host exits 0 when its window is closed.

Wine draws the window's frame itself (no window manager here): its border is
what the drags grab, and its face, one pixel around the client in the
notice's colour, is left out of the notice's measure.

Usage: editorhost-under-wine.py editorhost.exe bundle-folder
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "realhost"))
import xscreen  # noqa: E402

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
DESIGNED = (1450, 750)
SMALLEST = (640, 420)


class Failure(Exception):
    pass



def xdotool(*args):
    run = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)
    return run.stdout.strip() if run.returncode == 0 else ""


def host_window():
    found = xdotool("search", "--onlyvisible", "--name", "^Editor$").split()
    return found[0] if found else None


def geometry(window):
    values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).splitlines()
                  if "=" in line)
    try:
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])
    except KeyError:
        return None


def dark(pixel):
    return ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) < 3 * 128


class Notice:
    """What a screenshot of the host's window shows of the notice: the
    rectangle of its background, and its text's dark pixels inside it."""

    def __init__(self, image):
        self.size = None
        # The background: the colour under the text's last line, well inside the window.
        background = image.at(image.width // 2, image.height - 12)
        # The rows of the background up from there, to the caption. The frame's
        # face around the client is one pixel of the same colour: left out.
        bottom = image.height - 12
        while bottom + 1 < image.height and image.pixels[bottom + 1].count(background) > image.width // 3:
            bottom += 1
        top = bottom
        while top > 0 and image.pixels[top - 1].count(background) > image.width // 3:
            top -= 1
        line = image.pixels[bottom]
        left = line.index(background) + 1
        right = len(line) - 2 - line[::-1].index(background)
        top, bottom = top + 1, bottom - 1
        self.size = (right - left + 1, bottom - top + 1)
        inside = image.crop(left, top, *self.size)
        self.covered = inside.share(background)
        ink = [(x, y) for y, row in enumerate(inside.pixels) for x, p in enumerate(row) if dark(p)]
        self.ink = len(ink)
        if ink:
            xs, ys = [x for x, _ in ink], [y for _, y in ink]
            self.margins = (min(xs), min(ys), self.size[0] - 1 - max(xs), self.size[1] - 1 - max(ys))
        else:
            self.margins = (0, 0, 0, 0)


def look(window):
    try:
        return Notice(xscreen.screenshot(os.environ, int(window, 0) if window.startswith("0x") else int(window)))
    except (subprocess.SubprocessError, RuntimeError, ValueError):
        return None


def check_notice(window, expected, ink, what):
    """Polls until the notice has the expected size with its text whole; returns it."""
    def settled():
        notice = look(window)
        if notice is None or notice.size != expected:
            return None
        if ink is not None and abs(notice.ink - ink) > ink * 0.04:
            return None
        return notice if notice.covered > 0.85 and min(notice.margins) >= 1 and notice.ink > 2000 else None

    notice = xscreen.until(settled, 30, 0.5)
    if not notice:
        last = look(window)
        raise Failure("%s: notice %s, expected %s; text %s pixels (at open %s), margins %s, background %.2f" %
                      (what, last and last.size, expected, last and last.ink, ink, last and last.margins,
                       last.covered if last and last.size else 0))
    return notice


def drag(window, to_width, to_height, notice_size):
    """Drags the frame's bottom-right corner so that the notice would take
    (to_width, to_height), in small steps as a hand moves."""
    x, y, width, height = geometry(window)
    grab = (x + width - 2, y + height - 2)
    aim = (grab[0] + to_width - notice_size[0], grab[1] + to_height - notice_size[1])
    xdotool("mousemove", str(grab[0]), str(grab[1]))
    xdotool("mousedown", "1")
    for step in range(1, 9):
        xdotool("mousemove", str(grab[0] + (aim[0] - grab[0]) * step // 8),
                str(grab[1] + (aim[1] - grab[1]) * step // 8))
        time.sleep(0.05)
    xdotool("mouseup", "1")


def scaled(size, dpi):
    return (size[0] * dpi // 96, size[1] * dpi // 96)


def one_dpi(editorhost, bundle, dpi):
    subprocess.run([WINE, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                    str(dpi), "/f"], capture_output=True)
    subprocess.run([WINESERVER, "-w"])  # the next process reads the setting afresh
    log = open(os.path.join(os.environ["WINEPREFIX"], "editorhost-%d.log" % dpi), "w")
    host = subprocess.Popen([WINE, editorhost, "Z:" + bundle], stdout=log, stderr=subprocess.STDOUT)
    try:
        window = xscreen.until(host_window, 60)
        if not window:
            raise Failure("no host window")
        opened = scaled(DESIGNED, dpi)
        notice = check_notice(window, opened, None, "opened")
        ink = notice.ink
        # Smaller, above the smallest editor; below it (clamped); larger again.
        smaller = (opened[0] * 3 // 4, opened[1] * 3 // 4)
        for target, expected, what in ((smaller, smaller, "dragged smaller"),
                                       ((200, 150), scaled(SMALLEST, dpi), "dragged below the smallest"),
                                       (smaller, smaller, "dragged larger")):
            drag(window, *target, notice.size)
            notice = check_notice(window, expected, ink, what)
        # The window's close message, as its close button sends it.
        subprocess.run([WINE, "taskkill", "/im", "editorhost.exe"], capture_output=True)
        try:
            status = host.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure("the host did not exit")
        if status != 0:
            raise Failure("exit status %d" % status)
        host = None
        print("editorhost at %d dpi: notice %dx%d whole, follows drags, clamped at %dx%d, exit 0" %
              (dpi, *opened, *scaled(SMALLEST, dpi)))
    finally:
        if host is not None:
            host.kill()
            host.wait()


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    editorhost, bundle = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    prefix = tempfile.mkdtemp(prefix="lyranexus-wine-")
    os.environ.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    failed = 0
    try:
        subprocess.run([WINE, "wineboot", "-i"], capture_output=True)
        # Wine draws the frame (caption and sizing border) itself.
        subprocess.run([WINE, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated", "/t", "REG_SZ",
                        "/d", "N", "/f"], capture_output=True)
        for dpi in (96, 144):
            try:
                one_dpi(editorhost, bundle, dpi)
            except Failure as failure:
                failed = 1
                print("editorhost at %d dpi: %s" % (dpi, failure), file=sys.stderr)
    finally:
        subprocess.run([WINESERVER, "-k"], capture_output=True)
        shutil.rmtree(prefix, ignore_errors=True)
    return failed


if __name__ == "__main__":
    sys.exit(main())
