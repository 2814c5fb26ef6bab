/* Shared body of the tiny test builds; INIT_RESULT decides what init returns. */
#pragma once

#include <string.h>

#include "clap/entry.h"
#include "test_build.h"

/* Only its address matters: the tests compare it with the pointer that comes back through the
   loader. */
static int plugin_factory_marker;
static kesmor_test_build_counters_t counters = {0, 0, 0, {0}, &plugin_factory_marker};

static bool test_init(const char* plugin_path) {
    ++counters.init_calls;
    /* At most 255 characters are copied and the last byte keeps its initial zero, so a longer path
       is cut but still terminated. */
    strncpy(counters.last_plugin_path, plugin_path ? plugin_path : "(null)", sizeof counters.last_plugin_path - 1);
    return INIT_RESULT;
}

static void test_deinit(void) { ++counters.deinit_calls; }

static const void* test_get_factory(const char* factory_id) {
    ++counters.get_factory_calls;
    if (strcmp(factory_id, "clap.plugin-factory") == 0) return counters.plugin_factory;
    if (strcmp(factory_id, KESMOR_TEST_COUNTERS_ID) == 0) return &counters;
    return NULL;
}
