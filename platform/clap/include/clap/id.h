/* Identifiers of parameters, ports and pages. */
#pragma once

#include <stdint.h>

#include "private_macros.h"

typedef uint32_t clap_id;

static const CLAP_CONSTEXPR clap_id CLAP_INVALID_ID = UINT32_MAX;
