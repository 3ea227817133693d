// Shared body of the sound decoder fuzz targets: opens a decoder over the
// bytes in memory, reads it through in uneven pieces, seeks about, decodes
// the whole sound when its size is modest, and closes. Any read or write
// outside a buffer, undefined behaviour, a leak of tracked blocks or codec
// streams, or a stall fails the run.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/files/data_stream.h"
#include "engine/frame/base/heap.h"
#include "engine/sound/pcm_decoder.h"
#include "platform/acm/acm.h"

inline void RunSoundDecoder(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20)) return;
    const int blocksBefore = gHeap.MemBlockCount;
    std::vector<std::uint8_t> copy(data, data + size);
    copy.push_back(0);  // a valid address even for empty input
    MemStream* mem = MemStreamOpen(copy.data(), static_cast<int>(size));
    DataStream stream{*GetMemStreamOps(), FromMemStream(mem)};
    PcmDecoder d;
    if (OpenPcmDecoder(&stream, &d) == 0) {
        std::vector<std::uint8_t> buffer(70000);
        // Bounded: no sound of a megabyte of input decodes to more than this.
        std::int64_t total = 0;
        const int pieces[] = {1, 4095, 70000, 333};
        for (int i = 0; total < (16 << 20); ++i) {
            const int n = ReadPcmDecoder(&d, buffer.data(), pieces[i % 4]);
            if (n <= 0) break;
            total += n;
        }
        const std::int64_t bytes = GetPcmDecoderSize(&d);
        const int align = d.format.nBlockAlign ? d.format.nBlockAlign : 1;
        const int frames = static_cast<int>(std::min<std::int64_t>(bytes / align, 1 << 30));
        for (int target : {frames / 2, 3, frames + 100, 0, frames / 3}) {
            SeekPcmDecoder(&d, target);
            ReadPcmDecoder(&d, buffer.data(), 5000);
        }
        if (bytes >= 0 && bytes < (8 << 20)) {
            WAVEFORMATEX f;
            void* block = nullptr;
            int got = 0;
            if (DecodeWholeSound(&d, &f, &block, &got) == 0) FreeTrackedBlock(block);
        }
        ClosePcmDecoder(&d);
    }
    MemStreamClose(mem);
    if (gHeap.MemBlockCount != blocksBefore || AcmOpenStreamCount() != 0) std::abort();
}
