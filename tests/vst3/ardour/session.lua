-- A headless Ardour session around the plug-in KES-MOR, in one of four steps (environment STEP):
--   render: new session; a track with the stimulus generator and the plug-in; prints the
--           parameters; sets the parameters SET ("index=value,..."); exports 2 s to OUT/out.wav.
--   save:   new session; stops the engine, sets SET, saves the session at once and closes it.
--   reopen: opens the saved session and prints the parameters.
--   sidechain: new session; track T with a steady tone of peak MAIN and the plug-in with its
--           sidechain input (Ardour's plug-in sidechain), track K with a tone of peak KEY sent
--           before its fader (at zero) to that input; sets SET; exports 2 s of T to OUT/out.wav.
-- SESS is the session folder. Lines for the checks begin with "param " and "latency ".
local step = os.getenv("STEP") or "render"
local sess = assert(os.getenv("SESS"), "SESS")
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_device_name("Silence")
backend:set_sample_rate(48000)

local function plugin_of(route)
  for i = 0, 8 do
    local proc = route:nth_plugin(i)
    if proc:isnil() then break end
    if proc:to_insert():plugin(0):name() == "KES-MOR" then return proc end
  end
  return nil
end

local function print_params(proc)
  local p = proc:to_insert():plugin(0)
  print("count " .. p:parameter_count())
  for i = 0, p:parameter_count() - 1 do
    local _, pd = p:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
    print(string.format("param %d|%s|%s|%.9g|%.9g|%.9g", i, p:parameter_label(i),
      p:parameter_is_input(i) and "in" or "out", ARDOUR.LuaAPI.get_processor_param(proc, i, true),
      pd[2].lower, pd[2].upper))
  end
  print("latency " .. proc:signal_latency())
end

local function set_params(proc)
  for i, v in string.gmatch(os.getenv("SET") or "", "(%d+)=([-%d.]+)") do
    assert(ARDOUR.LuaAPI.set_processor_param(proc, tonumber(i), tonumber(v)), "set " .. i)
  end
end

local function reopen()
  assert(load_session(sess, "kesmor"), "cannot open the session")
  local route = Session:route_by_name("T")
  assert(not route:isnil(), "no track")
  local proc = plugin_of(route)
  assert(proc, "the plug-in is not in the reopened session")
  print_params(proc)
end

local function build()
  assert(create_session(sess, "kesmor", 48000), "no session")
  local track = Session:new_audio_track(2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true):front()
  track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
  assert(track:add_processor_by_index(ARDOUR.LuaAPI.new_luaproc(Session, "KesmorStep"), 0, nil, true) == 0,
    "no stimulus")
  local proc = ARDOUR.LuaAPI.new_plugin(Session, "KES-MOR", ARDOUR.PluginType.VST3, "")
  assert(not proc:isnil(), "plug-in not created")
  assert(track:add_processor_by_index(proc, 1, nil, true) == 0, "plug-in not added")
  print_params(proc)
  return proc
end

local function render()
  local ex = Session:simple_export()
  ex:set_name("out")
  ex:set_folder(assert(os.getenv("OUT"), "OUT"))
  ex:set_range(0, 48000 * 2)
  assert(ex:set_preset("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"), "no export preset")
  assert(ex:run_export(), "export failed")
end

local function tone_track(name, level)
  local track = Session:new_audio_track(2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true):front()
  track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
  local tone = ARDOUR.LuaAPI.new_luaproc(Session, "KesmorTone")
  assert(track:add_processor_by_index(tone, 0, nil, true) == 0, "no tone")
  assert(ARDOUR.LuaAPI.set_processor_param(tone, 0, level), "tone level")
  return track
end

local function sidechain()
  assert(create_session(sess, "kesmor", 48000), "no session")
  local main = tone_track("T", assert(tonumber(os.getenv("MAIN")), "MAIN"))
  local key = tone_track("K", assert(tonumber(os.getenv("KEY")), "KEY"))
  -- Ardour gives a plug-in with an auxiliary input bus a sidechain input when this is set.
  ARDOUR.config():set_setup_sidechain(true)
  local proc = ARDOUR.LuaAPI.new_plugin(Session, "KES-MOR", ARDOUR.PluginType.VST3, "")
  assert(not proc:isnil(), "plug-in not created")
  assert(main:add_processor_by_index(proc, 1, nil, true) == 0, "plug-in not added")
  local input = proc:to_plugininsert():sidechain_input()
  assert(not input:isnil(), "the plug-in has no sidechain input")
  set_params(proc)
  local send = ARDOUR.LuaAPI.new_send(Session, key, key:amp())
  assert(not send:isnil(), "no send")
  local output = send:to_send():output()
  local n = input:n_ports():n_audio()
  print("sidechain ports " .. n)
  assert(n == 2 and output:n_ports():n_audio() == 2, "not a stereo sidechain")
  for c = 0, n - 1 do
    assert(output:audio(c):connect(input:audio(c):name()) == 0, "send not connected")
  end
  -- only T reaches the master bus; K's send is taken before its fader
  key:gain_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
  render()
  assert(Session:save_state("", false, false, false, false, false) == 0, "save failed")
end

-- quit() does not end the script: one path to it.
if step == "reopen" then
  reopen()
elseif step == "sidechain" then
  sidechain()
elseif step == "save" then
  local proc = build()
  -- The plug-in runs; then the engine stops, so that no audio cycle carries the changes to the
  -- processor before the session is saved: the plug-in's state must hold them all the same.
  assert(ARDOUR.LuaAPI.wait_for_process_callback(2, 2000), "no audio cycle")
  assert(AudioEngine:stop(false) == 0, "the engine does not stop")
  set_params(proc)
  assert(Session:save_state("", false, false, false, false, false) == 0, "save failed")
else
  set_params(build())
  render()
end
close_session()
quit()
