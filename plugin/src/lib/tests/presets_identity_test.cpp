// The identifier written into preset files is the descriptor's id.
#include <gtest/gtest.h>

#include "kesmor/plugin/preset.hpp"

#if __has_include("kesmor/plugin/descriptor.hpp") && __has_include("clap/plugin.h")
#include "kesmor/plugin/descriptor.hpp"
static_assert(kesmor::plugin::kPresetPluginId == kesmor::plugin::kPluginId,
              "preset files must carry the descriptor's id");
#endif

TEST(PresetIdentity, ReverseDomainIdentifier) {
    EXPECT_EQ(kesmor::plugin::kPresetPluginId, "com.vek-plugin.kes-mor");
}
