// Test support for the constraint engine and its neighbours: a small model compiled
// into the test's root, a model context over its readers, a settings pair in global
// memory, and helpers that store and check items by number.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "settings/model/model_test_support.h"
#include "settings/constraints/constraint_engine.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context.h"

namespace kelv::settings::testing {

// The head of every small model of these tests; the value array is for rules that
// compare with a list.
inline constexpr char kSmallHeader[] = R"(
file: RULES.DDD
title: "Rules"
version: "Rules:1.0.1"
format_version: 0x2000
model_name: "Rules Printer"
sections: {5: 2, 26: 0x40000}
arrays:
  - {name: staples, element_type: 3, element_size: 2, values: [1, 2]}
)";

class ConstraintTest : public ModelFileTest {
  protected:
    void SetUp() override {
        ModelFileTest::SetUp();
        devmode_ = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
        printer_data_ = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
        ASSERT_NE(devmode_, nullptr);
        ASSERT_NE(printer_data_, nullptr);
        context_.main = &main_;
        context_.linked = &linked_;
        settings_ = {&context_, devmode_, printer_data_};
    }
    void TearDown() override {
        FreeDevmodeBuffer(devmode_);
        GlobalFree(printer_data_);
        ModelFileTest::TearDown();
    }

    bool LoadModel(const std::string& yaml) { return Load(Install(yaml)) == kModelOk; }

    // Any non-null handle: the rules under test do not reach the spooler.
    static HANDLE Printer() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5150)); }

    // The item's exchange type as the engine reports it.
    WORD TypeOf(DDMID item) {
        WORD type = 0;
        uint64_t slot = 0;
        EXPECT_EQ(ReadItemSlot(&settings_, item, &type, &slot), kItemDone) << item;
        return type;
    }

    bool Store(DDMID item, int64_t value) {
        const WORD type = TypeOf(item);
        const int width = type == kTypeInt16 || type == kTypeUInt16 ? 2 : type == kTypeByte ? 1 : 4;
        return SetItemValueDirect(devmode_, printer_data_, item, type, width, static_cast<uint64_t>(value)) ==
               kItemDone;
    }
    bool StoreText(DDMID item, const std::u16string& text) {
        return SetItemValueDirect(devmode_, printer_data_, item, kTypeString,
                                  static_cast<LONG>((text.size() + 1) * 2), text.c_str()) == kItemDone;
    }
    int64_t Stored(DDMID item) {
        WORD type = 0;
        uint64_t slot = 0;
        EXPECT_EQ(ReadItemSlot(&settings_, item, &type, &slot), kItemDone) << item;
        switch (type) {
            case kTypeInt16:
                return static_cast<int16_t>(slot);
            case kTypeUInt16:
                return static_cast<uint16_t>(slot);
            case kTypeByte:
                return static_cast<uint8_t>(slot);
            default:
                return static_cast<int32_t>(slot);
        }
    }

    // Checks the item with a proposed value in its own type; `involved` receives the
    // list without its terminator (empty when the engine answered null).
    ConstraintStatus Check(DDMID item, int64_t value, WORD mode, ConstraintResult* result,
                           std::vector<WORD>* involved) {
        const uint64_t slot = static_cast<uint64_t>(value);
        WORD* list = nullptr;
        const ConstraintStatus s =
            CheckConstraints(mode, Printer(), &context_, devmode_, printer_data_, nullptr, item, TypeOf(item),
                             &slot, result, involved != nullptr ? &list : nullptr, 0);
        if (involved != nullptr) {
            involved->clear();
            for (WORD* p = list; p != nullptr && *p != 0; ++p) involved->push_back(*p);
            if (list != nullptr) GlobalFree(list);
        }
        return s;
    }

    template <size_t N>
    static std::set<WORD> Ids(const IdList<N>& list) {
        std::set<WORD> ids;
        for (WORD i = 0; i < list.count; ++i) ids.insert(list[i]);
        return ids;
    }

    ModelContext context_;
    DriverDevmode* devmode_ = nullptr;
    PrinterData* printer_data_ = nullptr;
    SettingsRef settings_;
};

}  // namespace kelv::settings::testing
