// Item engine against direct field access, side by side for every value type: the
// engine's row lookup goes straight from the identifier to its row, so a read or
// write should stay within a small factor of touching the field itself.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "settings/items/item_engine.h"

namespace {

using kelv::settings::DDMID;
using kelv::settings::DriverDevmode;
using kelv::settings::PrinterData;

struct Records {
    std::unique_ptr<DriverDevmode> dm = std::make_unique<DriverDevmode>();
    std::unique_ptr<PrinterData> pd = std::make_unique<PrinterData>();
    uint8_t* Dm() { return reinterpret_cast<uint8_t*>(dm.get()); }
};

// One item of each value type, with where its value lives.
struct Sample {
    DDMID id;
    WORD type;
    LONG size;
    size_t offset;  // inside the DEVMODE (block 2 samples: inside the printer record)
    bool printer;
};
constexpr Sample kSamples[] = {
    {1281, 1, 4, 288, false},  // on/off bit
    {8, 2, 2, 78, false},      // signed 16-bit
    {257, 3, 2, 220, false},   // unsigned 16-bit
    {1825, 4, 4, 1604 + 2052, false},
    {6, 5, 4, 72, false},      // unsigned 32-bit
    {19, 6, 64, 102, false},   // string
    {346, 8, 1, 797, false},   // byte
    {304, 9, 92, 588, false},  // LOGFONTW
    {306, 10, 4, 588, false},  // LOGFONTW field
    {8205, 5, 4, 1124, true},  // printer record, last group searched
};

// A field read or written at its own width, as code that knows the field would.
inline uint64_t ReadFixed(const uint8_t* p, LONG size) {
    switch (size) {
        case 1:
            return *p;
        case 2: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        default: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}
inline void WriteFixed(uint8_t* p, LONG size, uint64_t value) {
    switch (size) {
        case 1:
            *p = static_cast<uint8_t>(value);
            break;
        case 2: {
            const auto v = static_cast<uint16_t>(value);
            std::memcpy(p, &v, 2);
            break;
        }
        default: {
            const auto v = static_cast<uint32_t>(value);
            std::memcpy(p, &v, 4);
            break;
        }
    }
}

void BM_EngineGet(benchmark::State& state) {
    const Sample& s = kSamples[state.range(0)];
    Records r;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    WORD block = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            kelv::settings::dma_GetValue(s.id, r.dm.get(), r.pd.get(), &type, &size, &slot, &block));
        benchmark::DoNotOptimize(slot);
    }
}

void BM_DirectGet(benchmark::State& state) {
    const Sample& s = kSamples[state.range(0)];
    Records r;
    const uint8_t* base = s.printer ? reinterpret_cast<uint8_t*>(r.pd.get()) : r.Dm();
    uint64_t slot = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(base);
        if (s.type == 6) {
            // The field's place and the text's length, as the engine answers them.
            const auto* text = reinterpret_cast<const char16_t*>(base + s.offset);
            size_t units = 0;
            while (units < 32 && text[units] != 0) ++units;
            slot = s.offset + (units << 32);
        } else if (s.type == 9) {
            slot = s.offset;  // the engine answers the record's place
        } else if (s.type == 1) {
            uint32_t word;
            std::memcpy(&word, base + s.offset, 4);
            slot = (word & 1u) != 0;
        } else {
            slot = ReadFixed(base + s.offset, s.size);
        }
        benchmark::DoNotOptimize(slot);
    }
}

void BM_EngineSet(benchmark::State& state) {
    const Sample& s = kSamples[state.range(0)];
    Records r;
    LOGFONTW font{};
    const char16_t* text = u"A4 plain";
    uint64_t slot = 1;
    if (s.type == 6) std::memcpy(&slot, &text, sizeof text);
    if (s.type == 9) {
        const void* p = &font;
        std::memcpy(&slot, &p, sizeof p);
    }
    const LONG size = s.type == 6 ? 18 : s.size;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            kelv::settings::dma_SetValue(s.id, r.dm.get(), r.pd.get(), s.type, size, &slot));
        benchmark::ClobberMemory();
    }
}

void BM_DirectSet(benchmark::State& state) {
    const Sample& s = kSamples[state.range(0)];
    Records r;
    LOGFONTW font{};
    const char16_t* text = u"A4 plain";
    uint8_t* base = s.printer ? reinterpret_cast<uint8_t*>(r.pd.get()) : r.Dm();
    const uint64_t value = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(base);
        if (s.type == 6) {
            std::memcpy(base + s.offset, text, 18);  // the text and its terminator
        } else if (s.type == 9) {
            std::memcpy(base + s.offset, &font, sizeof font);
        } else if (s.type == 1) {
            uint32_t word;
            std::memcpy(&word, base + s.offset, 4);
            word |= 1u;
            std::memcpy(base + s.offset, &word, 4);
        } else {
            WriteFixed(base + s.offset, s.size, value);
        }
        benchmark::ClobberMemory();
    }
}

// Direct and engine rows of the same item next to each other.
const bool kRegistered = [] {
    for (int i = 0; i < static_cast<int>(std::size(kSamples)); ++i) {
        char name[64];
        const char* kinds[][2] = {{"Get", "direct"}, {"Get", "engine"}, {"Set", "direct"}, {"Set", "engine"}};
        void (*const functions[])(benchmark::State&) = {BM_DirectGet, BM_EngineGet, BM_DirectSet,
                                                        BM_EngineSet};
        for (int k = 0; k < 4; ++k) {
            std::snprintf(name, sizeof name, "%s/item%u/type%u/%s", kinds[k][0], unsigned{kSamples[i].id},
                          unsigned{kSamples[i].type}, kinds[k][1]);
            benchmark::RegisterBenchmark(name, functions[k])->Arg(i);
        }
    }
    return true;
}();

}  // namespace
