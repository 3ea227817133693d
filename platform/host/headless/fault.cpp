// Named fault points: armed by the headless control, asked by platform calls.
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "platform/host/headless/control.h"
#include "platform/host/host.h"

namespace {

struct FaultRule {
    int nth;    // 1-based call number, counted from arming, that fails first
    int count;  // calls that fail from there; -1: all
    int calls;  // calls asked since arming
};

std::mutex faultMutex;
// Never destroyed: the engine may be ended from a static destructor or an
// atexit handler, after exit has destroyed ordinary statics.
std::map<std::string, FaultRule, std::less<>>& Rules()
{
    static auto* const rules = new std::map<std::string, FaultRule, std::less<>>();
    return *rules;
}
}  // namespace

std::atomic<bool> host_internal::gAnyFaultArmed{false};

bool host_internal::FaultPointFails(const char* point)
{
    // (HostFaultPoint has seen a point armed.)
    if (point == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(faultMutex);
    auto found = Rules().find(std::string_view(point));
    if (found == Rules().end()) {
        return false;
    }
    FaultRule& rule = found->second;
    rule.calls += 1;
    if (rule.calls < rule.nth) {
        return false;
    }
    return rule.count < 0 || rule.calls < rule.nth + rule.count;
}

void HeadlessFailCall(const char* point, int nth, int count)
{
    if (point == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(faultMutex);
    Rules()[point] = FaultRule{nth < 1 ? 1 : nth, count, 0};
    host_internal::gAnyFaultArmed.store(true, std::memory_order_release);
}

void HeadlessClearFaults()
{
    std::lock_guard<std::mutex> guard(faultMutex);
    Rules().clear();
    host_internal::gAnyFaultArmed.store(false, std::memory_order_release);
}

int HeadlessFaultCalls(const char* point)
{
    std::lock_guard<std::mutex> guard(faultMutex);
    auto found = Rules().find(std::string_view(point == nullptr ? "" : point));
    return found == Rules().end() ? 0 : found->second.calls;
}
