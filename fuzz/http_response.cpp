// Fuzz target of the HTTP response parser: a server on the loopback
// interface answers a transfer with the input (after one control byte) and
// closes. The transfer must end, and a success must be consistent: the
// received count matches a stated length, a GET into memory holds that many
// bytes, and those bytes are found in the input. The control byte picks the
// method and the memory limit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/frame/base/log.h"
#include "engine/net/http.h"
#include "engine/net/network.h"
#include "loopback_peer.h"

namespace {

peer::Listener* StartOnce()
{
    static peer::Listener* listener = [] {
        // The headless host: no window, a clock that follows the real one.
        setenv("TELVA_HOST", "headless", 1);
        UserWindowFlag = 1;
        InitHttp();
        if (InitNetWork(nullptr) != 0) std::abort();
        return new peer::Listener;
    }();
    return listener;
}

void Pump()
{
    PumpNetWorkWindow(1);
    ProcessHttpTasks();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    peer::Listener* listener = StartOnce();
    const int method = (data[0] & 1) ? kHttpHead : kHttpGet;
    SetHttpMemoryLimit((data[0] & 2) ? 64 : (64 << 20));
    const std::string url = "http://127.0.0.1:" + std::to_string(listener->port()) + "/f";
    void* block = nullptr;
    const int slot = StartHttpTask(method, url.c_str(), nullptr, &block, nullptr, 0);
    if (slot < 0) std::abort();

    int fd = -1;
    const long long end = peer::NowMs() + 5000;
    while (fd < 0 && peer::NowMs() < end && gHttp.tasks[slot]->result == -1) {
        Pump();
        fd = listener->Accept(0);
    }
    if (fd < 0) std::abort();
    peer::SendAll(fd, data + 1, size - 1);
    peer::Close(fd);
    while (gHttp.tasks[slot]->result == -1 && peer::NowMs() < end) Pump();

    const HttpTask* task = gHttp.tasks[slot];
    if (task->result == -1) std::abort();  // a closed connection must end the transfer
    if (task->result == 0) {
        if (task->contentLength >= 0 && method == kHttpGet && task->received != task->contentLength) std::abort();
        if (method == kHttpGet && task->received > 0) {
            if (block == nullptr || std::size_t(task->received) > size - 1) std::abort();
            const auto* body = static_cast<const std::uint8_t*>(block);
            if (std::search(data + 1, data + size, body, body + task->received) == data + size) std::abort();
        }
    }
    if (task->result == 2 && block != nullptr) std::abort();  // a failed task frees its block
    DeleteHttpTask(slot);
    if (block != nullptr) FreeHttpBlock(block);
    return 0;
}
