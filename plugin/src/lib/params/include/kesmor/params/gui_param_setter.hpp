#pragma once
// The editor's only path to change parameters. The plug-in framework implements it; every call
// is queued and applied by the framework, so a value read right after a set may still be old.
// A change is always begin_gesture, one or more set_normalized, end_gesture on one parameter.

#include "kesmor/params/host_state.hpp"
#include "kesmor/params/plugin_params.hpp"

namespace kesmor::plugin {

class GuiParamSetter {
public:
    virtual ~GuiParamSetter() = default;
    virtual void begin_gesture(ParamId id) = 0;
    virtual void set_normalized(ParamId id, double normalized) = 0;
    virtual void end_gesture(ParamId id) = 0;
    // Snapshot of all parameter values and persisted fields, in the form the framework saves.
    virtual HostState current_state() const = 0;
};

}  // namespace kesmor::plugin
