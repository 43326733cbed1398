ardour {
	["type"]    = "dsp",
	name        = "LN MIDI Source",
	category    = "Utility",
	license     = "MIT",
	author      = "LyranexusVST tests",
	description = [[Plays a fixed list of MIDI messages at their session samples while the transport rolls]]
}

-- { session sample, status, data 1, data 2 }: values chosen so that a
-- truncating conversion of v / 127 would change most of them.
local messages = {
	{ 24000, 0x90, 60, 33 }, { 24000, 0x90, 64, 100 }, { 24000, 0x90, 67, 1 },
	{ 30000, 0xB0, 7, 100 }, { 30000, 0xB0, 1, 67 }, { 36000, 0xE0, 0x20, 0x5D },
	{ 42000, 0xD0, 77, 0 }, { 48000, 0x80, 60, 0 }, { 48000, 0x80, 64, 0 }, { 48000, 0x80, 67, 0 },
	{ 54000, 0xB0, 10, 126 }, { 60000, 0xD0, 5, 0 }, { 66000, 0xE0, 0x00, 0x40 },
	{ 72000, 0x90, 72, 127 }, { 84000, 0x80, 72, 0 },
}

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
	for _, m in ipairs (messages) do
		if m[1] >= start and m[1] < start + n_samples then
			local data = (m[2] & 0xF0) == 0xD0 and { m[2], m[3] } or { m[2], m[3], m[4] }
			midiout[out] = { time = m[1] - start + 1, data = data }
			out = out + 1
		end
	end
end
