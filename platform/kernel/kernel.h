// The kernel services in one include: files and paths, threads and waiting,
// clocks, and system services. See each header for what it offers.
#pragma once

#include "platform/kernel/base.h"
#include "platform/kernel/clocks.h"
#include "platform/kernel/files.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
