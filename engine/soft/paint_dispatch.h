// Tables of painter loops, one instantiation per PixelConfig a painter uses,
// indexed by the config so that a call finds its loop with one look-up.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "engine/soft/paint_pixel.h"

// Mixed-radix slot of a config over the fields that select a loop (depth,
// palette, alpha, mode, blend, tint, trans, shortcut, MMX). The remaining
// fields follow from these within one painter.
constexpr int PixelConfigSlot(const PixelConfig& c)
{
    int i = c.depth == 16 ? 0 : 1;
    i = i * 2 + (c.palette ? 1 : 0);
    i = i * 2 + (c.srcAlpha ? 1 : 0);
    i = i * 5 + c.mode;
    i = i * 2 + (c.blend ? 1 : 0);
    i = i * 2 + (c.tint ? 1 : 0);
    i = i * 2 + (c.trans ? 1 : 0);
    i = i * 3 + static_cast<int>(c.shortcut);
    i = i * 2 + (c.mmx ? 1 : 0);
    return i;
}
constexpr int PixelConfigSlots = 2 * 2 * 2 * 5 * 2 * 2 * 2 * 3 * 2;

// A fixed-capacity list of configs built at compile time.
struct PixelConfigList {
    PixelConfig items[512];
    int count = 0;
    constexpr void Add(const PixelConfig& c) { items[count++] = c; }
};

template <const PixelConfigList& List>
constexpr auto PixelConfigArray()
{
    std::array<PixelConfig, List.count> a{};
    for (int i = 0; i < List.count; ++i) {
        a[i] = List.items[i];
    }
    return a;
}

// Loop<C>::Run for every config of Configs, placed at the config's slot.
template <auto Configs, template <PixelConfig> class Loop, class Fn, std::size_t... I>
constexpr std::array<Fn, PixelConfigSlots> BuildLoopTable(std::index_sequence<I...> /*slots*/)
{
    std::array<Fn, PixelConfigSlots> t{};
    ((t[PixelConfigSlot(Configs[I])] = &Loop<Configs[I]>::Run), ...);
    return t;
}

template <auto Configs, template <PixelConfig> class Loop, class Fn>
constexpr std::array<Fn, PixelConfigSlots> MakeLoopTable()
{
    return BuildLoopTable<Configs, Loop, Fn>(std::make_index_sequence<Configs.size()>{});
}

// The parameter rules shared by the image painters: mode 1 at 255 paints as
// mode 0; modes 1 to 3 at 0 and modes outside 0..4 paint nothing (-1).
constexpr int EffectivePaintMode(int mode, int param)
{
    if (mode < 0 || mode > 4) {
        return -1;
    }
    if (mode >= 1 && mode <= 3 && param == 0) {
        return -1;
    }
    return (mode == 1 && param == 255) ? 0 : mode;
}
