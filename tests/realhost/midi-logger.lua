ardour {
	["type"]    = "dsp",
	name        = "LN MIDI Logger",
	category    = "Utility",
	license     = "MIT",
	author      = "LyranexusVST tests",
	description = [[Logs every MIDI event with its session sample]]
}

local capacity = 60000

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = -1, audio_out = -1}, }
end

function dsp_init (rate)
	self:shmem():allocate(1 + capacity * 4)
	self:shmem():atomic_set_int(0, 0)
end

function dsp_configure (ins, outs)
	n_out = outs
end

function dsp_runmap (bufs, in_map, out_map, n_samples, offset)
	ARDOUR.DSP.process_map (bufs, n_out, in_map, out_map, n_samples, offset)
	local ib = in_map:get (ARDOUR.DataType ("midi"), 0)
	if ib == ARDOUR.ChanMapping.Invalid then return end
	local count = self:shmem():atomic_get_int(0)
	local log = self:shmem():to_int(1):array()
	local start = Session:transport_sample()
	for _, e in pairs (bufs:get_midi (ib):table ()) do
		if count < capacity then
			local d = e:buffer():array()
			local base = count * 4
			log[base + 1] = start + e:time() - offset
			log[base + 2] = d[1]
			log[base + 3] = e:size() > 1 and d[2] or 0
			log[base + 4] = e:size() > 2 and d[3] or 0
			count = count + 1
		end
	end
	self:shmem():atomic_set_int(0, count)
end
