/* Musical and real time as 64-bit fixed point numbers with 31 fraction bits. */
#pragma once

#include <stdint.h>

#include "private_macros.h"

static const CLAP_CONSTEXPR int64_t CLAP_BEATTIME_FACTOR = 1LL << 31;
static const CLAP_CONSTEXPR int64_t CLAP_SECTIME_FACTOR = 1LL << 31;

typedef int64_t clap_beattime;
typedef int64_t clap_sectime;
