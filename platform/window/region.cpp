// Region objects and window shapes.
#include "platform/window/region.h"

#include <map>
#include <mutex>

#include "platform/host/host.h"

namespace {

// Keeps regions as plain rectangle lists in two maps under one mutex, one keyed by region handle
// and one by window handle. Region handles are made-up numbers, not addresses, so functions look
// them up and never dereference them. Combining rewrites a destination that must already exist.
// Shaping a window copies the list, so later changes to the region, or its deletion, leave the
// window's shape alone.
struct Regions {
    std::mutex mutex;
    std::map<std::uintptr_t, std::vector<RECT>> objects;
    std::map<std::uintptr_t, std::vector<RECT>> windows;
    std::uintptr_t next = 0x30000;
};

Regions& R()
{
    static Regions* const r = new Regions();
    return *r;
}

std::uintptr_t Key(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

// Judges by the number of rectangles alone, not by their geometry: two that touch or overlap still
// count as complex.
int KindOf(const std::vector<RECT>& rects)
{
    return rects.empty() ? NULLREGION : (rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION);
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    if (HostFaultPoint("CreateRectRgn")) {
        return nullptr;
    }
    std::vector<RECT> rects;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    // Reversed edges were swapped above, so (10, 0, 0, 5) is stored as {0, 0, 10, 5}. Zero width
    // or height stores no rectangle but still yields a valid handle, of kind NULLREGION.
    if (left < right && top < bottom) {
        rects.push_back(RECT{left, top, right, bottom});
    }
    std::lock_guard<std::mutex> lock(R().mutex);
    const std::uintptr_t id = R().next;
    R().next += 4;
    R().objects[id] = std::move(rects);
    return reinterpret_cast<HRGN>(id);
}

int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode)
{
    std::lock_guard<std::mutex> lock(R().mutex);
    auto d = R().objects.find(Key(destination));
    auto ia = R().objects.find(Key(a));
    if (d == R().objects.end() || ia == R().objects.end()) {
        return RGN_ERROR;
    }
    // Working on a copy lets the destination be a or b as well, and leaves it unchanged when a
    // check below fails.
    std::vector<RECT> result = ia->second;
    if (mode == RGN_OR) {
        auto ib = R().objects.find(Key(b));
        if (ib == R().objects.end()) {
            return RGN_ERROR;
        }
        result.insert(result.end(), ib->second.begin(), ib->second.end());
    } else if (mode != RGN_COPY) {
        return RGN_ERROR;
    }
    d->second = std::move(result);
    return KindOf(d->second);
}

bool DeleteRegionObject(HGDIOBJ object)
{
    std::lock_guard<std::mutex> lock(R().mutex);
    return R().objects.erase(Key(object)) != 0;
}

int SetWindowRgn(HWND window, HRGN region, BOOL /*redraw*/)
{
    if (!IsWindow(window)) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(R().mutex);
    if (region == nullptr) {
        R().windows.erase(Key(window));
        return 1;
    }
    auto it = R().objects.find(Key(region));
    if (it == R().objects.end()) {
        return 0;
    }
    R().windows[Key(window)] = it->second;
    return 1;
}

bool RegionRects(HRGN region, std::vector<RECT>* rects)
{
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().objects.find(Key(region));
    if (it == R().objects.end()) {
        return false;
    }
    *rects = it->second;
    return true;
}

bool WindowRegionRects(HWND window, std::vector<RECT>* rects)
{
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().windows.find(Key(window));
    // A leftover entry is not enough: a handle that no longer names a window has no shape.
    if (it == R().windows.end() || !IsWindow(window)) {
        return false;
    }
    *rects = it->second;
    return true;
}

int LiveRegionCount()
{
    std::lock_guard<std::mutex> lock(R().mutex);
    return static_cast<int>(R().objects.size());
}

// The handle counter is not rewound, so a handle from before the reset cannot match a region made
// after it.
void RegionsReset()
{
    std::lock_guard<std::mutex> lock(R().mutex);
    R().objects.clear();
    R().windows.clear();
}
