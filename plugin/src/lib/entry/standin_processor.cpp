// Stand-in for the plug-in core while it is not part of the build: passes the main input
// through unchanged (the framework has already copied it into the output) and reports no
// latency. The build leaves this file out as soon as core/plugin_core.cpp exists.
#include "kesmor/plugin/entry.hpp"

namespace kesmor::plugin {

namespace {

class PassThroughProcessor final : public framework::Processor {
public:
    void initialize(const framework::BufferSettings&, framework::InitContext& ctx) override { ctx.set_latency(0); }
    void reset() override {}
    framework::ProcessStatus process(const framework::ProcessBlock&, framework::TaskExecutor&) noexcept override {
        return framework::ProcessStatus::Normal;
    }
};

}  // namespace

framework::PluginParts make_plugin_parts() {
    return {std::make_shared<PluginParams>(), std::make_unique<PassThroughProcessor>()};
}

}  // namespace kesmor::plugin
