/* The plug-in's parameters. */
#pragma once

#include "../plugin.h"
#include "../string-sizes.h"

/* Publishes the plug-in's parameters and keeps the host's view of them current. The host reads
   each description by index, then addresses the parameter by its id. Value changes travel as
   events, through the process call or through flush() when none is running, while the host
   interface lets the plug-in report changes made on its own side. */
static const CLAP_CONSTEXPR char CLAP_EXT_PARAMS[] = "clap.params";

#ifdef __cplusplus
extern "C" {
#endif

/* Combined with OR in clap_param_info.flags: a stepped, automatable parameter has 1 | 32 = 33. The
   PER_ variants extend the plain automatable or modulatable bit to single notes, keys, channels or
   ports. */
enum {
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};
/* The compiler picks an enum's width, so the binary interface uses this fixed 32-bit type instead. */
typedef uint32_t clap_param_info_flags;

typedef struct clap_param_info {
    /* Stable for the life of the plug-in: saved projects refer to it. */
    clap_id id;
    clap_param_info_flags flags;
    /* The plug-in's own pointer, handed back in parameter events to save a lookup by id. An event
       may carry null, so param_id must still work alone. */
    void* cookie;
    char name[CLAP_NAME_SIZE];
    /* Path in the host's parameter tree, "/"-separated; empty for the root. */
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

typedef struct clap_plugin_params {
    /* [main-thread] */
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin);
    /* [main-thread] */
    bool(CLAP_ABI* get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    /* [main-thread] */
    bool(CLAP_ABI* get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    /* [main-thread] */
    bool(CLAP_ABI* value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                                  uint32_t out_buffer_capacity);
    /* [main-thread] */
    bool(CLAP_ABI* text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                                  double* out_value);
    /* [active ? audio-thread : main-thread] applies events while no process call runs. */
    void(CLAP_ABI* flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
} clap_plugin_params_t;

/* VALUES suits a loaded preset, where only the current values moved. ALL discards everything the
   host knows and needs an inactive plug-in. */
enum {
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
typedef uint32_t clap_param_rescan_flags;

/* ALL is a bit of its own, 1, and not the union 2 | 4 = 6, so it has to be tested separately. */
enum {
    CLAP_PARAM_CLEAR_ALL = 1 << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};
typedef uint32_t clap_param_clear_flags;

typedef struct clap_host_params {
    /* [main-thread] */
    void(CLAP_ABI* rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
    /* [main-thread] */
    void(CLAP_ABI* clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    /* [thread-safe, not audio-thread] asks for a flush or a process call. */
    void(CLAP_ABI* request_flush)(const clap_host_t* host);
} clap_host_params_t;

#ifdef __cplusplus
}
#endif
