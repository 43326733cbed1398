// The fixture web app: the page side of the plug-in's contract and nothing
// more. What the plug-in delivers is kept in `app` for the tests to read.
var app = { etat: [], positions: [], midi: [], samfd: [] };

function bytesOf(text) { return new TextEncoder().encode(text); }
function base64Of(bytes) {
  var s = '';
  for (var i = 0; i < bytes.length; i++) s += String.fromCharCode(bytes[i]);
  return btoa(s);
}
function show(id, text) { document.getElementById(id).textContent = text; }

// A tagged message; the payload (bytes) travels in base64.
app.send = function (tag, bytes) {
  var message = { msg: 'SAMFUI', msgTag: tag, ctrlTag: -1 };
  if (bytes && bytes.length) message.data = base64Of(bytes);
  IPlugSendMsg(message);
};

app.sendState = function (text) { app.send(111, bytesOf(text)); };
app.sendSettings = function (settings) { app.send(112, bytesOf(JSON.stringify(settings))); };
app.startPreview = function (temps, bpm) { app.send(114, bytesOf(JSON.stringify({ temps: temps, bpm: bpm }))); };
app.stopPreview = function () { app.send(115); };
app.playNote = function (status, data1, data2) {
  IPlugSendMsg({ msg: 'SMMFUI', statusByte: status, dataByte1: data1, dataByte2: data2 });
};

// The song image: "LNP1", event count (uint32), length in beats (float64),
// then per event its beat (float64), status, data 1, data 2 and a zero byte;
// little-endian throughout.
app.sendSong = function (length, events) {
  var bytes = new Uint8Array(16 + 12 * events.length);
  var view = new DataView(bytes.buffer);
  bytes.set([76, 78, 80, 49], 0);
  view.setUint32(4, events.length, true);
  view.setFloat64(8, length, true);
  events.forEach(function (e, i) {
    var at = 16 + 12 * i;
    view.setFloat64(at, e[0], true);
    bytes[at + 8] = e[1];
    bytes[at + 9] = e[2];
    bytes[at + 10] = e[3];
  });
  app.send(110, bytes);
};

// A tag 105 payload: the file name's length (uint16), the name, the file.
app.exportPayload = function (name, file) {
  var encoded = bytesOf(name);
  var bytes = new Uint8Array(2 + encoded.length + file.length);
  bytes[0] = encoded.length & 0xFF;
  bytes[1] = encoded.length >> 8;
  bytes.set(encoded, 2);
  bytes.set(file, 2 + encoded.length);
  return bytes;
};

// A one-track Standard MIDI File: four quarter notes going up, 480 ticks a beat.
app.songFile = function () {
  var events = [];
  [60, 62, 64, 65].forEach(function (note) {
    events.push(0, 0x90, note, 100, 0x83, 0x60, 0x80, note, 64);
  });
  events.push(0, 0xFF, 0x2F, 0);
  var length = events.length;
  return new Uint8Array([0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                         0x4D, 0x54, 0x72, 0x6B, 0, 0, length >> 8, length & 0xFF].concat(events));
};

// The drag sources: the press asks the plug-in for the drag at the start of
// the gesture, as the web app does; the page itself drags nothing.
function dragSource(id, tag, payload) {
  document.getElementById(id).addEventListener('mousedown', function (event) {
    event.preventDefault();
    app.send(tag, payload());
  });
}
dragSource('drag-chord', 101, function () { return new Uint8Array([60, 64, 67]); });
dragSource('drag-song', 105, function () { return app.exportPayload('LyraNexus song.mid', app.songFile()); });

// What the plug-in calls.
function lnVstEtat(encoded) {
  var binary = atob(encoded);
  var bytes = new Uint8Array(binary.length);
  for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  var text = new TextDecoder().decode(bytes);
  app.etat.push(text);
  show('etat', text);
}
function lnVstPosition(beat, playing, tempo) {
  app.positions.push([beat, playing, tempo]);
  show('position', beat.toFixed(3) + (playing ? ' playing ' : ' stopped ') + tempo + ' bpm');
}
function SMMFD(status, data1, data2) {
  app.midi.push([status, data1, data2]);
  show('midi', JSON.stringify(app.midi));
}
function SAMFD(tag, length, encoded) {
  app.samfd.push([tag, length, encoded]);
  show('samfd', tag + ' ' + length + ' bytes');
}

// Ready for the state once loaded.
window.addEventListener('load', function () { app.send(113); });
