/* Fixed capacities of the text fields in the interface's records, NUL included. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CLAP_NAME_SIZE = 256,
    CLAP_PATH_SIZE = 1024,
};

#ifdef __cplusplus
}
#endif
