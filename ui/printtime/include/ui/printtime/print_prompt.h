// The print-time prompt's parts: the outside authentication component (COM), its
// reply, and dialog 3550.
#pragma once

#include <cstddef>

#include "ui/printtime/document_events.h"
#include "win/ole.h"

namespace kelv::ui::printtime {

inline constexpr size_t kPromptReplyBytes = 1024;

// The interface of the authentication component, as far as kelvui calls it: slot 5
// describes one field, slot 6 asks the user and writes the reply.
struct IPromptComponent : IUnknown {
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT DescribeField(const char* name, const char* description) = 0;
    virtual HRESULT Ask(HWND owner, const char* names, char* reply, ULONG reply_size) = 0;

  protected:
    ~IPromptComponent() = default;
};

// The reply: zero-terminated "name=value" strings within `size` bytes; the first three
// values go to items 5174, 5176 and 5175 (that one scrambled when `scramble`). A value
// longer than its item is refused, not cut. 1 only when all three were stored.
int ParsePromptReply(const char* reply, size_t size, DriverDevmode* settings, PrinterData* printer_data,
                     BOOL scramble);
int PromptThroughComponent(HWND owner, DriverDevmode* settings, PrinterData* printer_data,
                           settings::ModelReader* reader);
// The comma-separated low-high list of the character ranges of resource texts.
int BuildPromptRangeList(char* out, size_t capacity, const UINT* ids, BOOL double_byte);
// 1 OK, 2 cancelled, -1 failure.
int ShowPromptDialog(HANDLE printer, DriverDevmode* settings, PrinterData* printer_data, ModelContext* model,
                     BOOL fax_restricted, BOOL mode0, BOOL from_document_start);

}  // namespace kelv::ui::printtime
