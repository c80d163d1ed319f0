// Resolution reduction by area average: a weight table per axis, up to 16 buffered input
// rows, each reduced across first, then combined down into one output row. Sizes and
// table allocations are worked out in 64 bits.
#include "graphics/image_reduction.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"

namespace kelv::graphics {

// Shrinks images by area averaging, where an input pixel lying across two outputs contributes a
// share to each. A reducer is created, initialised with the resolutions, asked for an output size,
// configured with the final sizes and then fed one input row at a time. ReduceRow collects rows
// until the current vertical entry is complete, averages them across and then down, and leaves the
// result for CopyReducedRow. PrepareImageReduction does the steps up to the output size from the
// driver settings; configuring and feeding are left to its caller.
struct ImageReducer {
    uint16_t mode;  // 1 once initialised
    uint32_t input_width, input_height, output_width, output_height;
    uint32_t x_resolution, y_resolution, target_resolution;
    std::unique_ptr<uint8_t[]> input_rows[kBufferedRows];
    std::unique_ptr<uint8_t[]> reduced_rows[kBufferedRows];
    std::unique_ptr<uint8_t[]> output_row;
    uint32_t buffered;
    uint32_t pixel_bytes;  // of the rows fed so far (1 or 3), 0 before the first
    uint64_t output_bytes; // of the finished output row
    uint32_t input_rows_seen;
    uint32_t output_rows_done;
    std::vector<WeightEntry> horizontal;
    std::vector<WeightEntry> vertical;
};

namespace {

constexpr uint32_t kWhole = 256;
constexpr uint32_t kLargestSide = 65535;

// Averages one value over a table entry: `at(i)` reads input i.
template <class At>
uint8_t Average(const WeightEntry& e, At at) {
    // When first equals last only first_weight counts, so the input comes back unchanged. Weights
    // are 256ths of an input.
    uint32_t sum = at(e.first) * e.first_weight;
    uint32_t total = e.first_weight;
    if (e.last != e.first) {
        for (uint32_t i = e.first + 1u; i < e.last; ++i) {
            sum += at(i) * kWhole;
            total += kWhole;
        }
        sum += at(e.last) * e.last_weight;
        total += e.last_weight;
    }
    // Half the total is added to round to nearest: 10 at weight 256 and 21 at 128 give (5248 +
    // 192) / 384 = 14, where plain division gives 13.
    return static_cast<uint8_t>((sum + total / 2) / total);
}

uint32_t SurfaceBits(const SURFOBJ* surface) {
    switch (surface->iBitmapFormat) {
        case BMF_16BPP: return 16;
        case BMF_24BPP: return 24;
        case BMF_32BPP: return 32;
        default: return 0;
    }
}

}  // namespace

// Output i covers the inputs from i x n / m up to (i + 1) x n / m. The starts are worked out
// first, then each end is taken from the next start, so the two shares of a split input add up to
// exactly 256.
bool BuildWeightTable(uint32_t n, uint32_t m, std::vector<WeightEntry>* table) {
    if (m == 0 || n == 0 || m > n || n > kLargestSide) return false;
    table->assign(m, WeightEntry{});
    for (uint64_t i = 0; i < m; ++i) {
        // The quotient is the first input touched, the remainder the part of it that the previous
        // output used. For 5 to 2 and i = 1, a is 5: first is 2, the used share is 1 x 256 / 2 =
        // 128, and 128 is left.
        const uint64_t a = i * n;
        (*table)[i].first = static_cast<uint16_t>(a / m);
        (*table)[i].first_weight = static_cast<uint16_t>(kWhole - (a % m) * kWhole / m);
    }
    for (uint32_t i = 0; i + 1 < m; ++i) {
        const WeightEntry& next = (*table)[i + 1];
        // The next output starts on a whole input, so this one ends just before it. A start less
        // than 1/256 into an input also lands here, as its used share rounds down to 0.
        if (next.first_weight == kWhole) {
            (*table)[i].last = static_cast<uint16_t>(next.first - 1);
            (*table)[i].last_weight = kWhole;
        } else {
            (*table)[i].last = next.first;
            (*table)[i].last_weight = static_cast<uint16_t>(kWhole - next.first_weight);
        }
    }
    (*table)[m - 1].last = static_cast<uint16_t>(n - 1);
    (*table)[m - 1].last_weight = kWhole;
    return true;
}

ImageReducer* CreateImageReducer() {
    return new (std::nothrow) ImageReducer{};
}

void DestroyImageReducer(ImageReducer* reducer) {
    delete reducer;
}

int InitImageReducer(ImageReducer* r, uint32_t mode, uint32_t x_resolution, uint32_t y_resolution,
                     uint32_t target_resolution) {
    // Zero resolutions are refused here because ComputeReducedSize divides by them.
    if (r == nullptr || mode != 1 || x_resolution == 0 || y_resolution == 0 || target_resolution == 0) return 0;
    r->mode = 1;
    r->x_resolution = x_resolution;
    r->y_resolution = y_resolution;
    r->target_resolution = target_resolution;
    return 1;
}

int ComputeReducedSize(const ImageReducer* r, uint32_t source_width, uint32_t source_height,
                       uint32_t destination_width, uint32_t destination_height, uint32_t* output_width,
                       uint32_t* output_height) {
    if (r == nullptr || r->mode != 1 || source_width == 0 || source_height == 0 || destination_width == 0 ||
        destination_height == 0 || output_width == nullptr || output_height == nullptr) {
        return 0;
    }
    // A side of 100 drawn 1 wide at 600 dpi with target 300 gives 0, raised to 1; 100 / 1 exceeds
    // the limit of 14, so it becomes 100 / 14 + 1 = 8.
    auto axis = [r](uint64_t source, uint64_t destination, uint64_t resolution) {
        uint64_t out = destination * r->target_resolution / resolution;
        if (out == 0) out = 1;
        // The added 1 keeps the rounded-down ratio within the limit that ConfigureImageReducer
        // enforces.
        if (source / out > kLargestReduction) out = source / kLargestReduction + 1;
        return static_cast<uint32_t>(out < source ? out : source);
    };
    *output_width = axis(source_width, destination_width, r->x_resolution);
    *output_height = axis(source_height, destination_height, r->y_resolution);
    return 1;
}

int ConfigureImageReducer(ImageReducer* r, uint32_t input_width, uint32_t input_height, uint32_t output_width,
                          uint32_t output_height) {
    // The ratio is rounded down, so 149 to 10 passes as 14. Its second entry spans inputs 14 to
    // 29, which is 16 rows and just fills the buffer.
    if (r == nullptr || input_width == 0 || input_height == 0 || output_width == 0 || output_height == 0 ||
        output_width > input_width || output_height > input_height || input_width > kLargestSide ||
        input_height > kLargestSide || input_width / output_width > kLargestReduction ||
        input_height / output_height > kLargestReduction) {
        return 0;
    }
    if (!BuildWeightTable(input_width, output_width, &r->horizontal) ||
        !BuildWeightTable(input_height, output_height, &r->vertical)) {
        return 0;
    }
    r->input_width = input_width;
    r->input_height = input_height;
    r->output_width = output_width;
    r->output_height = output_height;
    r->buffered = 0;
    r->input_rows_seen = 0;
    r->output_rows_done = 0;
    return 1;
}

// Returns -1 for a refused row or a failed allocation, 0 when the row was only buffered, and the
// byte count when an output row is finished. Fetch that row before the next one is finished, which
// overwrites it.
int64_t ReduceRow(ImageReducer* r, const uint8_t* row, uint64_t row_bytes, uint32_t bits_per_pixel) {
    if (r == nullptr || row == nullptr || r->vertical.empty() || (bits_per_pixel != 8 && bits_per_pixel != 24)) {
        return -1;
    }
    const uint32_t p = bits_per_pixel / 8;
    const uint64_t input_bytes = static_cast<uint64_t>(r->input_width) * p;
    // The first row fixes the pixel size, and rows of another size are refused. Nothing is
    // accepted after the last output row, which keeps the index into the vertical table in range.
    if (row_bytes < input_bytes || (r->pixel_bytes != 0 && r->pixel_bytes != p) || r->buffered >= kBufferedRows ||
        r->output_rows_done >= r->output_height) {
        return -1;
    }
    r->pixel_bytes = p;
    std::unique_ptr<uint8_t[]>& slot = r->input_rows[r->buffered];
    if (slot == nullptr) {
        slot.reset(new (std::nothrow) uint8_t[3ull * r->input_width]);
        if (slot == nullptr) return -1;
    }
    std::memcpy(slot.get(), row, input_bytes);
    ++r->input_rows_seen;
    ++r->buffered;
    const WeightEntry& down = r->vertical[r->output_rows_done];
    // Tests whether the entry's last row, counted from 0, has just arrived. For 3 rows to 2 the
    // last rows are 1 and 2: row 0 returns here, rows 1 and 2 each finish an output row.
    if (r->input_rows_seen - 1 != down.last) return 0;

    const uint64_t output_bytes = static_cast<uint64_t>(r->output_width) * p;
    // A row kept from the previous output row is reduced across again, because what was kept is
    // its input slot.
    for (uint32_t b = 0; b < r->buffered; ++b) {
        std::unique_ptr<uint8_t[]>& reduced = r->reduced_rows[b];
        if (reduced == nullptr) {
            reduced.reset(new (std::nothrow) uint8_t[3ull * r->output_width]);
            if (reduced == nullptr) return -1;
        }
        const uint8_t* in = r->input_rows[b].get();
        if (r->input_width > r->output_width) {
            for (uint32_t x = 0; x < r->output_width; ++x) {
                for (uint32_t c = 0; c < p; ++c) {
                    reduced[static_cast<size_t>(x) * p + c] =
                        Average(r->horizontal[x], [&](uint32_t i) { return uint32_t{in[static_cast<size_t>(i) * p + c]}; });
                }
            }
        } else {
            std::memcpy(reduced.get(), in, output_bytes);
        }
    }
    if (r->output_row == nullptr) {
        r->output_row.reset(new (std::nothrow) uint8_t[3ull * r->output_width]);
        if (r->output_row == nullptr) return -1;
    }
    if (r->input_height > r->output_height) {
        // Buffered row 0 is the entry's first row.
        for (uint64_t i = 0; i < output_bytes; ++i) {
            r->output_row[i] = Average(down, [&](uint32_t row_index) {
                return uint32_t{r->reduced_rows[row_index - down.first][i]};
            });
        }
        // A last weight under 256 means the next entry begins with this same row and holds the
        // rest of its weight. Swapping the pointers keeps both allocations, and the next row fed
        // goes into slot 1.
        if (down.last_weight != kWhole && down.last != down.first) {
            // The last row is shared with the next output row: it becomes buffered row 0.
            std::swap(r->input_rows[0], r->input_rows[r->buffered - 1]);
            r->buffered = 1;
        } else {
            r->buffered = 0;
        }
    } else {
        std::memcpy(r->output_row.get(), r->reduced_rows[0].get(), output_bytes);
        r->buffered = 0;
    }
    ++r->output_rows_done;
    r->output_bytes = output_bytes;
    return static_cast<int64_t>(output_bytes);
}

uint64_t CopyReducedRow(const ImageReducer* r, uint8_t* destination, uint64_t length) {
    if (r == nullptr || destination == nullptr || r->output_row == nullptr) return 0;
    const uint64_t n = length < r->output_bytes ? length : r->output_bytes;
    std::memcpy(destination, r->output_row.get(), n);
    return n;
}

int PrepareImageReduction(settings::DriverDevmode* devmode, ReductionState* state, const SURFOBJ* source,
                          uint32_t source_width, uint32_t source_height, const RECTL* destination, uint8_t rop_kind,
                          uint32_t rop_code) {
    if (devmode == nullptr || state == nullptr || source == nullptr || destination == nullptr) return 0;
    const uint32_t bits = SurfaceBits(source);
    // 16 and 32 bits pass here although ReduceRow takes only 8 or 24, so such rows need converting
    // before they are fed.
    if (rop_kind != 2 || rop_code != 0xCC || (bits != 16 && bits != 24 && bits != 32)) return 0;
    // A setting that cannot be read counts as 0, which each use below turns into a refusal.
    auto item = [devmode](settings::DDMID id) {
        const uint64_t v = settings::GetEffectiveItemValue(devmode, nullptr, id);
        return v == settings::kEffectiveValueFailed ? 0u : static_cast<uint32_t>(v);
    };
    const uint32_t target = item(settings::kItemReductionResolution);
    if (item(settings::kItemImageReduction) == 0 || target == 0) return 0;
    // From here on the state holds the reducer, and a return of 0 does not free it: the caller
    // destroys it either way.
    state->reducer = CreateImageReducer();
    if (state->reducer == nullptr ||
        InitImageReducer(state->reducer, 1, item(settings::kItemPrintQuality) & 0xFFFF,
                         item(settings::kItemYResolution) & 0xFFFF, target) == 0) {
        return 0;
    }
    // The destination's sides whole and absolute: a mirrored or very large rectangle still
    // gives its true size.
    const uint64_t width = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(destination->right) - destination->left));
    const uint64_t height = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(destination->bottom) - destination->top));
    uint32_t out_width = 0, out_height = 0;
    if (width > 0xFFFFFFFFull || height > 0xFFFFFFFFull ||
        ComputeReducedSize(state->reducer, source_width, source_height, static_cast<uint32_t>(width),
                           static_cast<uint32_t>(height), &out_width, &out_height) == 0) {
        return 0;
    }
    state->output_width = out_width;
    state->output_height = out_height;
    // One smaller side is enough; ReduceRow copies along an axis whose size is unchanged.
    return out_width < source_width || out_height < source_height ? 1 : 0;
}

}  // namespace kelv::graphics
