// COM: start and end of COM for the calling thread. Nothing here creates
// objects; the start and end are counted per thread as the system counts them.
//
// - CoInitialize gives S_OK for the thread's first start, S_FALSE for each
//   further one (each needs its own CoUninitialize), and E_FAIL when the
//   fault point "CoInitialize" is armed (headless host).
// - CoUninitialize ends one start of the calling thread; nothing when the
//   thread has none.
#pragma once

#include "platform/types.h"

constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// Starts of COM the calling thread has not ended yet.
int CoInitializeCount();
