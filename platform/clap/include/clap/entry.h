/* The one symbol a plug-in module exports: `clap_entry`. */
#pragma once

#include "version.h"
#include "private_macros.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The host calls init() once after loading the module, before anything else, and
 * deinit() once before unloading it. get_factory() returns a factory for the id, or
 * null when the module has none. All three are thread-safe. */
typedef struct clap_plugin_entry {
    clap_version_t clap_version;
    bool(CLAP_ABI* init)(const char* plugin_path);
    void(CLAP_ABI* deinit)(void);
    const void*(CLAP_ABI* get_factory)(const char* factory_id);
} clap_plugin_entry_t;

/* The module's entry point. */
CLAP_EXPORT extern const clap_plugin_entry_t clap_entry;

#ifdef __cplusplus
}
#endif
