"""Screenshots of an X server for the GUI tests: the root window through
`xwd`, read into rows of 0xRRGGBB pixels, cropped, written as PNG."""

import struct
import subprocess
import time
import zlib


class Image:
    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels  # pixels: rows of ints

    def at(self, x, y):
        return self.pixels[y][x]

    def crop(self, x, y, width, height):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + width), min(self.height, y + height)
        return Image(max(0, x1 - x0), max(0, y1 - y0), [row[x0:x1] for row in self.pixels[y0:y1]])

    def share(self, colour, tolerance=0):
        """The share of the pixels of `colour` (each channel within `tolerance`)."""
        if not self.width or not self.height:
            return 0.0
        hits = sum(1 for row in self.pixels for p in row if close(p, colour, tolerance))
        return hits / (self.width * self.height)

    def find(self, colour, least=200):
        """The centre of the pixels of `colour`, where there are at least `least` of them."""
        hits = [(x, y) for y, row in enumerate(self.pixels) for x, p in enumerate(row) if p == colour]
        if len(hits) < least:
            return None
        return (sum(x for x, _ in hits) // len(hits), sum(y for _, y in hits) // len(hits))

    def png(self):
        raw = b"".join(b"\0" + b"".join(struct.pack(">I", p)[1:] for p in row) for row in self.pixels)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def close(pixel, colour, tolerance):
    return all(abs(((pixel >> s) & 0xFF) - ((colour >> s) & 0xFF)) <= tolerance for s in (16, 8, 0))


def screenshot(env, window=None):
    """The whole screen of the X server named by env's DISPLAY, or what it
    shows of one window (24-bit TrueColor)."""
    which = ["-id", str(window)] if window else ["-root"]
    data = subprocess.run(["xwd", *which, "-silent"], env=env, capture_output=True, check=True, timeout=60).stdout
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    bits_per_pixel, bytes_per_line, byte_order, colours = header[11], header[12], header[7], header[19]
    offset = header_size + colours * 12
    rows = []
    if bits_per_pixel == 32:
        order = "<" if byte_order == 0 else ">"
        for y in range(height):
            start = offset + y * bytes_per_line
            rows.append([p & 0xFFFFFF for p in struct.unpack_from("%s%dI" % (order, width), data, start)])
    elif bits_per_pixel == 24 and byte_order == 0:
        for y in range(height):
            line = data[offset + y * bytes_per_line:offset + y * bytes_per_line + width * 3]
            rows.append([line[i + 2] << 16 | line[i + 1] << 8 | line[i] for i in range(0, width * 3, 3)])
    else:
        raise RuntimeError("xwd: %d bits a pixel" % bits_per_pixel)
    return Image(width, height, rows)


def until(probe, seconds, step=0.25):
    """Polls `probe` until it returns something true or the time is up."""
    end = time.monotonic() + seconds
    while True:
        value = probe()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)
