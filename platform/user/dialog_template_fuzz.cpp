// Fuzz target: the dialog-template reader takes any bytes without reading past them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "user/dialog_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelv::platform::user::DialogTemplate t;
    std::string error;
    if (kelv::platform::user::ReadDialogTemplate(data, size, &t, &error)) {
        size_t total = t.title.size() + t.face.size();
        for (const auto& item : t.items) total += item.title.text.size() + item.creation_data.size();
        (void)total;
    }
    return 0;
}
