// Capability bits of a printer model: word 0 from section 26 of the model file,
// words 1 and 2 from section 39 in files of format version 5632 and later.
#pragma once

#include <cstdint>

#include "settings/model/model_reader.h"

namespace kelv::settings {

struct ModelCapabilities {
    uint32_t words[3] = {0, 0, 0};
};

// 0xFFFF0000 + n names bit n of the 96 bits; any other value is a mask on word 0.
using CapabilityId = int32_t;
inline constexpr uint32_t kCapabilityBitBase = 0xFFFF0000u;
inline constexpr int kCapabilityBitCount = 96;
constexpr CapabilityId CapabilityBit(int n) {
    return static_cast<CapabilityId>(kCapabilityBitBase + static_cast<uint32_t>(n));
}

[[nodiscard]] BOOL GetCapabilityWords(ModelReader* reader, ModelCapabilities* out);
[[nodiscard]] BOOL TestCapabilityBit(const ModelCapabilities* caps, CapabilityId id);
[[nodiscard]] BOOL HasModelCapability(ModelReader* reader, CapabilityId id);

}  // namespace kelv::settings
