/* The plug-in's audio ports. */
#pragma once

#include "../plugin.h"
#include "../string-sizes.h"

/* Describes the plug-in's audio inputs and outputs to the host. They form two separate lists, so
   an index is meaningful only together with the is_input value it was counted with. The host
   passes a clap_audio_port_info for get() to fill, and the plug-in reports later changes through
   the host's rescan(). */
static const CLAP_CONSTEXPR char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
static const CLAP_CONSTEXPR char CLAP_PORT_MONO[] = "mono";
static const CLAP_CONSTEXPR char CLAP_PORT_STEREO[] = "stereo";

#ifdef __cplusplus
extern "C" {
#endif

/* Bits for the flags field below: a main port that also supports 64-bit samples has 1 | 2 = 3. */
enum {
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

typedef struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    /* CLAP_PORT_MONO, CLAP_PORT_STEREO, another type, or null when unspecified. */
    const char* port_type;
    /* The output port that may share this input's buffers, or CLAP_INVALID_ID. */
    clap_id in_place_pair;
} clap_audio_port_info_t;

typedef struct clap_plugin_audio_ports {
    /* [main-thread] */
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);
    /* [main-thread] */
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

/* Bits for rescan(): new names and channel counts together give 1 | 4 = 5. Only a change of names
   may be announced while the plug-in is active. */
enum {
    CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0,
    CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1,
    CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2,
    CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3,
    CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4,
    CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5,
};

typedef struct clap_host_audio_ports {
    /* [main-thread] */
    bool(CLAP_ABI* is_rescan_flag_supported)(const clap_host_t* host, uint32_t flag);
    /* [main-thread] */
    void(CLAP_ABI* rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_audio_ports_t;

#ifdef __cplusplus
}
#endif
