// A small pass-through CLAP plug-in that stands in for the loader in the test module, with
// the product's names, class id and port layout, so that the VST3 layer and the host scripts
// can be proven without the real builds.
//
// out = in * gain (+ sidechain when "sc" is on); latency round(rate / 960), 50 samples at 48 kHz.
// A value for "echo" is answered with a gesture on "gain" (begin, the value, end), as an
// editor would. With KESMOR_TEST_ENTRY_LOG set, init, deinit, get_factory and on_main_thread
// calls are appended to that file; KESMOR_TEST_ENTRY_REFUSE=1 makes init return false.
//
// The editor is a fake "clap.gui" that logs its calls as "gui ..." lines: 400 x 300, resizable
// to at least 200 x 100 in steps of 10. KESMOR_TEST_ENTRY_GUI=none leaves it out, =floating
// offers floating windows only. KESMOR_TEST_ENTRY_GUI_RESIZE=main or =thread makes show ask
// the host for 500 x 350, on the calling thread or from a thread of its own.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "clap/entry.h"
#include "clap/events.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/gui.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/render.h"
#include "clap/ext/state.h"
#include "clap/ext/tail.h"
#include "clap/factory/plugin-factory-info-as-vst3.h"
#include "clap/factory/plugin-factory.h"
#include "kesmor/vst3/module.hpp"

namespace {

// Each call reads the variable, opens the file for appending and closes it again, so lines are on
// file at once and a test can change the path between calls. An empty detail also drops the space:
// log_line("flush") writes just "flush".
void log_line(const char* what, const char* detail = "") {
    const char* path = std::getenv("KESMOR_TEST_ENTRY_LOG");
    if (path == nullptr) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s%s%s\n", what, *detail ? " " : "", detail);
        std::fclose(f);
    }
}

// These ids are not positions. The values array, the state block and params_info go by the row in
// kParams, and index_of turns an id into that row: kSidechain, 30, is row 2.
enum ParamId : clap_id { kGain = 10, kMode = 20, kSidechain = 30, kEcho = 40 };

struct ParamDef {
    clap_id id;
    const char* name;
    double min, max, def;
    clap_param_info_flags flags;
};

// Row order matters beyond this table: it is the order of the values in a saved state, so moving a
// row changes what older states load into.
constexpr ParamDef kParams[] = {
    {kGain, "Gain", -24.0, 24.0, 0.0, CLAP_PARAM_IS_AUTOMATABLE},
    {kMode, "Mode", 0.0, 2.0, 1.0, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM},
    {kSidechain, "Sidechain mix", 0.0, 1.0, 0.0, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED},
    {kEcho, "Echo", -24.0, 24.0, 0.0, CLAP_PARAM_IS_HIDDEN},
};
// Kept by hand, and it must equal the number of rows above. A new row without a higher count is
// never listed or saved; a higher count without a row makes the loops read past the table.
constexpr int kParamCount = 4;
constexpr const char* kModeNames[] = {"Soft", "Medium", "Hard"};

// Returns the row of the id in kParams, or -1 for an unknown one. Callers with an id from outside
// must test for that before indexing values; those that pass kGain or kSidechain need not, as both
// have a row.
int index_of(clap_id id) {
    for (int i = 0; i < kParamCount; ++i)
        if (kParams[i].id == id) return i;
    return -1;
}

// One plug-in instance. The record that the host holds is a member, so its address stays good
// exactly as long as this object, and its plugin_data points back here.
struct TestPlugin {
    clap_plugin_t record{};
    const clap_host_t* host = nullptr;
    // written by process and the flush, read by the state save on the main thread
    std::atomic<double> values[kParamCount] = {};
    double rate = 0.0;
    bool active = false;
    bool offline = false;
    // Starts at 0, so the first activation at 48 kHz, which gives 50, counts as a change and is
    // reported to the host.
    std::uint32_t latency = 0;
    int pending_echo = -1;
    double echo_value = 0.0;
    std::uint32_t width = 400, height = 300;
};

// Relies on factory_create having stored the TestPlugin in plugin_data; nothing is checked here.
TestPlugin* self(const clap_plugin_t* p) { return static_cast<TestPlugin*>(p->plugin_data); }

// Shared by process and flush. Event times are ignored: every value is stored before any audio is
// computed, so the last one for a parameter counts for the whole block. Gain 0 at frame 0 and 6 at
// frame 128 gives 6 dB from frame 0 on.
void apply_events(TestPlugin* t, const clap_input_events_t* in, const clap_output_events_t* out) {
    // A missing input list counts as an empty one.
    const std::uint32_t n = in != nullptr ? in->size(in) : 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const clap_event_header_t* e = in->get(in, i);
        // Event types are only meaningful within their space, so both are compared before the
        // header is cast to a parameter value below.
        if (e->space_id != CLAP_CORE_EVENT_SPACE_ID || e->type != CLAP_EVENT_PARAM_VALUE) continue;
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
        const int k = index_of(v->param_id);
        if (k < 0) continue;
        t->values[k] = v->value;
        // An echo of 6 also sets the gain to 6 and sends three events, all at time 0. Since
        // process reads the gain after this function, the same block already plays with it.
        // Without an output list only the echo value itself is stored.
        if (v->param_id == kEcho && out != nullptr) {
            // One gesture record serves for both ends: try_push takes a copy, so the type can be
            // changed to the end event after the first push.
            clap_event_param_gesture_t g{{sizeof(g), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0},
                                         kGain};
            out->try_push(out, &g.header);
            // The four -1 fields are the wildcards for note id, port, channel and key, which make
            // this a change of the parameter as a whole and not of one note.
            clap_event_param_value_t value{{sizeof(value), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0},
                                           kGain,
                                           nullptr,
                                           -1,
                                           -1,
                                           -1,
                                           -1,
                                           v->value};
            // Stored here too, since an event sent to the host does not come back by itself to
            // change our own value.
            t->values[index_of(kGain)] = v->value;
            out->try_push(out, &value.header);
            g.header.type = CLAP_EVENT_PARAM_GESTURE_END;
            out->try_push(out, &g.header);
        }
    }
}

// ---- extensions ---------------------------------------------------------------------------

std::uint32_t params_count(const clap_plugin_t*) { return kParamCount; }
// The index is a row number, not a parameter id. Clearing the record first leaves the cookie null
// and the module path empty.
bool params_info(const clap_plugin_t*, std::uint32_t index, clap_param_info_t* info) {
    if (index >= kParamCount) return false;
    const ParamDef& d = kParams[index];
    std::memset(info, 0, sizeof(*info));
    info->id = d.id;
    info->flags = d.flags;
    std::snprintf(info->name, sizeof(info->name), "%s", d.name);
    info->min_value = d.min;
    info->max_value = d.max;
    info->default_value = d.def;
    return true;
}
// An unknown id returns false and leaves the output as it was.
bool params_value(const clap_plugin_t* p, clap_id id, double* out) {
    const int k = index_of(id);
    if (k < 0) return false;
    *out = self(p)->values[k];
    return true;
}
// Gives the text that params_from_text reads back: a gain of 6 becomes "6.0 dB". One decimal is
// kept, so 6.04 comes back as 6.
bool params_to_text(const clap_plugin_t*, clap_id id, double value, char* out, std::uint32_t capacity) {
    if (id == kGain || id == kEcho) {
        std::snprintf(out, capacity, "%.1f dB", value);
    } else if (id == kMode) {
        // Rounded to the nearest step before it is used as an index: 1.4 gives "Medium", while 2.6
        // rounds to 3 and is refused by the range check, which guards the three-entry name table.
        const int m = static_cast<int>(std::lround(value));
        if (m < 0 || m > 2) return false;
        std::snprintf(out, capacity, "%s", kModeNames[m]);
    } else if (id == kSidechain) {
        std::snprintf(out, capacity, "%s", value >= 0.5 ? "On" : "Off");
    } else {
        return false;
    }
    return true;
}
bool params_from_text(const clap_plugin_t*, clap_id id, const char* text, double* out) {
    if (id == kGain || id == kEcho) {
        char* end = nullptr;
        *out = std::strtod(text, &end);
        return end != text;
    }
    // Names must match exactly, including case. The comma expression in the return stores the
    // value first and then returns true.
    if (id == kMode) {
        for (int m = 0; m < 3; ++m)
            if (std::string_view(text) == kModeNames[m]) return *out = m, true;
        return false;
    }
    if (id == kSidechain) {
        if (std::string_view(text) == "On") return *out = 1.0, true;
        if (std::string_view(text) == "Off") return *out = 0.0, true;
    }
    return false;
}
// Takes the same path as process, so an echo value that arrives while no audio runs is answered
// with the gain gesture as well.
void params_flush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
    log_line("flush");
    apply_events(self(p), in, out);
}
const clap_plugin_params_t kParamsExt = {params_count,   params_info,      params_value,
                                         params_to_text, params_from_text, params_flush};

// State: "KTST" then the parameter values.
bool state_save(const clap_plugin_t* p, const clap_ostream_t* stream) {
    // 36 bytes: the 4-byte tag and four doubles of 8 bytes each, in the machine's own byte order.
    // The doubles begin at offset 4, which is not aligned for them, hence memcpy rather than a
    // cast.
    unsigned char bytes[4 + sizeof(double) * kParamCount];
    std::memcpy(bytes, "KTST", 4);
    for (int i = 0; i < kParamCount; ++i) {
        const double value = self(p)->values[i].load();
        std::memcpy(bytes + 4 + sizeof(double) * i, &value, sizeof(double));
    }
    std::size_t done = 0;
    while (done < sizeof(bytes)) {  // a stream may take fewer bytes than offered
        const std::int64_t n = stream->write(stream, bytes + done, sizeof(bytes) - done);
        // Zero counts as failure like an error does; otherwise a stream that takes nothing would
        // keep this loop running for ever.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}
// Reads and checks the whole block before storing anything, so a short stream or a wrong tag
// returns false with the current values untouched.
bool state_load(const clap_plugin_t* p, const clap_istream_t* stream) {
    unsigned char bytes[4 + sizeof(double) * kParamCount];
    std::size_t done = 0;
    while (done < sizeof(bytes)) {
        const std::int64_t n = stream->read(stream, bytes + done, sizeof(bytes) - done);
        // Zero is the end of the stream. Reaching it before all 36 bytes are in means the state is
        // cut short.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    if (std::memcmp(bytes, "KTST", 4) != 0) return false;
    for (int i = 0; i < kParamCount; ++i) {
        double value = 0.0;
        // Goes through a plain double because the target is an atomic, which has to be written
        // with store.
        std::memcpy(&value, bytes + 4 + sizeof(double) * i, sizeof(double));
        self(p)->values[i].store(value);
    }
    return true;
}
const clap_plugin_state_t kStateExt = {state_save, state_load};

std::uint32_t latency_get(const clap_plugin_t* p) { return self(p)->latency; }
const clap_plugin_latency_t kLatencyExt = {latency_get};

// Each output sample depends only on the input samples at the same position, so nothing rings on
// after the input ends.
std::uint32_t tail_get(const clap_plugin_t*) { return 0; }
const clap_plugin_tail_t kTailExt = {tail_get};

bool render_hard(const clap_plugin_t*) { return false; }
// The mode is kept and logged but has no effect on the audio; the log line is what a test can look
// for.
bool render_set(const clap_plugin_t* p, clap_plugin_render_mode mode) {
    self(p)->offline = mode == CLAP_RENDER_OFFLINE;
    log_line("render", self(p)->offline ? "offline" : "realtime");
    return true;
}
const clap_plugin_render_t kRenderExt = {render_hard, render_set};

std::uint32_t ports_count(const clap_plugin_t*, bool is_input) { return is_input ? 2 : 1; }
// The port id is the same number as its index. No port has an in-place partner, so the host is
// told to use separate input and output buffers. Index 1 passes the range check for inputs only,
// which is why the second branch can name the sidechain without looking at the direction.
bool ports_get(const clap_plugin_t*, std::uint32_t index, bool is_input, clap_audio_port_info_t* info) {
    if (index >= (is_input ? 2u : 1u)) return false;
    std::memset(info, 0, sizeof(*info));
    info->id = index;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = CLAP_INVALID_ID;
    if (index == 0) {
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        std::snprintf(info->name, sizeof(info->name), "%s", is_input ? "Input" : "Output");
    } else {
        std::snprintf(info->name, sizeof(info->name), "Sidechain");
    }
    return true;
}
const clap_plugin_audio_ports_t kPortsExt = {ports_count, ports_get};

// Unset and empty look the same to callers. The null check is needed because a std::string cannot
// be built from a null pointer.
std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Exactly one kind of X11 window is accepted at a time: with the variable at "floating" an
// embedded request is refused, and with any other value, or none, a floating one is.
bool gui_supported(const clap_plugin_t*, const char* api, bool is_floating) {
    return std::string_view(api) == CLAP_WINDOW_API_X11 &&
           is_floating == (env_or_empty("KESMOR_TEST_ENTRY_GUI") == "floating");
}
bool gui_preferred(const clap_plugin_t*, const char** api, bool* is_floating) {
    *api = CLAP_WINDOW_API_X11;
    *is_floating = false;
    return true;
}
// No window is made. The joined string is a temporary that lives until log_line has returned, so
// passing its c_str() is fine.
bool gui_create(const clap_plugin_t*, const char* api, bool is_floating) {
    log_line("gui create", (std::string(api) + (is_floating ? " floating" : " embedded")).c_str());
    return true;
}
void gui_destroy(const clap_plugin_t*) { log_line("gui destroy"); }
bool gui_set_scale(const clap_plugin_t*, double scale) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", scale);
    log_line("gui set_scale", text);
    return true;
}
// Reports 400 x 300 until gui_set_size has stored another size.
bool gui_get_size(const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) {
    log_line("gui get_size");
    *width = self(p)->width;
    *height = self(p)->height;
    return true;
}
bool gui_can_resize(const clap_plugin_t*) { return true; }
// Both directions can be resized and no aspect ratio is kept, so the two ratio numbers carry no
// meaning.
bool gui_hints(const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
    *hints = {true, true, false, 0, 0};
    return true;
}
// Rounds down to a multiple of 10 and then applies the minimum: 457 x 333 becomes 450 x 330, and
// 95 x 57 becomes 200 x 100. It only answers the question; the stored size stays as it is.
bool gui_adjust(const clap_plugin_t*, std::uint32_t* width, std::uint32_t* height) {
    *width = std::max<std::uint32_t>(200, *width / 10 * 10);
    *height = std::max<std::uint32_t>(100, *height / 10 * 10);
    log_line("gui adjust_size", (std::to_string(*width) + " " + std::to_string(*height)).c_str());
    return true;
}
// Stores the size as given, without the rounding of gui_adjust, so the log shows just what the
// caller sent.
bool gui_set_size(const clap_plugin_t* p, std::uint32_t width, std::uint32_t height) {
    log_line("gui set_size", (std::to_string(width) + " " + std::to_string(height)).c_str());
    self(p)->width = width;
    self(p)->height = height;
    return true;
}
// Reads the x11 member of the window union, which fits because gui_supported accepts no other
// window system.
bool gui_set_parent(const clap_plugin_t*, const clap_window_t* window) {
    log_line("gui set_parent", (std::string(window->api) + " " + std::to_string(window->x11)).c_str());
    return true;
}
bool gui_set_transient(const clap_plugin_t*, const clap_window_t*) { return false; }
void gui_suggest_title(const clap_plugin_t*, const char*) {}
// The host extension is fetched on the calling thread in either case; only the resize request
// itself moves to the other thread.
bool gui_show(const clap_plugin_t* p) {
    log_line("gui show");
    const std::string resize = env_or_empty("KESMOR_TEST_ENTRY_GUI_RESIZE");
    const clap_host_t* host = self(p)->host;
    const auto* host_gui = static_cast<const clap_host_gui_t*>(host->get_extension(host, CLAP_EXT_GUI));
    auto ask = [host, host_gui] {
        // A host without the gui extension is logged as "refused", the same as one that says no.
        const bool accepted = host_gui != nullptr && host_gui->request_resize(host, 500, 350);
        log_line("gui request_resize", accepted ? "accepted" : "refused");
    };
    if (resize == "main") ask();
    // The join keeps show from returning before the host has answered. A host must therefore not
    // make the request wait for the thread that is inside show, or both would wait for ever.
    if (resize == "thread") std::thread(ask).join();
    return true;
}
bool gui_hide(const clap_plugin_t*) {
    log_line("gui hide");
    return true;
}
const clap_plugin_gui_t kGuiExt = {gui_supported,  gui_preferred,     gui_create,        gui_destroy, gui_set_scale,
                                   gui_get_size,   gui_can_resize,    gui_hints,         gui_adjust,  gui_set_size,
                                   gui_set_parent, gui_set_transient, gui_suggest_title, gui_show,    gui_hide};

// ---- plug-in ------------------------------------------------------------------------------

bool plugin_init(const clap_plugin_t* p) {
    // The array starts at zero, which is not the default of every parameter: Mode starts at 1.
    for (int i = 0; i < kParamCount; ++i) self(p)->values[i] = kParams[i].def;
    return true;
}
// Frees the object that contains the record, so p itself is invalid afterwards.
void plugin_destroy(const clap_plugin_t* p) { delete self(p); }
bool plugin_activate(const clap_plugin_t* p, double rate, std::uint32_t, std::uint32_t) {
    TestPlugin* t = self(p);
    t->rate = rate;
    t->active = true;
    // 48000 / 960 is 50, and 44100 / 960 is 45.94, which rounds to 46. A test can thus tell from
    // the latency which rate arrived.
    const std::uint32_t latency = static_cast<std::uint32_t>(std::lround(rate / 960.0));
    // The host hears of a change only when the number differs, so activating again at the same
    // rate stays silent. The new value is stored before the call, because the host may ask
    // latency_get from inside it.
    if (latency != t->latency) {
        t->latency = latency;
        if (auto* host_latency =
                static_cast<const clap_host_latency_t*>(t->host->get_extension(t->host, CLAP_EXT_LATENCY)))
            host_latency->changed(t->host);
    }
    // Asked for at every activation; the host's answer shows up as an "on_main_thread" line in the
    // log.
    t->host->request_callback(t->host);
    return true;
}
void plugin_deactivate(const clap_plugin_t* p) { self(p)->active = false; }
bool plugin_start(const clap_plugin_t*) { return true; }
void plugin_stop(const clap_plugin_t*) {}
void plugin_reset(const clap_plugin_t*) {}
clap_process_status plugin_process(const clap_plugin_t* p, const clap_process_t* process) {
    TestPlugin* t = self(p);
    // Done before the port check, so parameter changes are kept even when the block is then
    // refused with an error.
    apply_events(t, process->in_events, process->out_events);
    if (process->audio_inputs_count < 2 || process->audio_outputs_count < 1) return CLAP_PROCESS_ERROR;
    // Decibels to a factor: 0 dB gives 1 and 6 dB about 1.995. It is worked out once per block, so
    // a new gain takes effect as a step at the start of the block.
    const float gain = static_cast<float>(std::pow(10.0, t->values[index_of(kGain)] / 20.0));
    const float sc = t->values[index_of(kSidechain)] >= 0.5 ? 1.0f : 0.0f;
    for (std::uint32_t c = 0; c < 2; ++c) {
        const float* in = process->audio_inputs[0].data32[c];
        const float* side = process->audio_inputs[1].data32[c];
        float* out = process->audio_outputs[0].data32[c];
        // The gain applies to the main input only. With 0.25 in, 0 dB, 0.5 on the sidechain and
        // the switch on, the output is 0.75.
        for (std::uint32_t i = 0; i < process->frames_count; ++i) out[i] = in[i] * gain + side[i] * sc;
    }
    return CLAP_PROCESS_CONTINUE;
}
// Names are compared by content, since the caller's string is a different pointer from ours. The
// tables returned are static and shared by all instances.
const void* plugin_extension(const clap_plugin_t*, const char* id) {
    const std::string_view name(id);
    if (name == CLAP_EXT_PARAMS) return &kParamsExt;
    if (name == CLAP_EXT_STATE) return &kStateExt;
    if (name == CLAP_EXT_LATENCY) return &kLatencyExt;
    if (name == CLAP_EXT_TAIL) return &kTailExt;
    if (name == CLAP_EXT_RENDER) return &kRenderExt;
    if (name == CLAP_EXT_AUDIO_PORTS) return &kPortsExt;
    // The variable is read at each query, so a test can take the editor away without loading the
    // module again.
    if (name == CLAP_EXT_GUI && env_or_empty("KESMOR_TEST_ENTRY_GUI") != "none") return &kGuiExt;
    return nullptr;
}
void plugin_on_main_thread(const clap_plugin_t*) { log_line("on_main_thread"); }

// The null at the end is how readers of the list find its length.
const char* const kFeatures[] = {"audio-effect", "stereo", "compressor", nullptr};
const clap_plugin_descriptor_t kDescriptor = {{1, 2, 2},
                                              "com.vekplugin.kes-mor.test",
                                              "KES-MOR",
                                              "VEK Plugin",
                                              "https://vekplugin.example",
                                              nullptr,
                                              nullptr,
                                              "0.23.4",
                                              "Pass-through stand-in for tests",
                                              kFeatures};

std::uint32_t factory_count(const clap_plugin_factory_t*) { return 1; }
const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t*, std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
// Creates the object but does not set the parameter defaults; that is left to plugin_init. The
// caller owns the result and gives it back through the record's destroy function.
const clap_plugin_t* factory_create(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    if (id == nullptr || std::string_view(id) != kDescriptor.id) return nullptr;
    auto* t = new TestPlugin;
    t->host = host;
    t->record = {&kDescriptor, t,           plugin_init,  plugin_destroy, plugin_activate,  plugin_deactivate,
                 plugin_start, plugin_stop, plugin_reset, plugin_process, plugin_extension, plugin_on_main_thread};
    return &t->record;
}
const clap_plugin_factory_t kFactory = {factory_count, factory_descriptor, factory_create};

// "VEKPluginKES-MOR" in COM GUID byte order.
const std::uint8_t kComponentId[16] = {'P', 'K', 'E', 'V', 'u', 'l', 'i', 'g', 'n', 'K', 'E', 'S', '-', 'M', 'O', 'R'};
// The plug-in factory and the VST3 one both have a single entry at index 0, so this record belongs
// to kDescriptor.
const clap_plugin_info_as_vst3_t kClassRecord = {"VEK Plugin", &kComponentId, "Fx|Dynamics"};
const clap_plugin_info_as_vst3_t* vst3_info(const clap_plugin_factory_as_vst3_t*, std::uint32_t index) {
    return index == 0 ? &kClassRecord : nullptr;
}
const clap_plugin_factory_as_vst3_t kVst3Factory = {"VEK Plugin", "https://vekplugin.example",
                                                    "support@vekplugin.example", vst3_info};

// Logs before deciding, so a refused init is visible too. Only the exact text "1" refuses.
bool entry_init(const char* path) {
    log_line("init", path != nullptr ? path : "(null)");
    const char* refuse = std::getenv("KESMOR_TEST_ENTRY_REFUSE");
    return refuse == nullptr || std::string_view(refuse) != "1";
}
void entry_deinit() { log_line("deinit"); }
// Unknown ids are logged as well and then answered with null.
const void* entry_get_factory(const char* id) {
    log_line("get_factory", id);
    if (std::string_view(id) == CLAP_PLUGIN_FACTORY_ID) return &kFactory;
    if (std::string_view(id) == CLAP_PLUGIN_FACTORY_INFO_VST3) return &kVst3Factory;
    return nullptr;
}

const clap_plugin_entry_t kTestEntry = {{1, 2, 2}, entry_init, entry_deinit, entry_get_factory};

}  // namespace

// Also defined in plugin_entry_binding.cpp, so a module links one of the two files, never both.
const clap_plugin_entry_t* kesmor::vst3::module_clap_entry() noexcept { return &kTestEntry; }
