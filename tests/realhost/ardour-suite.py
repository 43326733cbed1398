#!/usr/bin/env python3
"""The real-host suite: LyranexusVST in Debian's Ardour 7, headless.

Each case writes an Ardour session holding the plug-in (its state written
by lyranexus-song, the project's own state writer), plays it in Ardour's
Lua session tool on the "None (Dummy)" backend faster than real time, logs
every MIDI event the plug-in sends with its session sample (a Lua DSP
logger after the plug-in) and compares the log with an independent
computation of where each event must fall.

With --installed instead of a bundle, the plug-in is the one installed on
the machine (the Debian package): the suite names no path to it, and Ardour
finds it in its default VST3 path.

usage: ardour-suite.py BUNDLE|--installed LYRANEXUS-SONG [CASE...]
"""

import base64
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 48000
BLOCK = 256
TEMPO = 120.0
PER_BEAT = int(RATE * 60 / TEMPO)  # samples a beat
CLASS_ID = b"0DE7AEF2DE004E4F4C6E78734C6E7831"
LUA_TOOL = "ardour7-lua"
# Where Ardour 7 looks for VST3 bundles on Linux when no path is configured.
VST3_DEFAULT_PATH = ("~/.vst3", "/usr/local/lib/vst3", "/usr/lib/vst3")


class Failure(Exception):
    pass


# ---------------------------------------------------------------------------
# A scratch Ardour: its own HOME and XDG folders, the bundle scanned into
# Ardour's plug-in cache, the test's Lua DSP scripts installed.

class Ardour:
    def __init__(self, bundle, song_tool, work):
        self.work = work
        self.song_tool = song_tool
        self.env = dict(os.environ)
        home = os.path.join(work, "home")
        self.env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"))
        self.presets = os.path.join(home, ".vst3", "presets", "Lyranexus", "LyranexusVST")
        os.makedirs(self.presets)
        if bundle is None:
            # Every bundle in Ardour's default path, scanned as Ardour's plug-in
            # scan does; the cases then ask Ardour for the plug-in by name.
            targets = []
            for folder in VST3_DEFAULT_PATH:
                folder = folder.replace("~", home, 1)
                if os.path.isdir(folder):
                    targets += [os.path.join(folder, n) for n in sorted(os.listdir(folder)) if n.endswith(".vst3")]
        else:
            targets = [os.path.join(home, ".vst3", "LyranexusVST.vst3")]
            shutil.copytree(bundle, targets[0])
            # The cache counts only when the module is strictly older than it.
            for folder, _, files in os.walk(targets[0]):
                for name in files:
                    os.utime(os.path.join(folder, name), (946684800, 946684800))
        scripts = os.path.join(home, ".config", "ardour7", "scripts")
        os.makedirs(scripts)
        for name in ("midi-logger.lua", "midi-source.lua"):
            shutil.copy(os.path.join(HERE, name), scripts)
        scan_env = dict(self.env, LD_LIBRARY_PATH="/usr/lib/ardour7")
        for target in targets:
            subprocess.run(["/usr/lib/ardour7/ardour-vst3-scanner", "-q", target], env=scan_env, check=True,
                           timeout=120)

    def lua(self, code, timeout=300, engine=None):
        path = os.path.join(self.work, "script.lua")
        with open(path, "w") as f:
            f.write((engine or ENGINE) + code + "\nclose_session()\n")
        run = subprocess.run([LUA_TOOL, path], env=self.env, capture_output=True, text=True, timeout=timeout)
        if run.returncode != 0 or "Error:" in run.stdout + run.stderr:
            raise Failure("ardour7-lua failed:\n" + run.stdout[-3000:] + run.stderr[-3000:])
        return run.stdout

    def state(self, song_json, *options):
        song = os.path.join(self.work, "song.json")
        out = os.path.join(self.work, "state.bin")
        with open(song, "w") as f:
            f.write(song_json)
        subprocess.run([self.song_tool, "--state", *options, song, out], check=True, capture_output=True)
        with open(out, "rb") as f:
            return f.read()


ENGINE = """
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_driver("10x Speed")
backend:set_buffer_size(%d)
AudioEngine:start(false)
""" % BLOCK


def preset_bytes(component_state):
    """The .vstpreset layout, as Ardour stores it in a session's <chunk>."""
    head = b"VST3" + struct.pack("<i", 1) + CLASS_ID
    data_at = len(head) + 8
    chunk_list = (b"List" + struct.pack("<i", 2) + b"Comp" + struct.pack("<qq", data_at, len(component_state)) +
                  b"Cont" + struct.pack("<qq", data_at + len(component_state), 0))
    return head + struct.pack("<q", data_at + len(component_state)) + component_state + chunk_list


def component_state(preset):
    if preset[:4] != b"VST3":
        raise Failure("the saved chunk is not a .vstpreset")
    list_at = struct.unpack_from("<q", preset, 40)[0]
    count = struct.unpack_from("<i", preset, list_at + 4)[0]
    for i in range(count):
        ident, offset, size = struct.unpack_from("<4sqq", preset, list_at + 8 + 20 * i)
        if ident == b"Comp":
            return preset[offset:offset + size]
    raise Failure("the saved chunk holds no component state")


# The track's outputs are left unconnected: Ardour 7.3 can deadlock when a
# processor's new outputs are auto-connected while the engine runs (its
# main thread in Session::auto_connect_route, its auto-connect thread
# waiting), and the suite reads the plug-in's MIDI inside the track.
#
# The track is made with the one MIDI output that strict I/O gives a track
# without an instrument, so no port of it is ever removed. Ardour deletes a
# removed port later, on its auto-connect thread (PortDeleter ->
# AudioEngine::add_pending_port_deletion); asked for two audio outputs, the
# new track dropped them at once, and the plug-in's stereo outputs then
# registered "song/audio_out 1" again, which the backend refused ("Port
# already exists") whenever that thread had not run yet.
CREATE = """
ARDOUR.config():set_output_auto_connect(ARDOUR.AutoConnectOption.ManualConnect)
create_session("%s", "%s", %d)
local outputs = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1), outputs, true,
  ARDOUR.PluginInfo(), nil, nil, 1, "song", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local track = tracks:front()
local made = track:output():n_ports()
assert(made:n_audio() == outputs:n_audio() and made:n_midi() == outputs:n_midi(),
  "the new track dropped outputs it was made with")
local index = 0
local function add(name, kind)
  local p = ARDOUR.LuaAPI.new_plugin(Session, name, kind, "")
  assert(not p:isnil(), "no plug-in " .. name)
  assert(track:add_processor_by_index(p, index, nil, true) == 0, "cannot add " .. name)
  index = index + 1
end
if %s then add("LN MIDI Source", ARDOUR.PluginType.Lua) end
add("LyranexusVST", ARDOUR.PluginType.VST3)
add("LN MIDI Logger", ARDOUR.PluginType.Lua)
Session:save_state("", false, false, false, false, false)
"""


def make_session(ardour, name, state, source=False):
    """A session with one MIDI track: [MIDI source,] LyranexusVST, logger."""
    folder = os.path.join(ardour.work, name)
    ardour.lua(CREATE % (folder, name, RATE, "true" if source else "false"))
    session_file = os.path.join(folder, name + ".ardour")
    with open(session_file) as f:
        text = f.read()
    chunk = "<chunk>" + base64.b64encode(preset_bytes(state)).decode() + "</chunk>"
    text, n = re.subn(r"(<Processor[^>]*name=\"LyranexusVST\"[\s\S]*?)<chunk>[^<]*</chunk>",
                      lambda m: m.group(1) + chunk, text, count=1)
    if n != 1:
        raise Failure("no plug-in state in the new session")
    with open(session_file, "w") as f:
        f.write(text)
    return folder, session_file


def set_loop_range(session_file, start, end):
    """The host's loop range, in the session file (superclock time)."""
    with open(session_file) as f:
        text = f.read()
    per_sample = int(re.search(r'superclocks-per-second="(\d+)"', text).group(1)) // RATE
    loop = ('<Locations><Location id="990001" name="Loop" start="a%d" end="a%d" flags="IsAutoLoop,IsHidden" '
            'locked="0" timestamp="0" cue="0"/></Locations>' % (start * per_sample, end * per_sample))
    text, n = re.subn(r"<Locations/>", loop, text, count=1)
    if n != 1:
        raise Failure("the new session has locations already")
    with open(session_file, "w") as f:
        f.write(text)


PLAY = """
load_session("%(folder)s", "%(name)s")
local track = Session:route_by_name("song"):to_track()
local plugin = nil
local log = nil
for i = 0, 3 do
  local p = track:nth_plugin(i)
  if p:isnil() then break end
  if p:name() == "LyranexusVST" then plugin = p:to_insert():plugin(0) end
  if p:name() == "LN MIDI Logger" then log = p:to_insert():plugin(0):to_luaproc():shmem() end
end
assert(plugin and log, "the session lost its plug-ins")
local function wait_until(sample)
  while Session:transport_sample() < sample do ARDOUR.LuaAPI.usleep(1000) end
end
%(setup)s
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
%(during)s
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
while Session:transport_rolling() do ARDOUR.LuaAPI.usleep(1000) end
print("STOPPED " .. Session:transport_sample())
ARDOUR.LuaAPI.usleep(200000)
drain(log, "")
%(after)s
"""

# Prints what a logger (midi-logger.lua) holds and has not printed yet, as
# "EV<tag> sample status data1 data2" lines, and "DROPPED<tag> n" when its
# ring overflowed; a long play drains as it goes.
DRAIN = """
local RING = 60000  -- the logger's capacity, in events
local function drain(log, tag)
  local written = log:atomic_get_int(0)
  local read = log:atomic_get_int(1)
  local ring = log:to_int(3):array()
  for i = read, written - 1 do
    local base = (i % RING) * 4
    print(string.format("EV%s %d %d %d %d", tag, ring[base+1], ring[base+2], ring[base+3], ring[base+4]))
  end
  log:atomic_set_int(1, written)
  local dropped = log:atomic_get_int(2)
  if dropped > 0 then print(string.format("DROPPED%s %d", tag, dropped)) end
end
"""


def play(ardour, folder, setup="", during="", after="", stop_at=None):
    name = os.path.basename(folder)
    if stop_at is not None:
        during += "\nwait_until(%d)\n" % stop_at
    out = ardour.lua(DRAIN + PLAY % dict(folder=folder, name=name, setup=setup, during=during, after=after))
    if "DROPPED" in out:
        raise Failure("the logger's ring overflowed")
    events = [tuple(int(x) for x in line.split()[1:]) for line in out.splitlines() if line.startswith("EV ")]
    return events, out


# ---------------------------------------------------------------------------
# Where each event must fall, computed from the song alone: an event at
# beat h played from session sample 0 sounds at floor(h x samples a beat).

def song_json(notes, pedal=(), length=None):
    parts = ['{"start": %r, "length": %r, "key": %d, "velocity": %d, "channel": %d}' % n for n in notes]
    holds = ['{"start": %r, "length": %r}' % p for p in pedal]
    head = '"length": %r, ' % length if length else ""
    return '{%s"notes": [%s], "pedal": [%s]}' % (head, ", ".join(parts), ", ".join(holds))


def song_events(notes, pedal):
    """(beat, rank, status, data1, data2) of the song; at equal beats the
    song orders note-offs, pedal lifts, pedal presses, note-ons."""
    events = []
    for start, length, key, velocity, channel in notes:
        events.append((start, 3, 0x90 | (channel - 1), key, velocity))
        events.append((start + length, 0, 0x80 | (channel - 1), key, 0))
    for start, length in pedal:
        events.append((start, 2, 0xB0, 64, 127))
        events.append((start + length, 1, 0xB0, 64, 0))
    return sorted(events, key=lambda e: (e[0], e[1]))


def expected(events, segments):
    """segments: (first session sample, first beat, end beat, sample of the release)."""
    out = []
    counts = {}
    pedal = set()
    for sample0, beat0, beat1, release in segments:
        for beat, _, status, d1, d2 in events:
            if not (beat0 <= beat < beat1):
                continue
            at = sample0 + int((beat - beat0) * PER_BEAT)
            kind, ch = status & 0xF0, status & 0x0F
            if kind == 0x90:
                if counts.get((ch, d1), 0):
                    out.append((at, 0x80 | ch, d1, 0))
                counts[(ch, d1)] = counts.get((ch, d1), 0) + 1
                out.append((at, status, d1, d2))
            elif kind == 0x80:
                if counts.get((ch, d1), 0):
                    counts[(ch, d1)] -= 1
                    if counts[(ch, d1)] == 0:
                        out.append((at, 0x80 | ch, d1, 0))
            else:
                (pedal.add if d2 >= 64 else pedal.discard)(ch)
                out.append((at, status, d1, d2))
        for ch in range(16):
            for key in range(128):
                if counts.get((ch, key), 0):
                    counts[(ch, key)] = 0
                    out.append((release, 0x80 | ch, key, 0))
            if ch in pedal:
                pedal.discard(ch)
                out.append((release, 0xB0 | ch, 64, 0))
    return out


def plugin_events(log):
    # Ardour resolves the notes of a track itself when it stops, with
    # velocity-64 note-offs of its own; those are the host's, not the plug-in's.
    return [e for e in log if not ((e[1] & 0xF0) == 0x80 and e[3] == 64)]


def compare(got, want):
    if got != want:
        for i, (g, w) in enumerate(zip(got, want)):
            if g != w:
                raise Failure("event %d: got %s, want %s\n got %s\nwant %s" % (i, g, w, got[max(0, i - 3):i + 6],
                                                                            want[max(0, i - 3):i + 6]))
        raise Failure("got %d events, want %d; the rest: got %s want %s" % (len(got), len(want),
                                                                         got[len(want):][:8], want[len(got):][:8]))


def note_balance(events):
    """Every note-on released exactly once, nothing hanging."""
    sounding = {}
    for _, status, key, vel in events:
        k = (status & 0x0F, key)
        if status & 0xF0 == 0x90 and vel:
            if sounding.get(k):
                raise Failure("note %s struck again while sounding" % (k,))
            sounding[k] = 1
        elif status & 0xF0 == 0x80:
            if not sounding.get(k):
                raise Failure("note %s released while not sounding" % (k,))
            sounding[k] = 0
    hanging = [k for k, v in sounding.items() if v]
    if hanging:
        raise Failure("notes left sounding: %s" % hanging)


# ---------------------------------------------------------------------------
# The cases

GRID = [(float(b), 0.5, 40 + b, 100, 1) for b in range(16)]
DENSE = ([(s * 0.25, 0.25, 48 + 2 * (s % 5) + i, 90, 1 + s % 2) for s in range(32) for i in (0, 4, 7)] +
         [(s * 0.5 + 0.125, 0.125, 84 + s % 7, 60, 3) for s in range(16)])
DENSE_PEDAL = [(0.0, 1.75), (2.0, 3.5), (6.0, 1.0)]


def stopped_at(out):
    return int(re.search(r"STOPPED (\d+)", out).group(1))


def case_restore_loop_save(ardour):
    """A song restored from a session plays sample-exact, looped by the
    host's loop range (a note held across the loop end is released at each
    wrap), released at the stop; the host saves the state back byte for
    byte."""
    notes = [(float(b), 0.75, 50 + b, 64 + b, 1) for b in range(8)] + [(5.5, 2.0, 90, 100, 2)]
    pedal = [(4.0, 3.0)]
    state = ardour.state(song_json(notes, pedal, length=8), "--no-song-loop")
    folder, session_file = make_session(ardour, "restore", state)
    loop_start, loop_end = 2 * PER_BEAT, int(5.9 * PER_BEAT)  # the end falls inside a block
    set_loop_range(session_file, loop_start, loop_end)
    # Two wraps, then stop inside the third pass.
    during = """
local wraps, last = 0, 0
while wraps < 2 or Session:transport_sample() < %d do
  local now = Session:transport_sample()
  if now < last then wraps = wraps + 1 end
  last = now
  ARDOUR.LuaAPI.usleep(1000)
end
""" % (3 * PER_BEAT)
    after = 'Session:save_state("", false, false, false, false, false)'
    log, out = play(ardour, folder, "Session:request_play_loop(true, true)", during, after)
    stop = stopped_at(out)
    got = plugin_events(log)
    end_beat = loop_end / PER_BEAT
    want = expected(song_events(notes, pedal),
                    [(loop_start, 2.0, end_beat, loop_start)] * 2 +
                    [(loop_start, 2.0, 2.0 + (stop - loop_start) / PER_BEAT, stop)])
    compare(got, want)
    note_balance(got)
    with open(session_file) as f:
        saved = re.search(r"name=\"LyranexusVST\"[\s\S]*?<chunk>([^<]*)</chunk>", f.read()).group(1)
    if component_state(base64.b64decode(saved)) != state:
        raise Failure("the state saved back differs from the state restored")


def play_song(ardour, name, notes, pedal, length, song_loop, beats):
    options = () if song_loop else ("--no-song-loop",)
    state = ardour.state(song_json(notes, pedal, length=length), *options)
    folder, _ = make_session(ardour, name, state)
    log, out = play(ardour, folder, stop_at=int(beats * PER_BEAT))
    stop = stopped_at(out)
    got = plugin_events(log)
    events = song_events(notes, pedal)
    if song_loop:
        # A release at the song's end closes its pass, before the next pass starts.
        passes = int(beats // length) + 2
        events = [(beat + k * length, rank if beat < length else -1, *rest) for k in range(passes)
                  for beat, rank, *rest in events if beat < length or rank < 2]
        events.sort(key=lambda e: (e[0], e[1]))
    compare(got, expected(events, [(0, 0.0, stop / PER_BEAT, stop)]))
    note_balance(got)


def case_grid_song(ardour):
    """A note on every beat at 120 bpm in 256-frame blocks: every bar start
    falls on a block boundary; each note on once and off once, on its sample."""
    play_song(ardour, "grid", GRID, (), 16, False, 16.5)


def case_dense_song(ardour):
    """Chords on every sixteenth with shared keys, fast notes and the pedal,
    the song looping: each event once, on its sample, nothing left hanging."""
    play_song(ardour, "dense", DENSE, DENSE_PEDAL, 8, True, 19.3)


def case_song_changes_while_rolling(ardour):
    """Three presets loaded while the host rolls: each new song is heard."""
    def notes(key):
        return [(b * 0.5, 0.25, key, 100, 1) for b in range(40)]
    keys = [40, 50, 60, 70]
    state0 = ardour.state(song_json(notes(keys[0]), length=20))
    for k in (1, 2, 3):
        with open(os.path.join(ardour.presets, "song %d.vstpreset" % k), "wb") as f:
            f.write(preset_bytes(ardour.state(song_json(notes(keys[k]), length=20))))
    folder, _ = make_session(ardour, "changes", state0)
    during = """
for k = 1, 3 do
  wait_until(%d * k)
  local preset = plugin:preset_by_label("song " .. k)
  assert(preset, "Ardour lists no preset song " .. k)
  local loaded = plugin:load_preset(preset)
  print("LOADED " .. k .. " " .. Session:transport_sample() .. " " .. tostring(loaded))
end
wait_until(%d)
""" % (2 * PER_BEAT, 8 * PER_BEAT)
    log, out = play(ardour, folder, during=during)
    loads = [(int(k), int(at), ok) for k, at, ok in re.findall(r"LOADED (\d) (\d+) (\w+)", out)]
    if len(loads) != 3 or any(ok != "true" for _, _, ok in loads):
        raise Failure("Ardour did not load the three presets: %s" % loads)
    got = plugin_events(log)
    note_balance(got)
    bounds = [0] + [at for _, at, _ in loads] + [stopped_at(out)]
    for k in range(4):
        # From a block after the load to the next load, only the new song's key.
        struck = {e[2] for e in got if e[1] == 0x90 and bounds[k] + 2 * BLOCK <= e[0] < bounds[k + 1]}
        if struck != {keys[k]}:
            raise Failure("song %d: keys struck %s between samples %d and %d" % (k, sorted(struck), bounds[k],
                                                                                 bounds[k + 1]))


# The messages the source script plays (midi-source.lua), in its order.
SOURCE = [(24000, 0x90, 60, 33), (24000, 0x90, 64, 100), (24000, 0x90, 67, 1), (30000, 0xB0, 7, 100),
          (30000, 0xB0, 1, 67), (36000, 0xE0, 0x20, 0x5D), (42000, 0xD0, 77, 0), (48000, 0x80, 60, 0),
          (48000, 0x80, 64, 0), (48000, 0x80, 67, 0), (54000, 0xB0, 10, 126), (60000, 0xD0, 5, 0),
          (66000, 0xE0, 0x00, 0x40), (72000, 0x90, 72, 127), (84000, 0x80, 72, 0)]


def case_midi_thru(ardour):
    """Notes, controllers, pitch bend and channel pressure played into the
    plug-in come out with the same values."""
    state = ardour.state(song_json([]))
    folder, _ = make_session(ardour, "thru", state, source=True)
    log, _ = play(ardour, folder, stop_at=4 * PER_BEAT)
    # Ardour hands channel pressure to the plug-in (as its controller
    # parameter) but drops the channel pressure a VST3 plug-in sends back
    # (a legacy MIDI CC output event for kAfterTouch); it is not expected.
    want = [m for m in SOURCE if m[1] & 0xF0 != 0xD0]
    got = [e for e in log if e[0] < 4 * PER_BEAT]
    if sorted(got) != sorted(want):
        raise Failure("thru: got %s\nwant %s" % (got, want))


CASES = {
    "restore-loop-save": case_restore_loop_save,
    "grid-song": case_grid_song,
    "dense-song": case_dense_song,
    "song-changes-while-rolling": case_song_changes_while_rolling,
    "midi-thru": case_midi_thru,
}


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    bundle = None if sys.argv[1] == "--installed" else os.path.abspath(sys.argv[1])
    song_tool = os.path.abspath(sys.argv[2])
    names = sys.argv[3:] or list(CASES)
    if shutil.which(LUA_TOOL) is None:
        print("real-host suite: %s not found (install the ardour package)" % LUA_TOOL, file=sys.stderr)
        return 1
    failed = 0
    with tempfile.TemporaryDirectory(prefix="lyranexus-ardour-") as work:
        ardour = Ardour(bundle, song_tool, work)
        for name in names:
            try:
                CASES[name](ardour)
                print("real-host %-28s ok" % name)
            except Failure as failure:
                failed += 1
                print("real-host %-28s FAILED\n%s" % (name, failure))
    print("real-host suite (Ardour 7): %d of %d cases passed" % (len(names) - failed, len(names)))
    # The closing line in the plain form CI reads.
    print("Ardour: %d passed, %d failed" % (len(names) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
