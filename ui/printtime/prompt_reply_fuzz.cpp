// libFuzzer target over the authentication component's reply: any bytes as the reply
// buffer (its size the input's); the parse reads only inside it and stores whole values
// or none.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "settings/items/driver_devmode.h"
#include "ui/printtime/print_prompt.h"

using namespace kelv::ui::printtime;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kPromptReplyBytes) return 0;
    // A copy of exactly the input's size, so any read past it is caught.
    std::vector<char> reply(data, data + size);
    auto settings = std::make_unique<DriverDevmode>();
    auto printer_data = std::make_unique<PrinterData>();
    std::memset(settings.get(), 0, sizeof *settings);
    std::memset(printer_data.get(), 0, sizeof *printer_data);
    (void)ParsePromptReply(reply.data(), reply.size(), settings.get(), printer_data.get(), FALSE);
    return 0;
}
