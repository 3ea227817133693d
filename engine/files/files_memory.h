// Allocation shortcut of the file layer: every block comes from
// the tracked heap with the allocating source position.
#pragma once

#include "engine/frame/base/heap.h"

#define FILES_ALLOC(bytes) AllocTrackedBlock(static_cast<int>(bytes), __FILE__, __LINE__)
