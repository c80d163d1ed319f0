// libFuzzer target over the send list unpack: any bytes as a block. What enters the
// list packs back to a block whose recipients the rules accept.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/fax/send_list.h"

using namespace kelv::ui;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    FaxSendListRecord* list = CreateFaxSendList();
    if (list == nullptr) std::abort();
    // An even first byte: exactly the bytes given. An odd one: the rest follows a header
    // with the tag and a count that the second byte may make lie, so the fuzzer reaches
    // the recipients.
    std::vector<BYTE> copy(data, data + size);
    if (size >= 2 && (data[0] & 1) != 0) {
        copy.assign(FaxBlockBytes(0), 0);
        std::memcpy(copy.data(), u"TSND001", 16);
        copy.insert(copy.end(), data + 2, data + size);
        const uint16_t n = static_cast<uint16_t>((size - 2) / 742 + (data[1] == 0xFF ? 1 : 0));
        std::memcpy(copy.data() + 16, &n, 2);
    }
    if (UnpackFaxSendList(copy.data(), static_cast<DWORD>(copy.size()), list)) {
        const int32_t n = GetPtrListCount(list->Recipients);
        if (n < 0 || list->CoverLine[kCoverLineUnits - 1] != 0 || list->CoverNotes[kCoverNotesUnits - 1] != 0)
            std::abort();
        for (int32_t i = 0; i < n; ++i)
            if (!IsAcceptableRecipient(*static_cast<const FaxRecipient*>(PtrListAt(list->Recipients, i))))
                std::abort();
        std::vector<BYTE> block(FaxBlockBytes(static_cast<uint32_t>(n)), 0);
        if (!PackFaxSendList(n, list, block.data())) std::abort();
    }
    (void)FreeFaxSendList(list);
    return 0;
}
