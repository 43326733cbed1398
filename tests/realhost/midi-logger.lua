ardour {
	["type"]    = "dsp",
	name        = "LN MIDI Logger",
	category    = "Utility",
	license     = "MIT",
	author      = "LyranexusVST tests",
	description = [[Logs every MIDI event with its session sample]]
}

-- A ring the session script drains while the transport rolls, so a play of
-- any length is logged. Shared memory: [0] events written, [1] events read
-- (by the session script), [2] events dropped because the ring was full,
-- then the ring of { session sample, status, data 1, data 2 }.
local capacity = 60000
local header = 3

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = -1, audio_out = -1}, }
end

function dsp_init (rate)
	self:shmem():allocate(header + capacity * 4)
	for i = 0, header - 1 do self:shmem():atomic_set_int(i, 0) end
end

function dsp_configure (ins, outs)
	n_out = outs
end

function dsp_runmap (bufs, in_map, out_map, n_samples, offset)
	ARDOUR.DSP.process_map (bufs, n_out, in_map, out_map, n_samples, offset)
	local ib = in_map:get (ARDOUR.DataType ("midi"), 0)
	if ib == ARDOUR.ChanMapping.Invalid then return end
	local shmem = self:shmem()
	local count = shmem:atomic_get_int(0)
	local read = shmem:atomic_get_int(1)
	local dropped = 0
	local log = shmem:to_int(header):array()
	local start = Session:transport_sample()
	for _, e in pairs (bufs:get_midi (ib):table ()) do
		if count - read < capacity then
			local d = e:buffer():array()
			local base = (count % capacity) * 4
			log[base + 1] = start + e:time() - offset
			log[base + 2] = d[1]
			log[base + 3] = e:size() > 1 and d[2] or 0
			log[base + 4] = e:size() > 2 and d[3] or 0
			count = count + 1
		else
			dropped = dropped + 1
		end
	end
	if dropped > 0 then shmem:atomic_set_int(2, shmem:atomic_get_int(2) + dropped) end
	shmem:atomic_set_int(0, count)
end
