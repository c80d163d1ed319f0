// What the job-ticket writers share inside this topic: the working state of one
// header, its bounded output, and the item reads with the writers' error codes.
#pragma once

#include <cstdint>
#include <string>

#include "settings/items/item_types.h"
#include "settings/jobticket/job_header.h"
#include "settings/model/model_capabilities.h"
#include "settings/services/text_conversion.h"

namespace kelv::settings::jobticket {

// A NUL-terminated text in a caller's buffer that never grows past its capacity.
class BoundedOutput {
  public:
    BoundedOutput(char* base, size_t capacity) : base_(base), capacity_(capacity) {
        if (base_ != nullptr && capacity_ > 0) base_[0] = 0;
    }
    // kJtCopyFailed when the bytes and the NUL do not fit.
    [[nodiscard]] int Append(const char* bytes, size_t n);
    [[nodiscard]] int Append(const std::string& s) { return Append(s.data(), s.size()); }
    size_t used() const { return used_; }
    char* base() const { return base_; }

  private:
    char* base_;
    size_t capacity_;
    size_t used_ = 0;
};

// The working state of one WriteJobHeader call.
struct HeaderState {
    ModelReader* main = nullptr;
    ModelReader* linked = nullptr;
    JobHeaderContext* context = nullptr;
    ModelCapabilities caps;
    bool pjl = false;
    HMODULE controlLibrary = nullptr;  // loaded at first use, freed when the call ends
};

// An item read: its type, size and slot (strings: a pointer to the UTF-16 text).
struct ItemRead {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    // Strings are copied out of the settings buffer: some text fields lie at odd offsets.
    std::u16string text;
    const WCHAR* Text() const;
    int64_t Number() const;  // by the type's signedness
};
// 0, kJtUnknownItem or kJtItemUnusable.
[[nodiscard]] int ReadItem(const HeaderState& s, DDMID item, ItemRead* out);
// The item's number, or `fallback` when it cannot be read.
int64_t ItemNumber(const HeaderState& s, DDMID item, int64_t fallback = -1);
bool HasCap(const HeaderState& s, uint32_t word0_mask);
bool HasCapBit(const HeaderState& s, int bit);

// A value bound for a PJL line or a fax attribute: false (and a trace line naming
// `what`) when it holds a double quote, CR, LF, ESC or another control character, or
// for fax fields also '{', '}' or a single quote.
[[nodiscard]] bool IsSafeJobValue(const std::string& value, const WCHAR* what, bool fax_field = false);

// The job-control lines at the marker command (library bindings).
[[nodiscard]] int WriteNupLine(HeaderState& s, BoundedOutput& out);
[[nodiscard]] int WriteHostAddressLine(HeaderState& s, BoundedOutput& out);
[[nodiscard]] int WriteJobOwnerLine(HeaderState& s, BoundedOutput& out);
[[nodiscard]] int WriteHostNameLine(HeaderState& s, BoundedOutput& out);
void FreeControlLibrary(HeaderState& s);
// The printing-instruction block: with `out` null only its size.
[[nodiscard]] int WritePrintingInstructionBlock(HANDLE printer, DriverDevmode* devmode,
                                                PrinterData* printer_data, ModelReader* main,
                                                const void* spinfo, DWORD spinfo_size, BoundedOutput* out);
// The fax attribute lines of the context's recipient range.
[[nodiscard]] int WriteFaxRecipientLines(HeaderState& s, BoundedOutput& out);

}  // namespace kelv::settings::jobticket
