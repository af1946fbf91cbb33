ardour { ["type"] = "dsp", name = "TARVEX Test Energy", category = "Utility", license = "GPL-3.0-or-later",
         author = "TARVEX tests", description = "Energy of the first channel per 50 ms window, in shared memory" }
function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end
local win = 2205
local pos = 0
local windows = 400
function dsp_init (rate)
  win = math.floor (rate / 20)
  self:shmem ():allocate (windows)
  self:shmem ():clear ()
end
function dsp_run (ins, outs, n_samples)
  local e = self:shmem ():to_float (0):array ()
  for c = 1, 2 do
    if ins[c] ~= outs[c] then ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples) end
  end
  local x = outs[1]:array ()
  for i = 1, n_samples do
    local w = math.floor ((pos + i - 1) / win)
    if w < windows then e[w + 1] = e[w + 1] + x[i] * x[i] end
  end
  pos = pos + n_samples
end
