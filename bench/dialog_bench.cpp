// A 40-control dialog made from a template in memory, driven by a script that presses
// OK, and destroyed: the whole life of a page as the windowing runs it (aim: < 5 ms).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "win/user.h"

namespace {

std::vector<uint32_t> FortyControls() {
    std::vector<uint8_t> b;
    auto word = [&](uint16_t w) {
        b.push_back(static_cast<uint8_t>(w));
        b.push_back(static_cast<uint8_t>(w >> 8));
    };
    auto dword = [&](uint32_t d) {
        word(static_cast<uint16_t>(d));
        word(static_cast<uint16_t>(d >> 16));
    };
    auto text = [&](const std::u16string& t) {
        for (char16_t c : t) word(c);
        word(0);
    };
    word(1);
    word(0xFFFF);
    dword(0);
    dword(0);
    dword(WS_POPUP | WS_CAPTION | DS_SETFONT);
    word(40);
    word(0), word(0), word(300), word(260);
    word(0), word(0);
    text(u"Paper");
    word(8), word(400), b.push_back(0), b.push_back(1);
    text(u"MS Shell Dlg");
    const uint16_t kinds[] = {0x82, 0x80, 0x81, 0x85, 0x83};
    const DWORD styles[] = {SS_LEFT, BS_AUTOCHECKBOX | WS_TABSTOP, WS_TABSTOP | ES_AUTOHSCROLL,
                            CBS_DROPDOWNLIST | WS_TABSTOP, LBS_NOTIFY | WS_TABSTOP};
    for (int i = 0; i < 40; ++i) {
        while (b.size() % 4) b.push_back(0);
        const bool ok = i == 39;
        dword(0), dword(0);
        dword((ok ? BS_DEFPUSHBUTTON | WS_TABSTOP : styles[i % 5]) | WS_CHILD | WS_VISIBLE);
        word(static_cast<uint16_t>(4 + (i % 4) * 70)), word(static_cast<uint16_t>(4 + (i / 4) * 24));
        word(64), word(ok ? 14 : 12);
        dword(ok ? IDOK : static_cast<DWORD>(100 + i));
        word(0xFFFF), word(ok ? 0x80 : kinds[i % 5]);
        text(ok ? u"OK" : u"Item");
        word(0);
    }
    std::vector<uint32_t> aligned((b.size() + 3) / 4);
    std::memcpy(aligned.data(), b.data(), b.size());
    return aligned;
}

void BM_CreateScriptOkDestroy(benchmark::State& state) {
    const std::vector<uint32_t> t = FortyControls();
    for (auto _ : state) {
        std::string error;
        kelv::testhooks::LoadWindowScript("dialog any\n click 1\n", &error);
        const INT_PTR r = DialogBoxIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(t.data()), nullptr,
                                                  [](HWND d, UINT m, WPARAM w, LPARAM) -> INT_PTR {
                                                      if (m == WM_COMMAND && LOWORD(w) == IDOK) EndDialog(d, IDOK);
                                                      return m == WM_INITDIALOG;
                                                  },
                                                  0);
        benchmark::DoNotOptimize(r);
        kelv::testhooks::ClearWindowScripts();
    }
}
BENCHMARK(BM_CreateScriptOkDestroy)->Unit(benchmark::kMillisecond);

}  // namespace
