// What the build entry creates for every new instance: the plug-in core and its parameter set.
#include <memory>
#include <utility>

#include "kesmor/plugin/entry.hpp"
#include "kesmor/plugin/plugin_core.hpp"

namespace kesmor::plugin {

framework::PluginParts make_plugin_parts() {
    auto core = std::make_unique<PluginCore>();
    std::shared_ptr<PluginParams> params = core->params();
    return {std::move(params), std::move(core)};
}

}  // namespace kesmor::plugin
