// The kernel services in one include: files and paths, threads and waiting,
// clocks, system services, modules and code pages. See each header for what
// it offers.
#pragma once

#include "platform/kernel/base.h"
#include "platform/kernel/clocks.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/files.h"
#include "platform/kernel/library.h"
#include "platform/kernel/resource.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
