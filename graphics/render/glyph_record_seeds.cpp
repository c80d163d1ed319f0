// Writes tiny TrueType fonts into a folder as seeds of the glyph record fuzzer, each
// behind the fuzzer's two leading bytes (em size, coordinate and page-hook switches).
#include <fstream>
#include <string>
#include <vector>

#include "testing/ttf_writer.h"

using kelv::testing::TtfGlyph;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::vector<std::vector<TtfGlyph>> fonts = {
        {{u'A', 200, {{{0, 0, true}, {100, 0, true}, {100, 100, false}, {0, 100, true}}}}},
        {{u'o', 600, {{{300, 0, true}, {600, 0, false}, {600, 300, true}, {600, 600, false}, {300, 600, true},
                       {0, 600, false}, {0, 300, true}, {0, 0, false}},
                      {{300, 100, true}, {100, 300, false}, {300, 500, true}, {500, 300, false}}}},
         {u'l', 300, {{{50, 0, true}, {250, 0, true}, {250, 700, true}, {50, 700, true}}}}},
    };
    int n = 0;
    for (const auto& glyphs : fonts) {
        std::vector<uint8_t> bytes = {static_cast<uint8_t>(20 + 30 * n), static_cast<uint8_t>(n)};
        const std::vector<uint8_t> font = kelv::testing::WriteTinyTrueType(n == 0 ? 256 : 1000, glyphs);
        bytes.insert(bytes.end(), font.begin(), font.end());
        std::ofstream(std::string(argv[1]) + "/tiny-" + std::to_string(n++) + ".ttf", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}
