/* What the host hands to a plug-in instance. */
#pragma once

#include "private_macros.h"
#include "version.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_host {
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    /* [thread-safe] the host's interface for an extension id, or null. */
    const void*(CLAP_ABI* get_extension)(const struct clap_host* host, const char* extension_id);
    /* [thread-safe] asks for deactivate + activate. */
    void(CLAP_ABI* request_restart)(const struct clap_host* host);
    /* [thread-safe] asks for activation and processing. */
    void(CLAP_ABI* request_process)(const struct clap_host* host);
    /* [thread-safe] asks for an on_main_thread call. */
    void(CLAP_ABI* request_callback)(const struct clap_host* host);
} clap_host_t;

#ifdef __cplusplus
}
#endif
