// Test support of the DEVMODE topic: the sample printer with its model context, the
// printer's default settings, and caller DEVMODEs in buffers of exactly their declared
// size, so AddressSanitizer reports any read past them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/testhooks.h"
#include "settings/devmode/devmode_input.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context_test_support.h"
#include "settings/model/model_locale.h"
#include "settings/services/settings_utilities.h"

namespace kelv::settings::testing {

// A caller's DEVMODE in a heap block of exactly `bytes` bytes.
class ExactDevmode {
  public:
    explicit ExactDevmode(size_t bytes) : bytes_(bytes), data_(new BYTE[bytes]()) {}
    // The first `bytes` bytes of `source`, with dmSize and dmDriverExtra as given.
    ExactDevmode(const void* source, size_t bytes, WORD size, WORD extra) : ExactDevmode(bytes) {
        std::memcpy(data_.get(), source, bytes);
        std::memcpy(data_.get() + offsetof(DEVMODEW, dmSize), &size, 2);
        std::memcpy(data_.get() + offsetof(DEVMODEW, dmDriverExtra), &extra, 2);
    }
    DEVMODEW* dm() { return reinterpret_cast<DEVMODEW*>(data_.get()); }
    DriverDevmode* driver() { return reinterpret_cast<DriverDevmode*>(data_.get()); }
    BYTE* bytes() { return data_.get(); }
    size_t size() const { return bytes_; }
    template <typename T>
    void Put(size_t offset, T value) {
        ASSERT_LE(offset + sizeof value, bytes_);
        std::memcpy(data_.get() + offset, &value, sizeof value);
    }

  private:
    size_t bytes_;
    std::unique_ptr<BYTE[]> data_;
};

class DevmodeTest : public PrinterModelTest {
  protected:
    void SetUp() override {
        PrinterModelTest::SetUp();
        kelv::testhooks::SetLocaleValue(LOCALE_ICOUNTRY, u"49");
        ResetLocalePaperCache();
        printer_ = AddPrinter("Sample", "");
        ASSERT_NE(printer_, nullptr);
        context_ = ContextPtr(OpenModelContext(printer_));
        ASSERT_NE(context_, nullptr);
        defaults_ = std::make_unique<DriverDevmode>();
        record_ = std::make_unique<PrinterData>();
        ASSERT_TRUE(FillDefaultSettings(context_.get(), defaults_.get(), record_.get(), u"Sample"));
    }
    void TearDown() override {
        context_.reset();
        PrinterModelTest::TearDown();
    }
    // A copy of the defaults to merge into or to hand over.
    std::unique_ptr<DriverDevmode> Defaults() const { return std::make_unique<DriverDevmode>(*defaults_); }

    static LONG Get(DriverDevmode* devmode, DDMID id, PrinterData* record = nullptr) {
        LONG value = 0;
        EXPECT_TRUE(ReadItemNumber(id, devmode, record, &value)) << "item " << id;
        return value;
    }
    static void Set(DriverDevmode* devmode, DDMID id, LONG value, PrinterData* record = nullptr) {
        EXPECT_TRUE(WriteItemNumber(id, devmode, record, value)) << "item " << id;
    }

    HANDLE printer_ = nullptr;
    ContextPtr context_;
    std::unique_ptr<DriverDevmode> defaults_;
    std::unique_ptr<PrinterData> record_;
};

}  // namespace kelv::settings::testing
