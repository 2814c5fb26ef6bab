// Fuzz target: the host-state reader. Any input must give a record or a message.
#include <cstdint>
#include <string_view>

#include "kesmor/params/host_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto state = kesmor::plugin::HostState::from_json(text);
    if (state.ok()) {
        kesmor::plugin::PluginParams params;
        state.value().restore_into(params);
    }
    return 0;
}
