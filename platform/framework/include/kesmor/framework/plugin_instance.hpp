#pragma once
// A plug-in instance as the host sees it: the CLAP plug-in record around a processor and its
// parameter set, with the extensions "clap.audio-ports", "clap.audio-ports-config",
// "clap.latency", "clap.params", "clap.remote-controls/2", "clap.render", "clap.state" and
// "clap.tail" (the editor's "clap.gui" is answered once an editor is attached).
//
// Audio ports: main input 2 channels ("Input"), auxiliary input 2 channels ("Sidechain"),
// main output 2 channels ("Output"); 32-bit samples; one port layout "Stereo with sidechain".
// Parameters: one per entry of the parameter table, the CLAP id equal to the `ParamId` value
// (stable forever), plain values in the parameter's own range. State: the `HostState` JSON.

#include <memory>

#include "clap/plugin.h"
#include "kesmor/framework/plugin_editor.hpp"
#include "kesmor/framework/processor.hpp"
#include "kesmor/params/gui_param_setter.hpp"
#include "kesmor/params/plugin_params.hpp"

namespace kesmor::framework {

// What the plug-in hands the framework for a new instance.
struct PluginParts {
    std::shared_ptr<plugin::PluginParams> params;
    std::unique_ptr<Processor> processor;
    // Makes the plug-in's editor, when it has one; "clap.gui" is answered only then.
    PluginEditorMaker editor{};
};

// Builds an instance for `host` reporting `descriptor` (which must outlive it). Returns its
// plug-in record, valid until the host calls its destroy; null when `parts` is incomplete or
// the host record is null.
const clap_plugin_t* create_plugin_instance(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor,
                                            PluginParts parts) noexcept;

// The editor-side parameter setter of an instance made by create_plugin_instance (null for any
// other record). The editor adapter hands it to the editor; tests drive gestures through it.
plugin::GuiParamSetter* gui_param_setter(const clap_plugin_t* plugin) noexcept;

}  // namespace kesmor::framework
