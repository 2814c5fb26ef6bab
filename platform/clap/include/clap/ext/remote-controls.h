/* Pages of eight parameters for a controller's knobs. */
#pragma once

#include "../plugin.h"
#include "../string-sizes.h"

/* Offers the host ready-made groups of parameters to map onto hardware knobs. The host reads pages
   by index and rereads them after changed(); suggest_page() names a page by its id instead. */
static const CLAP_CONSTEXPR char CLAP_EXT_REMOTE_CONTROLS[] = "clap.remote-controls/2";

#ifdef __cplusplus
extern "C" {
#endif

/* An enum constant, because C does not accept a const variable as the size of a struct's array. */
enum { CLAP_REMOTE_CONTROLS_COUNT = 8 };

typedef struct clap_remote_controls_page {
    char section_name[CLAP_NAME_SIZE];
    clap_id page_id;
    char page_name[CLAP_NAME_SIZE];
    /* CLAP_INVALID_ID marks an empty place. */
    clap_id param_ids[CLAP_REMOTE_CONTROLS_COUNT];
    /* True for a page that belongs to the loaded preset rather than to the plug-in in general. */
    bool is_for_preset;
} clap_remote_controls_page_t;

typedef struct clap_plugin_remote_controls {
    /* [main-thread] */
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin);
    /* [main-thread] */
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t page_index, clap_remote_controls_page_t* page);
} clap_plugin_remote_controls_t;

typedef struct clap_host_remote_controls {
    /* [main-thread] */
    void(CLAP_ABI* changed)(const clap_host_t* host);
    /* [main-thread] */
    void(CLAP_ABI* suggest_page)(const clap_host_t* host, clap_id page_id);
} clap_host_remote_controls_t;

#ifdef __cplusplus
}
#endif
