-- Headless Ardour session: one unit impulse at 3 s through TARVEX at Mix 100 %; the energy after the
-- plug-in, per 50 ms window, must show a reverb tail that decays.
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
backend:set_device_name ("Silence")
backend:set_sample_rate (44100)
backend:set_buffer_size (512)
assert (AudioEngine:start (false) == 0, "engine did not start")

local s = create_session (os.getenv ("SESSION_DIR"), "tail", 44100)
local tr = s:new_audio_track (2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front ()
tr:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)

local impulse = ARDOUR.LuaAPI.new_luaproc (s, "TARVEX Test Impulse")
local fx = ARDOUR.LuaAPI.new_plugin (s, "TARVEX", ARDOUR.PluginType.LXVST, "")
local energy = ARDOUR.LuaAPI.new_luaproc (s, "TARVEX Test Energy")
assert (not impulse:isnil () and not energy:isnil (), "test scripts not found")
assert (not fx:isnil (), "plugin not found")
tr:add_processor_by_index (impulse, 0, nil, true)
tr:add_processor_by_index (fx, 1, nil, true)
tr:add_processor_by_index (energy, 2, nil, true)
ARDOUR.LuaAPI.set_processor_param (fx, 4, 1.0) -- Mix 100 %: the wet signal alone

ARDOUR.LuaAPI.usleep (9500000)
local e = energy:to_insert ():plugin (0):to_luaproc ():shmem ():to_float (0):array ()

-- The impulse's window: the first that carries sound. The processors start one after another, and the
-- plug-in's switch-on between them takes a while on a loaded machine, so the meter's clock may start up to
-- two seconds after the impulse's.
local onset = nil
for w = 1, 400 do
  if e[w] > 0 then onset = w break end
end
assert (onset, "no sound after the impulse")

-- Sum of the windows from t0 to t1 seconds after the onset.
local function span (t0, t1)
  local sum = 0
  for w = onset + math.floor (t0 * 20), math.min (400, onset + math.floor (t1 * 20) - 1) do sum = sum + e[w] end
  return sum
end

local early, mid, late, end_ = span (0.0, 0.5), span (0.5, 1.5), span (2.0, 3.0), span (4.5, 5.5)
print (string.format ("TAIL onset %.2f s; energy 0-0.5 s %.3g, 0.5-1.5 s %.3g, 2-3 s %.3g, 4.5-5.5 s %.3g",
                      (onset - 1) / 20, early, mid, late, end_))
for _, v in ipairs ({ early, mid, late, end_ }) do assert (v == v and v < 1e30, "not finite") end
assert (onset > 20, "sound before the impulse")
assert (early > 1e-6, "no reverb after the impulse")
assert (mid > 0 and mid < early and late < mid and end_ < late, "the tail does not decay")
assert (end_ < early * 1e-3, "the tail does not die away")

close_session ()
print ("PASS")
