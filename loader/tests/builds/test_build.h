/* What the tiny test builds report about the calls they received, through
 * get_factory(KESMOR_TEST_COUNTERS_ID). */
#pragma once

#define KESMOR_TEST_COUNTERS_ID "kesmor.test.counters"

typedef struct kesmor_test_build_counters {
    int init_calls;
    int deinit_calls;
    int get_factory_calls;
    char last_plugin_path[256];
    const void* plugin_factory; /* what the build answers for "clap.plugin-factory" */
} kesmor_test_build_counters_t;
