/* A stored build that loads and initialises. */
#define INIT_RESULT true
#include "build_common.h"

const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, test_init, test_deinit, test_get_factory};
