/* One audio port's channels for one process call. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Either data32 or data64 is set, as agreed for the port. Bit i of constant_mask tells
 * that channel i holds one value for the whole block. */
typedef struct clap_audio_buffer {
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    uint64_t constant_mask;
} clap_audio_buffer_t;

#ifdef __cplusplus
}
#endif
