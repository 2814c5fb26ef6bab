// Compiles every declaration as strict C++20 with the layout checks, and checks the
// extension ids and the C translation unit's view of the same records.
#include <cstring>

#include <gtest/gtest.h>

#include "abi_layout.h"

extern "C" int kesmor_clap_abi_c_probe(void);

TEST(ClapAbi, CAndCxxAgreeOnTheProcessRecord) {
    EXPECT_EQ(kesmor_clap_abi_c_probe(), static_cast<int>(sizeof(clap_process_t)));
}

TEST(ClapAbi, IdentifierTexts) {
    EXPECT_STREQ(CLAP_PLUGIN_FACTORY_ID, "clap.plugin-factory");
    EXPECT_STREQ(CLAP_PLUGIN_FACTORY_INFO_VST3, "clap.plugin-factory-info-as-vst3/0");
    EXPECT_STREQ(CLAP_EXT_AUDIO_PORTS, "clap.audio-ports");
    EXPECT_STREQ(CLAP_EXT_AUDIO_PORTS_CONFIG, "clap.audio-ports-config");
    EXPECT_STREQ(CLAP_EXT_GUI, "clap.gui");
    EXPECT_STREQ(CLAP_EXT_LATENCY, "clap.latency");
    EXPECT_STREQ(CLAP_EXT_PARAMS, "clap.params");
    EXPECT_STREQ(CLAP_EXT_REMOTE_CONTROLS, "clap.remote-controls/2");
    EXPECT_STREQ(CLAP_EXT_RENDER, "clap.render");
    EXPECT_STREQ(CLAP_EXT_STATE, "clap.state");
    EXPECT_STREQ(CLAP_EXT_TAIL, "clap.tail");
    EXPECT_STREQ(CLAP_EXT_LOG, "clap.log");
    EXPECT_STREQ(CLAP_EXT_THREAD_CHECK, "clap.thread-check");
    EXPECT_TRUE(clap_version_is_compatible(CLAP_VERSION));
}
