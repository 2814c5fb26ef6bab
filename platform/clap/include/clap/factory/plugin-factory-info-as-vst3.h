/* The factory from which a VST3 layer registers the module's classes. */
#pragma once

#include <stdint.h>

#include "../private_macros.h"

static const CLAP_CONSTEXPR char CLAP_PLUGIN_FACTORY_INFO_VST3[] = "clap.plugin-factory-info-as-vst3/0";

#ifdef __cplusplus
extern "C" {
#endif

/* One class: its vendor, its 16-byte component id (COM GUID byte order) and its VST3
 * sub-categories. */
typedef struct clap_plugin_info_as_vst3 {
    const char* vendor;
    const uint8_t (*component_id)[16];
    const char* features;
} clap_plugin_info_as_vst3_t;

typedef struct clap_plugin_factory_as_vst3 {
    const char* vendor;
    const char* vendor_url;
    const char* email_contact;
    const clap_plugin_info_as_vst3_t*(CLAP_ABI* get_vst3_info)(const struct clap_plugin_factory_as_vst3* factory,
                                                               uint32_t index);
} clap_plugin_factory_as_vst3_t;

#ifdef __cplusplus
}
#endif
