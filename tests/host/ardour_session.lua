-- Headless Ardour session: a stereo track with TARVEX as its first plug-in, fed DC by the dummy backend.
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
backend:set_device_name ("DC -6dBFS (+.5)")
backend:set_sample_rate (44100)
backend:set_buffer_size (512)
assert (AudioEngine:start (false) == 0, "engine did not start")

local s = create_session (os.getenv ("SESSION_DIR"), "tarvex", 44100)
assert (s, "no session")

local tr = s:new_audio_track (2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front ()
tr:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)

local p = ARDOUR.LuaAPI.new_plugin (s, "TARVEX", ARDOUR.PluginType.LXVST, "")
assert (not p:isnil (), "plugin not found")
tr:add_processor_by_index (p, 0, nil, true)

local pl = p:to_insert ():plugin (0)
print ("PLUGIN", pl:name (), pl:parameter_count ())
assert (pl:name () == "TARVEX" and pl:parameter_count () == 5, "plug-in not hosted with five parameters")
local names = {}
for j = 0, pl:parameter_count () - 1 do
  names[#names + 1] = pl:parameter_label (pl:nth_parameter (j, true))
end
print ("PARAMS", table.concat (names, " "))
assert (table.concat (names, " ") == "Power BassCut Damper Delay Mix", "parameter list")

-- A second of audio through the plug-in: the dry DC comes through.
ARDOUR.LuaAPI.usleep (1000000)
local l = tr:peak_meter ():meter_level (0, ARDOUR.MeterType.MeterPeak)
local r = tr:peak_meter ():meter_level (1, ARDOUR.MeterType.MeterPeak)
print ("PEAK", l, r)
assert (l > -40 and l < 20 and r > -40 and r < 20, "no sound came through")

close_session ()
print ("PASS")
