/* A stored build that loads, but whose init refuses. */
#define INIT_RESULT false
#include "build_common.h"

const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, test_init, test_deinit, test_get_factory};
