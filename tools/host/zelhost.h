// zelhost: the project's small CLAP host for tests and tools.
#pragma once

#include "tools/host/buffers.h"
#include "tools/host/events.h"
#include "tools/host/host.h"
#include "tools/host/instance.h"
#include "tools/host/module.h"
#include "tools/host/outfile.h"
#include "tools/host/pointer.h"
#include "tools/host/presets.h"
#include "tools/host/streams.h"
#include "tools/host/threads.h"
#include "tools/host/window.h"
