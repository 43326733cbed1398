ardour {
	["type"]    = "dsp",
	name        = "LN MIDI Clock",
	category    = "Utility",
	license     = "MIT",
	author      = "LyranexusVST tests",
	description = [[Passes MIDI on and adds a note on channel 16 at every beat (120 bpm at 48 kHz) while the transport rolls]]
}

-- Played into the plug-in, which passes it through at the same offset: where
-- the logger hears it shows where the host puts the plug-in's output.
local per_beat = 24000

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = -1, audio_out = -1}, }
end

function dsp_run (_, _, n_samples)
	local out = 1
	for _, b in pairs (midiin) do
		midiout[out] = b
		out = out + 1
	end
	if not Session:transport_rolling () then return end
	local start = Session:transport_sample ()
	local at = (start + per_beat - 1) // per_beat * per_beat
	while at < start + n_samples do
		-- The key names the beat (modulo 128); struck and released at once.
		local key = (at // per_beat) % 128
		midiout[out] = { time = at - start + 1, data = { 0x9F, key, 1 } }
		midiout[out + 1] = { time = at - start + 1, data = { 0x8F, key, 0 } }
		out = out + 2
		at = at + per_beat
	end
end
