ardour { ["type"] = "dsp", name = "TARVEX Test Impulse", category = "Utility", license = "GPL-3.0-or-later",
         author = "TARVEX tests", description = "Silence with one unit impulse at 3 s" }
function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end
local at = 0
local pos = 0
function dsp_init (rate) at = math.floor (3 * rate) pos = 0 end
function dsp_run (ins, outs, n_samples)
  for c = 1, 2 do
    local o = outs[c]:array ()
    for i = 1, n_samples do o[i] = 0 end
    if at >= pos and at < pos + n_samples then o[at - pos + 1] = 1 end
  end
  pos = pos + n_samples
end
