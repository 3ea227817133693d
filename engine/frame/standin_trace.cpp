// The stand-ins' trace and their result table.
#include "engine/frame/standin_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Keeps one process-wide log of recorded calls, plus results and actions keyed by name. Recording
// formats the call, stores it and looks up an action by the text before the parenthesis; results
// are fetched separately. One mutex guards all three containers.
constexpr std::size_t kTraceCapacity = 4096;

struct StandinLog {
    std::mutex Guard;
    std::vector<std::string> Calls;
    std::map<std::string, int> Results;
    std::map<std::string, void (*)()> Actions;
};

StandinLog& Log()
{
    // Built on first use, so a call during another file's static initialisation finds it ready.
    static StandinLog log;
    return log;
}

}  // namespace

void StandinRecord(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    StandinLog& log = Log();
    void (*action)() = nullptr;
    {
        std::lock_guard<std::mutex> hold(log.Guard);
        if (log.Calls.size() < kTraceCapacity) log.Calls.emplace_back(text);
        // "ChangeWindowModeBody(1)" gives the key "ChangeWindowModeBody", even when the full trace
        // dropped the text.
        std::string name(text, std::strcspn(text, "("));
        auto found = log.Actions.find(name);
        if (found != log.Actions.end()) action = found->second;
    }
    // Runs with the lock released: the mutex is not recursive, and an action may itself record or
    // set results.
    if (action) action();
}

void StandinSetAction(const char* name, void (*action)())
{
    StandinLog& log = Log();
    std::lock_guard<std::mutex> hold(log.Guard);
    if (action)
        log.Actions[name] = action;
    else
        log.Actions.erase(name);
}

int StandinResult(const char* name, int normal)
{
    StandinLog& log = Log();
    std::lock_guard<std::mutex> hold(log.Guard);
    auto found = log.Results.find(name);
    return found == log.Results.end() ? normal : found->second;
}

void StandinSetResult(const char* name, int result)
{
    StandinLog& log = Log();
    std::lock_guard<std::mutex> hold(log.Guard);
    log.Results[name] = result;
}

std::vector<std::string> StandinTrace()
{
    StandinLog& log = Log();
    std::lock_guard<std::mutex> hold(log.Guard);
    // The copy is made before the lock is released, so later calls cannot change it.
    return log.Calls;
}

void StandinReset()
{
    StandinLog& log = Log();
    std::lock_guard<std::mutex> hold(log.Guard);
    log.Calls.clear();
    log.Results.clear();
    log.Actions.clear();
}
