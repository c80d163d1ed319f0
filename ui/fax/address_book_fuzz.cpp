// libFuzzer target over the address book's take-back: the first four bytes are the
// count the library answers, the rest its entries (as many whole ones as there are).
// An answer is taken whole or not at all: on success the list holds exactly the count
// of recipients, every one acceptable to the rules; on failure the list is unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/fax/address_book.h"

using namespace kelv::ui;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 200 * sizeof(AddressBookEntry) + 4) return 0;
    uint32_t count = 0;
    std::memcpy(&count, data, 4);
    const size_t room = (size - 4) / sizeof(AddressBookEntry);
    std::vector<AddressBookEntry> entries(room);
    if (room > 0) std::memcpy(entries.data(), data + 4, room * sizeof(AddressBookEntry));
    FaxSendListRecord* list = CreateFaxSendList();
    if (list == nullptr) std::abort();
    FaxRecipient kept{};
    kept.Number[0] = u'1';
    if (!ReplaceFaxRecipients(list, &kept, 1)) std::abort();
    if (TakeBackAddressBook(entries.data(), count, static_cast<uint32_t>(room), list)) {
        if (count > room || GetPtrListCount(list->Recipients) != static_cast<int32_t>(count)) std::abort();
        for (uint32_t i = 0; i < count; ++i) {
            const auto* r = static_cast<const FaxRecipient*>(PtrListAt(list->Recipients, static_cast<int32_t>(i)));
            if (r == nullptr || !IsAcceptableRecipient(*r)) std::abort();
            AddressBookEntry back{};
            if (!RecipientToEntry(*r, &back)) std::abort();
        }
    } else {
        const auto* r = static_cast<const FaxRecipient*>(PtrListAt(list->Recipients, 0));
        if (GetPtrListCount(list->Recipients) != 1 || r == nullptr || std::memcmp(r, &kept, sizeof kept) != 0)
            std::abort();
    }
    (void)FreeFaxSendList(list);
    return 0;
}
