/* The factory that lists and creates the module's plug-ins. */
#pragma once

#include "../host.h"
#include "../plugin.h"

/* Asked for by this id through the entry's get_factory(), the factory lets a host browse
   descriptors by index and create an instance from a descriptor's id. */
static const CLAP_CONSTEXPR char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_factory {
    uint32_t(CLAP_ABI* get_plugin_count)(const struct clap_plugin_factory* factory);
    const clap_plugin_descriptor_t*(CLAP_ABI* get_plugin_descriptor)(const struct clap_plugin_factory* factory,
                                                                     uint32_t index);
    /* Returns null on failure; a created instance still needs its own init() before use. */
    const clap_plugin_t*(CLAP_ABI* create_plugin)(const struct clap_plugin_factory* factory, const clap_host_t* host,
                                                  const char* plugin_id);
} clap_plugin_factory_t;

#ifdef __cplusplus
}
#endif
