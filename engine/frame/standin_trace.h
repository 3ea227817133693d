// The trace of the stand-ins: the subsystems that are not built yet are
// represented by stand-in operations (files named standin_*.cpp), which record
// each call here as one text, "Name(arguments)", and give a fixed result that
// a test may replace. Start-up and shutdown run end to end on them; the tests
// read the trace to see the order of the calls.
#pragma once

#include <string>
#include <vector>

// Records one call. Texts beyond the trace's capacity (4096 entries) are
// dropped, so that a long-running program does not grow it without end.
void StandinRecord(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The result a stand-in gives: the one set for `name`, else `normal`.
int StandinResult(const char* name, int normal);
void StandinSetResult(const char* name, int result);

// An action run whenever the stand-in `name` records a call (null: none),
// after the call is recorded: a test's way to act at that point of a sequence.
void StandinSetAction(const char* name, void (*action)());

// The calls recorded since the last reset, oldest first.
std::vector<std::string> StandinTrace();

// Empties the trace and forgets every result and action set.
void StandinReset();
