ardour { ["type"] = "dsp", name = "KesmorTone", category = "Utility", license = "MIT", author = "KES-MOR tests",
  description = [[test stimulus: a steady 1 kHz sine whose peak is the parameter Level]] }
function dsp_ioconfig () return { [1] = { audio_in = -1, audio_out = -1 } } end
function dsp_params () return { { ["type"] = "input", name = "Level", min = 0, max = 1, default = 0.1 } } end
local rate = 48000
function dsp_init (r) rate = r end
function dsp_run (ins, outs, n_samples)
  local ctrl = CtrlPorts:array ()
  local g = ctrl[1]
  local a = {}
  local tpos = Session:transport_sample()
  for s = 1, n_samples do
    a[s] = g * math.sin(2 * math.pi * 1000 * (tpos + s - 1) / rate)
  end
  for c = 1, #outs do outs[c]:set_table (a, n_samples) end
end
