// The identifier written into preset files is the descriptor's id.
#include <gtest/gtest.h>

#include "kesmor/params/plugin_identity.hpp"
#include "kesmor/presets/preset.hpp"

static_assert(kesmor::plugin::kPresetPluginId == kesmor::plugin::kPluginId,
              "preset files must carry the descriptor's id");

TEST(PresetIdentity, ReverseDomainIdentifier) { EXPECT_EQ(kesmor::plugin::kPresetPluginId, "com.vek-plugin.kes-mor"); }
