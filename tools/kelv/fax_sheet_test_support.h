// The fax send sheet's script tests: a root with the fax test model's printer, scripts
// written into it, and the readers of what a run printed and of the per-user store.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "testing/root_fixture.h"
#include "testing/template_root.h"
#include "win/windows.h"

namespace kelv::testing::fax_sheet {

class FaxSheetCommand : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        const auto add = kelv::testing::AddPrinterFromTemplate(root(), "Fax", "KVFAX.DDD");
        ASSERT_EQ(add.status, 0) << add.out;
    }
    std::string WriteScript(const std::string& text, const std::string& name = "script.txt") {
        const std::string path = root() + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // `kelv ui Fax fax` driven by `script`, with further arguments before it.
    KelvRun Sheet(const std::string& script, const std::string& extra = "") {
        return RunKelv("ui Fax fax" + extra + " --script '" + WriteScript(script) + "'");
    }
};

inline constexpr char kAdaLine[] =
    "recipient 1: kind 0 number \"0312345678\" name \"Ada\" company \"\" prefix 0 mode 0 box 0 mailbox 0 password \"\" "
    "relay 0 print 0 relays \"\" fcode \"\" fcode-password \"\"\n";

inline void ExpectAll(const std::string& out, const std::vector<std::string>& present) {
    for (const std::string& text : present) EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    EXPECT_EQ(out.find("kelv ui: script"), std::string::npos) << out;
}

// The model's per-user registry base of the fax test model.
inline constexpr char16_t kUserBase[] = u"Software\\Kelv\\KV-F100\\User";

inline void SetValue(const std::u16string& path, const char16_t* name, DWORD type, const void* data, DWORD bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    RegCloseKey(key);
}

inline std::u16string ReadText(const std::u16string& path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return u"(none)";
    char16_t text[64] = {};
    DWORD type = 0, bytes = sizeof text - 2;
    const LONG got = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(key);
    if (got != ERROR_SUCCESS) return u"(none)";
    if (type == REG_DWORD) return u"dword " + std::u16string(1, static_cast<char16_t>(u'0' + text[0]));
    return text;
}



// A stored sender in both stored forms: its name, its sixth field and whether it is
// confirmed.
inline void StoreSender(int number, const std::u16string& name, const std::u16string& field6, bool confirmed) {
    std::vector<char16_t> record(484, 0);
    name.copy(record.data(), 40);
    field6.copy(record.data() + 353, 128);  // the sixth field starts at byte 706
    record[482] = confirmed ? 1 : 0;
    const std::u16string value = u"MRQ_FAX_SENDER" + kelv::testing::U16(std::to_string(number));
    SetValue(u"Software\\Kelv\\KV-F100\\Telsend\\SenderInfo", value.c_str(), REG_BINARY, record.data(), 706);
    SetValue(u"Software\\Kelv\\KV-F100\\Telsend\\SenderInfo2", value.c_str(), REG_BINARY, record.data(), 968);
}

// The stored senders' names, sender 1 first (the short form, as the dialogs read it).
inline std::vector<std::string> StoredSenderNames() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kelv\\KV-F100\\Telsend\\SenderInfo", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return names;
    for (int i = 1; i <= 12; ++i) {
        const std::u16string value = u"MRQ_FAX_SENDER" + kelv::testing::U16(std::to_string(i));
        char16_t record[353] = {};
        DWORD type = 0, bytes = 706;
        if (RegQueryValueExW(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(record), &bytes) !=
            ERROR_SUCCESS)
            break;
        record[40] = 0;
        names.push_back(kelv::testing::U8(record));
    }
    RegCloseKey(key);
    return names;
}

using kelv::testing::SnapshotLine;

}  // namespace kelv::testing::fax_sheet
