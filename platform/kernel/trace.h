// The run's trace: lines a host keeps for someone reproducing a run (the
// headless host writes them to the file TELVA_REPLAY_TRACE names). Without
// a trace, TraceWanted() is false and TraceWrite does nothing.
#pragma once

bool TraceWanted();
// One line (without its line end).
void TraceWrite(const char* line);
