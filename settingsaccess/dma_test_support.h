// A caller of the settings-access API as an application is: its own DEVMODE, printer
// record, fax block and element arrays in a handle, and a system root of its own (the
// tests build for 32 and 64 bits, without the 64-bit test fixtures).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settingsaccess/dma_api.h"

namespace kelv::settingsaccess::test {

// Element storage behind one of the handle's arrays.
struct ElementStore {
    std::vector<BYTE> flags;
    std::vector<BYTE> elements;
    void Attach(DMAElementArray* array, DWORD count, DWORD stride) {
        flags.assign(count, 0);
        elements.assign(static_cast<size_t>(count) * stride + 64, 0xEE);  // a canary tail
        for (size_t i = 0; i < static_cast<size_t>(count) * stride; ++i) elements[i] = 0;
        array->count = count;
        array->stride = stride;
        array->flags = count ? flags.data() : nullptr;
        array->elements = count ? elements.data() : nullptr;
    }
    BYTE* At(DWORD index, DWORD stride) { return elements.data() + static_cast<size_t>(index) * stride; }
    bool CanaryIntact(size_t from) const {
        for (size_t i = from; i < elements.size(); ++i)
            if (elements[i] != 0xEE) return false;
        return true;
    }
};

class DmaTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = getenv("KELV_ROOT")) saved_root_ = old;
        char pattern[] = "/tmp/kelv-dma.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        setenv("KELV_ROOT", root_.c_str(), 1);
        devmode_ = std::make_unique<settings::DriverDevmode>();
        printer_data_ = std::make_unique<settings::PrinterData>();
        std::memset(devmode_.get(), 0, sizeof *devmode_);
        std::memset(printer_data_.get(), 0, sizeof *printer_data_);
        fax_block_.assign(1442 + 4 * 742, 0);
        handle_ = std::make_unique<DMAHandle>();
        std::memset(handle_.get(), 0, sizeof *handle_);
        std::strcpy(handle_->model_name, "KVC5500");
        handle_->devmode = devmode_.get();
        handle_->printer_data = printer_data_.get();
        handle_->fax_block = fax_block_.data();
        recipients_.Attach(&handle_->recipients, 4, kRecipientBytes);
    }
    void TearDown() override {
        if (saved_root_)
            setenv("KELV_ROOT", saved_root_->c_str(), 1);
        else
            unsetenv("KELV_ROOT");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    // The host path of a file in the user's temp folder.
    // The user's temp folder as the API sees it ("C:\\Users\\...\\Temp\\") and on the host.
    static std::string TempFolder() {
        WCHAR buffer[MAX_PATH + 1] = {};
        const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
        std::string folder;
        for (DWORD i = 0; i < n; ++i) folder.push_back(static_cast<char>(buffer[i]));
        return folder;
    }
    std::string TempHostFolder() const {
        std::string folder = TempFolder();
        if (folder.size() < 3) return root_ + "/c/";
        std::string host = root_ + "/c/" + folder.substr(3);
        for (char& c : host)
            if (c == '\\') c = '/';
        return host;
    }
    std::string TempHostPath(const std::string& name) const { return TempHostFolder() + name; }

    DMAHandle* h() { return handle_.get(); }
    uint8_t* dm() { return reinterpret_cast<uint8_t*>(devmode_.get()); }
    uint8_t* pd() { return reinterpret_cast<uint8_t*>(printer_data_.get()); }

    std::string root_;
    std::optional<std::string> saved_root_;
    std::unique_ptr<settings::DriverDevmode> devmode_;
    std::unique_ptr<settings::PrinterData> printer_data_;
    std::vector<BYTE> fax_block_;
    std::unique_ptr<DMAHandle> handle_;
    ElementStore recipients_;
};

}  // namespace kelv::settingsaccess::test
