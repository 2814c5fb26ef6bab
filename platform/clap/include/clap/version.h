/* Version of the plug-in interface a module or host was built against. */
#pragma once

#include <stdint.h>
#include <stdbool.h>

#include "private_macros.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_version {
    /* Major, minor and revision of the interface: compatible when major >= 1. */
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

#ifdef __cplusplus
}
#endif

#define CLAP_VERSION_MAJOR 1
#define CLAP_VERSION_MINOR 2
#define CLAP_VERSION_REVISION 2

#define CLAP_VERSION_INIT \
    { (uint32_t) CLAP_VERSION_MAJOR, (uint32_t)CLAP_VERSION_MINOR, (uint32_t)CLAP_VERSION_REVISION }

#define CLAP_VERSION_LT(maj, min, rev)                                                              \
    ((CLAP_VERSION_MAJOR < (maj)) || ((maj) == CLAP_VERSION_MAJOR && CLAP_VERSION_MINOR < (min)) || \
     ((maj) == CLAP_VERSION_MAJOR && (min) == CLAP_VERSION_MINOR && CLAP_VERSION_REVISION < (rev)))
#define CLAP_VERSION_EQ(maj, min, rev) \
    (((maj) == CLAP_VERSION_MAJOR) && ((min) == CLAP_VERSION_MINOR) && ((rev) == CLAP_VERSION_REVISION))
#define CLAP_VERSION_GE(maj, min, rev) (!CLAP_VERSION_LT(maj, min, rev))

#ifdef __cplusplus
static const CLAP_CONSTEXPR clap_version_t CLAP_VERSION = CLAP_VERSION_INIT;
#else
static const clap_version_t CLAP_VERSION = CLAP_VERSION_INIT;
#endif

static inline bool clap_version_is_compatible(const clap_version_t v) {
    /* Versions before 1.0 were development releases without a stable binary interface. */
    return v.major >= 1;
}
