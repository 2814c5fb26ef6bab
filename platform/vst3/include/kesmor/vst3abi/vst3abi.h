#pragma once
// Every declaration of the VST3 binary interface that this project uses.

#include "kesmor/vst3abi/base.h"
#include "kesmor/vst3abi/component.h"
#include "kesmor/vst3abi/controller.h"
#include "kesmor/vst3abi/factory.h"
#include "kesmor/vst3abi/host.h"
#include "kesmor/vst3abi/processor.h"
#include "kesmor/vst3abi/run_loop.h"
#include "kesmor/vst3abi/stream.h"
#include "kesmor/vst3abi/view.h"
