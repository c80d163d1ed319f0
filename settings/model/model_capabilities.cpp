// Capability words of the model file and the test of a capability id against them.
#include "settings/model/model_capabilities.h"

namespace kelv::settings {
namespace {
constexpr int kCapabilityWord0Section = 26;
constexpr int kCapabilityWords12Section = 39;
}  // namespace

BOOL GetCapabilityWords(ModelReader* reader, ModelCapabilities* out) {
    if (reader == nullptr || out == nullptr) return FALSE;
    *out = ModelCapabilities();
    out->words[0] = GetModelSectionValue(reader, kCapabilityWord0Section, 4, 0);
    // Older formats leave words 1 and 2 zero, so their capabilities test as absent. The count is
    // checked for each word because a section may hold only the first.
    if (reader->format_version > kFormatCapabilityWords) {
        const uint16_t count = GetModelSectionCount(reader, kCapabilityWords12Section);
        if (count >= 1) out->words[1] = GetModelSectionValue(reader, kCapabilityWords12Section, 4, 0);
        if (count >= 2) out->words[2] = GetModelSectionValue(reader, kCapabilityWords12Section, 4, 1);
    }
    return TRUE;
}

// An id is either a bit number counted from kCapabilityBitBase or, outside that range, a mask on
// word 0. Offset 37 is word 1, bit 5. A mask with several bits passes when any one of them is set.
BOOL TestCapabilityBit(const ModelCapabilities* caps, CapabilityId id) {
    if (caps == nullptr) return FALSE;
    const uint32_t u = static_cast<uint32_t>(id);
    if (u >= kCapabilityBitBase && u < kCapabilityBitBase + kCapabilityBitCount) {
        const uint32_t bit = u - kCapabilityBitBase;
        return (caps->words[bit / 32] >> (bit % 32) & 1u) != 0 ? TRUE : FALSE;
    }
    return (caps->words[0] & u) != 0 ? TRUE : FALSE;
}

BOOL HasModelCapability(ModelReader* reader, CapabilityId id) {
    ModelCapabilities caps;
    // A null reader ends here and reads as a missing capability.
    if (!GetCapabilityWords(reader, &caps)) return FALSE;
    return TestCapabilityBit(&caps, id);
}

}  // namespace kelv::settings
