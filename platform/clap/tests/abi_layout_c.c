/* Compiles every declaration as strict C11 with the layout checks. */
#include "abi_layout.h"

int kesmor_clap_abi_c_probe(void);
int kesmor_clap_abi_c_probe(void) { return (int)sizeof(clap_process_t); }
