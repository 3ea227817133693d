// Inside the platform layer: the headless host's table and the made-up
// records that kernel calls give in its place while it is in use.
#pragma once

#include "platform/host/headless/control.h"
#include "platform/host/host.h"

const HostOps& HeadlessHostOps();

// Each gives true and fills `out` when a made-up record is set.
bool HeadlessCpuOverride(HeadlessCpu* out);
bool HeadlessVersionOverride(OSVERSIONINFOA* out);
bool HeadlessMemoryOverride(MEMORYSTATUS* out);

// The virtual clock in microseconds (following the real one until a test
// takes control); waiting until a time (a stopped clock jumps there, a
// free-running one really waits); a step of a stopped clock.
ULONGLONG HeadlessClockMicroseconds();
void HeadlessClockWaitUntil(ULONGLONG microseconds);
void HeadlessClockStepIfStopped(ULONGLONG microseconds);
