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

// The headless host's scripted keyboard, mouse and joypads (input.cpp).
extern const struct InputHostOps kHeadlessInputOps;
