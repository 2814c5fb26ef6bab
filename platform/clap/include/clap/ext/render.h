/* Realtime or offline rendering. */
#pragma once

#include "../plugin.h"

/* Tells the plug-in whether it must keep pace with playback or may take longer per block for
   quality. */
static const CLAP_CONSTEXPR char CLAP_EXT_RENDER[] = "clap.render";

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CLAP_RENDER_REALTIME = 0,
    CLAP_RENDER_OFFLINE = 1,
};
typedef int32_t clap_plugin_render_mode;

/* A plug-in with a hard realtime requirement, such as one driving hardware, cannot render offline. */
typedef struct clap_plugin_render {
    /* [main-thread] */
    bool(CLAP_ABI* has_hard_realtime_requirement)(const clap_plugin_t* plugin);
    /* [main-thread] */
    bool(CLAP_ABI* set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;

#ifdef __cplusplus
}
#endif
