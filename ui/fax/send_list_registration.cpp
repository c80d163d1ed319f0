// Hands the fax send list to the dialog framework, whose settings snapshots each carry
// one. The library's link options name the symbol below, so every program that links
// the fax records links this file and every snapshot has its list.
#include <cstring>
#include <utility>

#include "framework/page_services.h"
#include "ui/fax/send_list.h"

namespace kelv::ui {
namespace {

BOOL CreateSendList(FaxSendListRecord** list) {
    *list = CreateFaxSendList();
    return *list != nullptr ? TRUE : FALSE;
}

BOOL CopySendList(const FaxSendListRecord* source, FaxSendListRecord** copy) {
    *copy = CreateFaxSendList();
    if (*copy == nullptr) return FALSE;
    if (source != nullptr && !CopyFaxSendList(*copy, source)) {
        (void)FreeFaxSendList(*copy);
        *copy = nullptr;
        return FALSE;
    }
    return TRUE;
}

// The copy goes with the recipients the target had.
void TakeSendList(FaxSendListRecord** target, FaxSendListRecord* copy) {
    if (*target == nullptr) {
        *target = copy;
        return;
    }
    std::memcpy((*target)->CoverLine, copy->CoverLine, sizeof copy->CoverLine);
    std::memcpy((*target)->CoverNotes, copy->CoverNotes, sizeof copy->CoverNotes);
    std::swap((*target)->Recipients, copy->Recipients);
    (void)FreeFaxSendList(copy);
}

constexpr SendListOps kSendListOps{&CreateSendList, &CopySendList, &TakeSendList, &FreeFaxSendList};

}  // namespace
}  // namespace kelv::ui

extern "C" const bool kelv_send_list_registered = (kelv::ui::SetSendListOps(&kelv::ui::kSendListOps), true);
