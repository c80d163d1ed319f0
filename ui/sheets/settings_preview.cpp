// Settings preview: the 31 constant tables of layers and the selection of layers by the
// settings. Every index is checked against its table and the layer array against its
// bound, so a value no table foresaw leaves the preview empty instead of reading past it.
#include "ui/settings_preview.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <span>
#include <type_traits>

#include "framework/page_records.h"
#include "framework/picture_control.h"
#include "framework/sheet_state.h"
#include "framework/ui_utilities.h"
#include "settings/constraints/constraint_engine.h"
#include "settings/items/item_access.h"
#include "settings/model/device_class.h"
#include "settings/services/module_services.h"
#include "ui/summary_tips.h"

namespace kelv::ui {
namespace {

// Entries first..last hold the ids first_id..last_id in order, all at (x, y); an id of 0
// is an entry without a layer.
struct Run {
    // Both bounds are inclusive, so a run of a single entry names the same index and the same id
    // twice, as in {0, 0, 7000, 7000, 95, 15}.
    uint16_t first;
    uint16_t last;
    // Zero here makes every entry of the run layerless, and last_id is then not looked at.
    uint32_t first_id;
    uint32_t last_id;
    // One position serves the whole run, so neighbouring entries drawn at different places need a
    // run each, even when their ids follow one another.
    uint8_t x;
    uint8_t y;
};

// Holds the finished entries of one table together with the verdict on its runs, so that the check
// can be made in a static_assert after the table is built.
template <size_t N>
struct PreviewTable {
    // Zeroed at first. An index that no run covers would therefore look like an entry without a
    // layer, and only `whole` tells the two apart.
    std::array<PreviewEntry, N> entries{};
    // Every index given exactly once, and each run's ids as many as its indexes.
    bool whole = false;
};

// Expands the runs into N entries during compilation and stamps the same source on each. For
// kTable1 the run {0, 1, 7002, 7003, 104, 24} gives entry 0 the id 7002 and entry 1 the id 7003,
// both at (104, 24). Mistakes in the runs do not stop the expansion; they are collected in
// `whole`.
template <size_t N>
constexpr PreviewTable<N> MakeTable(uint8_t source, std::initializer_list<Run> runs) {
    PreviewTable<N> table;
    // Counts how many runs touch each index, which exposes gaps and overlaps alike.
    std::array<int, N> seen{};
    bool ok = true;
    for (const Run& run : runs) {
        // Tested before any entry is written, because the loop below indexes both arrays without a
        // further check. A reversed or too long run is skipped and marks the table as not whole.
        if (run.first > run.last || run.last >= N) {
            ok = false;
            continue;
        }
        // The subtraction is unsigned, so ids given in reverse wrap to a huge number and fail the
        // comparison too. For {4, 7, 7214, 7217, 79, 39} both sides are 3. Layerless runs have no
        // ids to compare.
        if (run.first_id != 0 && run.last_id - run.first_id != static_cast<uint32_t>(run.last - run.first))
            ok = false;
        // The counter is wider than the 16-bit bounds, so it can step past any value of `last` and
        // end the loop.
        for (uint32_t i = run.first; i <= run.last; ++i) {
            ++seen[i];
            // The id advances with the index: in the run {16, 47, 7038, 7069, 96, 36}, index 43
            // gets 7038 + 27 = 7065.
            const uint32_t id = run.first_id == 0 ? 0 : run.first_id + (i - run.first);
            table.entries[i] = {id, run.x, run.y, source};
        }
    }
    // A count of 0 is a gap and a count of 2 an overlap; either one spoils the table, even when
    // the entries themselves look plausible.
    for (int count : seen) ok = ok && count == 1;
    table.whole = ok;
    return table;
}

// 0: sheet, by sheet orientation.
constexpr auto kTable0 = MakeTable<2>(1, {{0, 0, 7000, 7000, 95, 15}, {1, 1, 7001, 7001, 87, 27}});
// 1: pages, 1 per sheet.
constexpr auto kTable1 = MakeTable<4>(2, {{0, 1, 7002, 7003, 104, 24}, {2, 3, 7004, 7005, 96, 36}});
// 2: pages, 2 per sheet.
constexpr auto kTable2 = MakeTable<16>(2, {{0, 7, 7006, 7013, 96, 36}, {8, 15, 7014, 7021, 104, 24}});
// 3: pages, 4, 8 and 16 per sheet.
constexpr auto kTable3 = MakeTable<96>(2, {{0, 15, 7022, 7037, 104, 24},
                                           {16, 47, 7038, 7069, 96, 36},
                                           {48, 79, 7070, 7101, 104, 24},
                                           {80, 95, 7102, 7117, 96, 36}});
// 4: pages, 32 per sheet.
constexpr auto kTable4 = MakeTable<8>(2, {{0, 3, 7118, 7121, 96, 36}, {4, 7, 7122, 7125, 104, 24}});
// 5: colour pages, 1 per sheet.
constexpr auto kTable5 = MakeTable<4>(1, {{0, 0, 7126, 7126, 104, 24},
                                          {1, 1, 7127, 7127, 104, 101},
                                          {2, 2, 7128, 7128, 96, 36},
                                          {3, 3, 7129, 7129, 96, 89}});
// 6: colour pages, 2 to 32 per sheet.
constexpr auto kTable6 = MakeTable<40>(
    1, {{0, 0, 7130, 7130, 96, 36},    {1, 1, 7131, 7131, 96, 90},    {2, 2, 7132, 7132, 130, 36},
        {3, 3, 7133, 7133, 96, 36},    {4, 4, 7134, 7134, 104, 24},   {5, 5, 7135, 7135, 104, 58},
        {6, 6, 7136, 7136, 104, 24},   {7, 7, 7137, 7137, 158, 24},   {8, 8, 7138, 7138, 104, 24},
        {9, 9, 7139, 7139, 104, 60},   {10, 10, 7140, 7140, 104, 24}, {11, 11, 7141, 7141, 128, 24},
        {12, 12, 7142, 7142, 96, 36},  {13, 13, 7143, 7143, 96, 60},  {14, 14, 7144, 7144, 132, 36},
        {15, 16, 7145, 7146, 96, 36},  {17, 17, 7147, 7147, 96, 60},  {18, 18, 7148, 7148, 112, 36},
        {19, 19, 7149, 7149, 96, 36},  {20, 20, 7150, 7150, 104, 24}, {21, 21, 7151, 7151, 104, 40},
        {22, 22, 7152, 7152, 104, 24}, {23, 23, 7153, 7153, 128, 24}, {24, 24, 7154, 7154, 104, 24},
        {25, 25, 7155, 7155, 104, 40}, {26, 26, 7156, 7156, 104, 24}, {27, 27, 7157, 7157, 114, 24},
        {28, 28, 7158, 7158, 96, 36},  {29, 29, 7159, 7159, 96, 46},  {30, 30, 7160, 7160, 112, 36},
        {31, 32, 7161, 7162, 96, 36},  {33, 33, 7163, 7163, 96, 41},  {34, 34, 7164, 7164, 103, 36},
        {35, 35, 7165, 7165, 96, 36},  {36, 36, 7166, 7166, 104, 24}, {37, 37, 7167, 7167, 104, 31},
        {38, 38, 7168, 7168, 104, 24}, {39, 39, 7169, 7169, 109, 24}});
// 7: 32 per sheet, second layer.
constexpr auto kTable7 = MakeTable<32>(2, {{0, 15, 7170, 7185, 96, 36}, {16, 31, 7186, 7201, 104, 24}});
// 8: back side, 1 per sheet.
constexpr auto kTable8 = MakeTable<16>(1, {{0, 1, 7202, 7203, 140, 7},
                                           {2, 3, 7204, 7205, 107, 7},
                                           {4, 5, 7206, 7207, 79, 72},
                                           {6, 7, 7208, 7209, 79, 39},
                                           {8, 9, 7290, 7291, 87, 88},
                                           {10, 11, 7292, 7293, 87, 23},
                                           {12, 13, 7294, 7295, 160, 19},
                                           {14, 15, 7296, 7297, 95, 19}});
// 9: back side, 2 to 32 per sheet.
constexpr auto kTable9 = MakeTable<160>(
    1, {{0, 3, 7210, 7213, 79, 72},      {4, 7, 7214, 7217, 79, 39},      {8, 11, 7218, 7221, 140, 7},
        {12, 15, 7222, 7225, 107, 7},    {16, 19, 7226, 7229, 140, 7},    {20, 23, 7230, 7233, 107, 7},
        {24, 27, 7234, 7237, 79, 72},    {28, 31, 7238, 7241, 79, 39},    {32, 35, 7242, 7245, 79, 72},
        {36, 39, 7246, 7249, 79, 39},    {40, 43, 7250, 7253, 140, 7},    {44, 47, 7254, 7257, 107, 7},
        {48, 51, 7258, 7261, 140, 7},    {52, 55, 7262, 7265, 107, 7},    {56, 59, 7266, 7269, 79, 72},
        {60, 63, 7270, 7273, 79, 39},    {64, 67, 7274, 7277, 79, 72},    {68, 71, 7278, 7281, 79, 39},
        {72, 75, 7282, 7285, 140, 7},    {76, 79, 7286, 7289, 107, 7},    {80, 83, 7298, 7301, 160, 19},
        {84, 87, 7302, 7305, 95, 19},    {88, 91, 7306, 7309, 87, 88},    {92, 95, 7310, 7313, 87, 23},
        {96, 99, 7314, 7317, 87, 88},    {100, 103, 7318, 7321, 87, 23},  {104, 107, 7322, 7325, 160, 19},
        {108, 111, 7326, 7329, 95, 19},  {112, 115, 7330, 7333, 160, 19}, {116, 119, 7334, 7337, 95, 19},
        {120, 123, 7338, 7341, 87, 88},  {124, 127, 7342, 7345, 87, 23},  {128, 131, 7346, 7349, 87, 88},
        {132, 135, 7350, 7353, 87, 23},  {136, 139, 7354, 7357, 160, 19}, {140, 143, 7358, 7361, 95, 19},
        {144, 147, 7362, 7365, 160, 19}, {148, 151, 7366, 7369, 95, 19},  {152, 155, 7370, 7373, 87, 88},
        {156, 159, 7374, 7377, 87, 23}});
// 10: colour back side, 1 per sheet.
constexpr auto kTable10 = MakeTable<16>(1, {{0, 0, 7378, 7378, 145, 16},
                                            {1, 1, 7379, 7379, 145, 93},
                                            {2, 2, 7380, 7380, 110, 16},
                                            {3, 3, 7381, 7381, 110, 93},
                                            {4, 4, 7128, 7128, 88, 78},
                                            {5, 6, 0, 0, 0, 0},
                                            {7, 7, 7128, 7128, 88, 47},
                                            {8, 8, 7126, 7126, 96, 94},
                                            {9, 10, 0, 0, 0, 0},
                                            {11, 11, 7126, 7126, 96, 31},
                                            {12, 12, 7378, 7378, 165, 28},
                                            {13, 13, 7379, 7379, 165, 81},
                                            {14, 14, 7380, 7380, 98, 28},
                                            {15, 15, 7381, 7381, 98, 81}});
// 11: colour back side, 2 to 32 per sheet.
constexpr auto kTable11 = MakeTable<160>(1, {{0, 0, 7382, 7382, 88, 77},
                                             {1, 1, 0, 0, 0, 0},
                                             {2, 2, 7383, 7383, 122, 77},
                                             {3, 3, 7384, 7384, 88, 77},
                                             {4, 4, 0, 0, 0, 0},
                                             {5, 5, 7385, 7385, 88, 49},
                                             {6, 6, 7386, 7386, 122, 42},
                                             {7, 7, 7387, 7387, 88, 42},
                                             {8, 8, 7388, 7388, 145, 16},
                                             {9, 9, 7389, 7389, 145, 50},
                                             {10, 10, 7136, 7136, 145, 16},
                                             {11, 11, 0, 0, 0, 0},
                                             {12, 12, 7390, 7390, 110, 16},
                                             {13, 13, 7391, 7391, 110, 50},
                                             {14, 14, 0, 0, 0, 0},
                                             {15, 15, 7137, 7137, 117, 16},
                                             {16, 16, 7392, 7392, 145, 16},
                                             {17, 17, 7393, 7393, 145, 52},
                                             {18, 18, 7394, 7394, 145, 16},
                                             {19, 19, 0, 0, 0, 0},
                                             {20, 20, 7395, 7395, 110, 16},
                                             {21, 21, 7396, 7396, 110, 54},
                                             {22, 22, 0, 0, 0, 0},
                                             {23, 23, 7397, 7397, 118, 16},
                                             {24, 24, 7398, 7398, 88, 77},
                                             {25, 25, 0, 0, 0, 0},
                                             {26, 26, 7399, 7399, 124, 77},
                                             {27, 27, 7400, 7400, 88, 77},
                                             {28, 28, 0, 0, 0, 0},
                                             {29, 29, 7401, 7401, 88, 50},
                                             {30, 30, 7402, 7402, 124, 42},
                                             {31, 31, 7403, 7403, 88, 42},
                                             {32, 32, 7404, 7404, 88, 77},
                                             {33, 33, 0, 0, 0, 0},
                                             {34, 34, 7405, 7405, 104, 77},
                                             {35, 35, 7406, 7406, 88, 77},
                                             {36, 36, 0, 0, 0, 0},
                                             {37, 37, 7407, 7407, 88, 50},
                                             {38, 38, 7408, 7408, 104, 42},
                                             {39, 39, 7409, 7409, 88, 42},
                                             {40, 40, 7410, 7410, 145, 16},
                                             {41, 41, 7411, 7411, 145, 32},
                                             {42, 42, 7412, 7412, 145, 16},
                                             {43, 43, 0, 0, 0, 0},
                                             {44, 44, 7413, 7413, 110, 16},
                                             {45, 45, 7414, 7414, 110, 32},
                                             {46, 46, 0, 0, 0, 0},
                                             {47, 47, 7415, 7415, 118, 16},
                                             {48, 48, 7416, 7416, 145, 16},
                                             {49, 49, 7417, 7417, 145, 32},
                                             {50, 50, 7418, 7418, 145, 16},
                                             {51, 51, 0, 0, 0, 0},
                                             {52, 52, 7419, 7419, 110, 16},
                                             {53, 53, 7420, 7420, 110, 32},
                                             {54, 54, 0, 0, 0, 0},
                                             {55, 55, 7421, 7421, 118, 16},
                                             {56, 56, 7422, 7422, 88, 77},
                                             {57, 57, 0, 0, 0, 0},
                                             {58, 58, 7423, 7423, 104, 77},
                                             {59, 59, 7424, 7424, 88, 77},
                                             {60, 60, 0, 0, 0, 0},
                                             {61, 61, 7425, 7425, 88, 50},
                                             {62, 62, 7426, 7426, 104, 42},
                                             {63, 63, 7427, 7427, 88, 42},
                                             {64, 64, 7428, 7428, 88, 77},
                                             {65, 65, 0, 0, 0, 0},
                                             {66, 66, 7429, 7429, 95, 77},
                                             {67, 67, 7430, 7430, 88, 77},
                                             {68, 68, 0, 0, 0, 0},
                                             {69, 69, 7431, 7431, 88, 50},
                                             {70, 70, 7432, 7432, 95, 42},
                                             {71, 71, 7433, 7433, 88, 42},
                                             {72, 72, 7434, 7434, 145, 16},
                                             {73, 73, 7435, 7435, 145, 23},
                                             {74, 74, 7436, 7436, 145, 16},
                                             {75, 75, 0, 0, 0, 0},
                                             {76, 76, 7437, 7437, 110, 16},
                                             {77, 77, 7438, 7438, 110, 23},
                                             {78, 78, 0, 0, 0, 0},
                                             {79, 79, 7436, 7436, 88, 42},
                                             {80, 80, 7439, 7439, 165, 28},
                                             {81, 81, 7440, 7440, 165, 82},
                                             {82, 82, 0, 0, 0, 0},
                                             {83, 83, 7441, 7441, 165, 28},
                                             {84, 84, 7442, 7442, 98, 28},
                                             {85, 85, 7443, 7443, 98, 82},
                                             {86, 86, 7444, 7444, 105, 28},
                                             {87, 87, 0, 0, 0, 0},
                                             {88, 88, 7445, 7445, 96, 93},
                                             {89, 89, 0, 0, 0, 0},
                                             {90, 90, 7446, 7446, 96, 93},
                                             {91, 91, 7447, 7447, 150, 93},
                                             {92, 92, 0, 0, 0, 0},
                                             {93, 93, 7448, 7448, 96, 33},
                                             {94, 94, 7449, 7449, 96, 26},
                                             {95, 95, 7450, 7450, 150, 26},
                                             {96, 96, 7451, 7451, 96, 93},
                                             {97, 97, 0, 0, 0, 0},
                                             {98, 98, 7452, 7452, 96, 93},
                                             {99, 99, 7453, 7453, 120, 93},
                                             {100, 100, 0, 0, 0, 0},
                                             {101, 101, 7454, 7454, 96, 34},
                                             {102, 102, 7455, 7455, 96, 26},
                                             {103, 103, 7456, 7456, 120, 26},
                                             {104, 104, 7457, 7457, 165, 28},
                                             {105, 105, 7458, 7458, 165, 52},
                                             {106, 106, 0, 0, 0, 0},
                                             {107, 107, 7459, 7459, 165, 28},
                                             {108, 108, 7460, 7460, 98, 28},
                                             {109, 109, 7461, 7461, 98, 52},
                                             {110, 110, 7462, 7462, 106, 28},
                                             {111, 111, 0, 0, 0, 0},
                                             {112, 112, 7463, 7463, 165, 28},
                                             {113, 113, 7464, 7464, 165, 52},
                                             {114, 114, 0, 0, 0, 0},
                                             {115, 115, 7465, 7465, 165, 28},
                                             {116, 116, 7466, 7466, 98, 28},
                                             {117, 117, 7467, 7467, 98, 52},
                                             {118, 118, 7468, 7468, 106, 28},
                                             {119, 119, 0, 0, 0, 0},
                                             {120, 120, 7469, 7469, 96, 93},
                                             {121, 121, 0, 0, 0, 0},
                                             {122, 122, 7470, 7470, 96, 93},
                                             {123, 123, 7471, 7471, 120, 93},
                                             {124, 124, 0, 0, 0, 0},
                                             {125, 125, 7472, 7472, 96, 34},
                                             {126, 126, 7473, 7473, 96, 26},
                                             {127, 127, 7474, 7474, 120, 26},
                                             {128, 128, 7475, 7475, 96, 93},
                                             {129, 129, 0, 0, 0, 0},
                                             {130, 130, 7476, 7476, 96, 93},
                                             {131, 131, 7477, 7477, 106, 93},
                                             {132, 132, 0, 0, 0, 0},
                                             {133, 133, 7478, 7478, 96, 34},
                                             {134, 134, 7479, 7479, 96, 26},
                                             {135, 135, 7480, 7480, 106, 26},
                                             {136, 136, 7481, 7481, 165, 28},
                                             {137, 137, 7482, 7482, 165, 38},
                                             {138, 138, 0, 0, 0, 0},
                                             {139, 139, 7483, 7483, 165, 28},
                                             {140, 140, 7484, 7484, 99, 28},
                                             {141, 141, 7485, 7485, 99, 38},
                                             {142, 142, 7486, 7486, 106, 28},
                                             {143, 143, 0, 0, 0, 0},
                                             {144, 144, 7487, 7487, 165, 28},
                                             {145, 145, 7488, 7488, 165, 38},
                                             {146, 146, 7489, 7489, 172, 28},
                                             {147, 147, 7490, 7490, 165, 28},
                                             {148, 148, 7487, 7487, 99, 28},
                                             {149, 149, 7488, 7488, 99, 38},
                                             {150, 150, 7489, 7489, 106, 28},
                                             {151, 151, 7490, 7490, 99, 28},
                                             {152, 152, 7491, 7491, 96, 93},
                                             {153, 153, 7492, 7492, 96, 100},
                                             {154, 154, 7493, 7493, 96, 93},
                                             {155, 155, 7494, 7494, 106, 93},
                                             {156, 156, 7491, 7491, 96, 27},
                                             {157, 157, 7492, 7492, 96, 34},
                                             {158, 158, 7493, 7493, 96, 27},
                                             {159, 159, 7494, 7494, 106, 27}});
// 12: duplex edge marker.
constexpr auto kTable12 = MakeTable<8>(2, {{0, 0, 7495, 7495, 156, 7},
                                           {1, 1, 7496, 7496, 95, 7},
                                           {2, 2, 7497, 7497, 79, 88},
                                           {3, 3, 7498, 7498, 79, 27},
                                           {4, 4, 7499, 7499, 87, 104},
                                           {5, 5, 7500, 7500, 87, 15},
                                           {6, 6, 7501, 7501, 176, 19},
                                           {7, 7, 7502, 7502, 87, 19}});
// 13: staples.
constexpr auto kTable13 = MakeTable<26>(
    3, {{0, 0, 7503, 7503, 97, 35},     {1, 1, 7504, 7504, 89, 43},     {2, 2, 7505, 7505, 97, 17},
        {3, 3, 7505, 7505, 89, 29},     {4, 4, 7506, 7506, 111, 17},    {5, 5, 7507, 7507, 107, 29},
        {6, 6, 7508, 7508, 161, 17},    {7, 7, 7508, 7508, 177, 29},    {8, 8, 7509, 7509, 164, 35},
        {9, 9, 7510, 7510, 180, 43},    {10, 10, 7511, 7511, 161, 105}, {11, 11, 7511, 7511, 177, 93},
        {12, 12, 7512, 7512, 111, 108}, {13, 13, 7513, 7513, 107, 96},  {14, 14, 7514, 7514, 97, 105},
        {15, 15, 7514, 7514, 89, 93},   {16, 16, 7515, 7515, 110, 62},  {17, 17, 7516, 7516, 133, 42},
        {18, 18, 7517, 7517, 97, 35},   {19, 20, 0, 0, 0, 0},           {21, 21, 7518, 7518, 107, 29},
        {22, 22, 7519, 7519, 164, 35},  {23, 24, 0, 0, 0, 0},           {25, 25, 7520, 7520, 107, 96}});
// 14: punch holes.
constexpr auto kTable14 = MakeTable<24>(
    3, {{0, 0, 7521, 7521, 98, 50},     {1, 1, 7522, 7522, 90, 54},     {2, 2, 7523, 7523, 98, 25},
        {3, 3, 7524, 7524, 90, 37},     {4, 4, 7525, 7525, 98, 25},     {5, 5, 7526, 7526, 90, 37},
        {6, 6, 7527, 7527, 122, 18},    {7, 7, 7528, 7528, 122, 30},    {8, 8, 7529, 7529, 105, 18},
        {9, 9, 7530, 7530, 97, 30},     {10, 10, 7531, 7531, 105, 18},  {11, 11, 7532, 7532, 97, 30},
        {12, 12, 7521, 7521, 163, 50},  {13, 13, 7522, 7522, 179, 54},  {14, 14, 7523, 7523, 163, 25},
        {15, 15, 7524, 7524, 179, 37},  {16, 16, 7525, 7525, 163, 25},  {17, 17, 7526, 7526, 179, 37},
        {18, 18, 7527, 7527, 122, 107}, {19, 19, 7528, 7528, 122, 95},  {20, 20, 7529, 7529, 105, 107},
        {21, 21, 7530, 7530, 97, 95},   {22, 22, 7531, 7531, 105, 107}, {23, 23, 7532, 7532, 97, 95}});
// 15: booklet, setting 446.
constexpr auto kTable15 = MakeTable<4>(2, {{0, 0, 7533, 7533, 135, 42},
                                           {1, 1, 7534, 7534, 79, 42},
                                           {2, 2, 7535, 7535, 114, 64},
                                           {3, 3, 7536, 7536, 114, 3}});
// 16: booklet, settings 446 and 465/1328.
constexpr auto kTable16 = MakeTable<4>(1, {{0, 0, 7537, 7537, 133, 65},
                                           {1, 1, 7538, 7538, 132, 65},
                                           {2, 2, 7539, 7539, 138, 62},
                                           {3, 3, 7540, 7540, 137, 56}});
// 17: booklet pages.
constexpr auto kTable17 = MakeTable<4>(2, {{0, 0, 7541, 7541, 100, 13},
                                           {1, 1, 7542, 7542, 114, 13},
                                           {2, 2, 7543, 7543, 85, 29},
                                           {3, 3, 7544, 7544, 85, 38}});
// 18: booklet, setting 437.
constexpr auto kTable18 = MakeTable<8>(1, {{0, 0, 0, 0, 0, 0},
                                           {1, 1, 7549, 7549, 104, 22},
                                           {2, 2, 0, 0, 0, 0},
                                           {3, 3, 7550, 7550, 139, 22},
                                           {4, 4, 0, 0, 0, 0},
                                           {5, 5, 7551, 7551, 90, 34},
                                           {6, 6, 0, 0, 0, 0},
                                           {7, 7, 7552, 7552, 94, 64}});
// 19: booklet colour pages.
constexpr auto kTable19 = MakeTable<8>(1, {{0, 0, 7657, 7657, 104, 22},
                                           {1, 1, 7658, 7658, 104, 56},
                                           {2, 2, 7659, 7659, 139, 22},
                                           {3, 3, 7660, 7660, 139, 56},
                                           {4, 4, 7661, 7661, 104, 34},
                                           {5, 5, 7662, 7662, 93, 56},
                                           {6, 6, 7663, 7663, 94, 64},
                                           {7, 7, 7664, 7664, 105, 86}});
// 20: booklet, setting 465/1328.
constexpr auto kTable20 = MakeTable<4>(1, {{0, 0, 7537, 7537, 98, 36},
                                           {1, 1, 7538, 7538, 167, 36},
                                           {2, 2, 7539, 7539, 108, 27},
                                           {3, 3, 7540, 7540, 108, 91}});
// 21: poster.
constexpr auto kTable21 = MakeTable<32>(2, {{0, 7, 7689, 7696, 93, 14},
                                            {8, 15, 7697, 7704, 86, 28},
                                            {16, 23, 7705, 7712, 93, 14},
                                            {24, 31, 7713, 7720, 86, 28}});
// 22: poster 1 x 3 and 1 x 4.
constexpr auto kTable22 = MakeTable<4>(2, {{0, 1, 7721, 7722, 93, 14}, {2, 3, 7723, 7724, 86, 28}});
// 23: poster, setting 1285.
constexpr auto kTable23 = MakeTable<8>(2, {{0, 3, 7725, 7728, 94, 15}, {4, 7, 7729, 7732, 87, 29}});
// 24: icon: orientation.
constexpr auto kTable24 = MakeTable<8>(2, {{0, 7, 7856, 7863, 2, 0}});
// 25: icon: collate.
constexpr auto kTable25 = MakeTable<2>(2, {{0, 1, 7864, 7865, 2, 32}});
// 26: icon: setting 1313, banner.
constexpr auto kTable26 = MakeTable<18>(1, {{0, 0, 0, 0, 0, 0}, {1, 17, 7873, 7889, 2, 64}});
// 27: icon: setting 1313, settings 404-406.
constexpr auto kTable27 = MakeTable<72>(1, {{0, 0, 0, 0, 0, 0},
                                            {1, 5, 7873, 7877, 2, 64},
                                            {6, 23, 7890, 7907, 2, 64},
                                            {24, 29, 7878, 7883, 2, 64},
                                            {30, 47, 7908, 7925, 2, 64},
                                            {48, 53, 7884, 7889, 2, 64},
                                            {54, 71, 7926, 7943, 2, 64}});
// 28: icon: watermark and settings 1296-1301.
constexpr auto kTable28 = MakeTable<8>(2, {{0, 0, 0, 0, 0, 0}, {1, 7, 7866, 7872, 2, 96}});
// 29: icon: finishing.
constexpr auto kTable29 = MakeTable<2>(2, {{0, 1, 7944, 7945, 36, 0}});
// 30: icon: setting 448.
constexpr auto kTable30 = MakeTable<10>(2, {{0, 8, 7946, 7954, 36, 32}, {9, 9, 0, 0, 0, 0}});

// The tables by number, with the entry count each must have.
struct TableRef {
    // Refers to the constant table itself, so pointers taken from it stay valid for as long as the
    // module is loaded.
    std::span<const PreviewEntry> entries;
    // Carried along because the span has lost the table's type and with it the access to its
    // verdict.
    bool whole;
};
// Takes the span and the verdict from one argument, so that an entry list cannot be paired with
// the verdict of another table.
#define KELV_PREVIEW_TABLE(t)                             \
    TableRef {                                            \
        std::span<const PreviewEntry>(t.entries), t.whole \
    }
// The position in this array is the table number used by the selection steps, so a new table goes
// at the end or all later numbers in those steps must change with it.
constexpr std::array<TableRef, kPreviewTableCount> kTables = {
    KELV_PREVIEW_TABLE(kTable0),  KELV_PREVIEW_TABLE(kTable1),  KELV_PREVIEW_TABLE(kTable2),
    KELV_PREVIEW_TABLE(kTable3),  KELV_PREVIEW_TABLE(kTable4),  KELV_PREVIEW_TABLE(kTable5),
    KELV_PREVIEW_TABLE(kTable6),  KELV_PREVIEW_TABLE(kTable7),  KELV_PREVIEW_TABLE(kTable8),
    KELV_PREVIEW_TABLE(kTable9),  KELV_PREVIEW_TABLE(kTable10), KELV_PREVIEW_TABLE(kTable11),
    KELV_PREVIEW_TABLE(kTable12), KELV_PREVIEW_TABLE(kTable13), KELV_PREVIEW_TABLE(kTable14),
    KELV_PREVIEW_TABLE(kTable15), KELV_PREVIEW_TABLE(kTable16), KELV_PREVIEW_TABLE(kTable17),
    KELV_PREVIEW_TABLE(kTable18), KELV_PREVIEW_TABLE(kTable19), KELV_PREVIEW_TABLE(kTable20),
    KELV_PREVIEW_TABLE(kTable21), KELV_PREVIEW_TABLE(kTable22), KELV_PREVIEW_TABLE(kTable23),
    KELV_PREVIEW_TABLE(kTable24), KELV_PREVIEW_TABLE(kTable25), KELV_PREVIEW_TABLE(kTable26),
    KELV_PREVIEW_TABLE(kTable27), KELV_PREVIEW_TABLE(kTable28), KELV_PREVIEW_TABLE(kTable29),
    KELV_PREVIEW_TABLE(kTable30),
};
#undef KELV_PREVIEW_TABLE
// Written by hand as a second opinion on each N. A count is the product of the ranges of the
// digits that index the table: table 3 has 3 * 2 * 4 * 2 * 2 = 96 entries, table 14 has 4 * 3 * 2
// = 24. Tables of equal size, such as 8 and 10, are told apart by their place in kTables alone.
constexpr std::array<size_t, kPreviewTableCount> kTableSizes = {2,   4, 16, 96, 8,  4,  40, 32, 16, 160, 16,
                                                                160, 8, 26, 24, 4,  4,  4,  8,  8,  4,   32,
                                                                4,   8, 8,  2,  18, 72, 8,  2,  10};
// Evaluated by the static_assert below, so it costs nothing at run time.
constexpr bool TablesWhole() {
    for (size_t t = 0; t < kTables.size(); ++t)
        if (!kTables[t].whole || kTables[t].entries.size() != kTableSizes[t]) return false;
    return true;
}
// Stops the build on a faulty table, which is why the selection code needs to check only the index
// and not the contents of an entry.
static_assert(TablesWhole(), "a preview table misses an entry, repeats one or has the wrong count");

// ---- digits -------------------------------------------------------------------------------
// A digit is -1 when the setting holds a value it does not list.

int DigitO(const PreviewInputs& in) {
    // Maps the listed values 1 and 2 to 0 and 1, so that the result can be multiplied by its
    // weight in a table index.
    return in.orientation == 1 ? 0 : in.orientation == 2 ? 1 : -1;
}
// The orientation of the sheet, which differs from that of the pages for some page counts:
// orientation 1 with 2 pages per sheet has sheet orientation 2 and so gives 1 here.
int DigitS(const PreviewInputs& in) {
    return in.sheet_orientation == 1 ? 0 : in.sheet_orientation == 2 ? 1 : -1;
}
// Setting 294 is read relative to the orientation: value 1 yields 1 with orientation 2, value 2
// yields 1 with orientation 1, and the remaining listed combinations yield 0.
int DigitR(const PreviewInputs& in) {
    switch (in.setting294) {
        case 0:
            return 0;
        case 1:
            // An orientation other than 1 or 2 ends up as 0 here. The steps that use this digit
            // also list DigitO, which reports such a value as missing.
            return in.orientation == 2 ? 1 : 0;
        case 2:
            return in.orientation == 1 ? 1 : 0;
        default:
            return -1;
    }
}
// Setting 437 selects the rule. Values 0 and 3 fix the digit, while 1 and 2 make it depend on
// setting 294 or on the orientation. With 4 pages per sheet and setting 294 at 2, value 1 gives 1
// and value 2 gives 0, whatever the orientation.
int DigitQ(const PreviewInputs& in) {
    const bool multi = in.pages_per_sheet != 1;
    // Decides which of the two settings counts. With one page per sheet, or with setting 294 at 0,
    // the orientation does; with several pages and setting 294 at another value, setting 294 does.
    // At most one half of the conditions below can therefore hold.
    const bool plain = in.pages_per_sheet == 1 || in.setting294 == 0;
    switch (in.setting437) {
        case 0:
            return 0;
        case 3:
            return 1;
        case 1:
            return ((multi && in.setting294 == 2) || (plain && in.orientation == 2)) ? 1 : 0;
        case 2:
            // The mirror of the case above, with the values 1 and 2 of setting 294 and of the
            // orientation exchanged.
            return ((multi && in.setting294 == 1) || (plain && in.orientation == 1)) ? 1 : 0;
        default:
            return -1;
    }
}
// The listed values of setting 264 depend on the page count: 1 and 2 for two pages, 3 to 6 for any
// larger count. A value belonging to the other range counts as missing, so 3 with two pages per
// sheet gives -1.
int DigitG(const PreviewInputs& in) {
    // No index for one page per sheet contains this digit, so setting 264 is not examined here.
    if (in.pages_per_sheet == 1) return 0;
    if (in.pages_per_sheet == 2) return in.setting264 == 1 ? 0 : in.setting264 == 2 ? 1 : -1;
    // Shifts 3 to 6 down to 0 to 3, so a setting of 5 becomes 2.
    return in.setting264 >= 3 && in.setting264 <= 6 ? in.setting264 - 3 : -1;
}
// Tells whether the chosen staple or punch belongs to the list that goes with this pairing of
// duplex and sheet orientation. With duplex 2, sheet orientation 1 and staple 5 it gives 1, and
// the marker of table 12 changes from 7495 at (156, 7) to 7496 at (95, 7).
int DigitF(const PreviewInputs& in) {
    const uint16_t s = in.staple;
    // Two pairings share this list and the other two share the next one. Staple 6 stands in both
    // lists, so it gives 1 for each of the four pairings.
    if ((in.duplex == 2 && in.sheet_orientation == 1) || (in.duplex == 3 && in.sheet_orientation == 2))
        return (s == 4 || s == 5 || s == 6 || s == 14 || in.punch == 3) ? 1 : 0;
    if ((in.duplex == 2 && in.sheet_orientation == 2) || (in.duplex == 3 && in.sheet_orientation == 1))
        return (s == 6 || s == 7 || s == 8 || s == 15 || in.punch == 4) ? 1 : 0;
    // Reached when duplex is not 2 or 3, or the sheet orientation is not 1 or 2. For one-sided
    // output this -1 does no harm, since only the two-sided steps use the digit.
    return -1;
}
// Leading digit of the booklet tables. The counts 4 and 16 give the exact opposite of 2, 8 and 32
// for the same settings: with orientation 1 and setting 294 at 0, two pages give 1 and four pages
// give 0.
int DigitK(const PreviewInputs& in) {
    switch (in.pages_per_sheet) {
        case 1:
            // Any orientation other than 1 counts as 1 here, unlike in DigitO. A value outside 1
            // and 2 still fails in the first step of SelectStatusIcons, which follows the booklet
            // layers.
            return in.orientation != 1 ? 1 : 0;
        case 2:
        case 8:
        case 32:
            return (in.orientation == 1 ? in.setting294 != 2 : in.setting294 == 1) ? 1 : 0;
        case 4:
        case 16:
            return (in.orientation == 1 ? in.setting294 == 2 : in.setting294 != 1) ? 1 : 0;
        default:
            return -1;
    }
}
// Setting 322 serves directly as the digit, with 0 and 1 as its listed values.
int DigitM(const PreviewInputs& in) {
    return in.setting322 <= 1 ? in.setting322 : -1;
}
// The square tile values and 0x0102 number the columns of tables 21 and 23. The values 0x0103 and
// 0x0104 are absent because TallPoster recognises them and table 22 holds their layers.
int DigitT(const PreviewInputs& in) {
    switch (in.poster_tiles) {
        case 0x0102:
            return 0;
        case 0x0202:
            return 1;
        case 0x0303:
            return 2;
        case 0x0404:
            return 3;
        default:
            return -1;
    }
}
// Duplex 1 has no digit. Callers must test for two-sided output first, or an ordinary one-sided
// job would be reported as a missing argument.
int DigitD(const PreviewInputs& in) {
    return in.duplex == 2 ? 0 : in.duplex == 3 ? 1 : -1;
}
// n of tables 6, 9 and 11: 2 to 32 pages per sheet.
int DigitN(const PreviewInputs& in) {
    // One page per sheet also gives -1; that count has tables of its own, and the steps that use
    // this digit are not reached for it.
    switch (in.pages_per_sheet) {
        case 2:
            return 0;
        case 4:
            return 1;
        case 8:
            return 2;
        case 16:
            return 3;
        case 32:
            return 4;
        default:
            return -1;
    }
}
// n of table 3: 4, 8 or 16 pages per sheet.
int DigitN3(const PreviewInputs& in) {
    // Numbered apart from DigitN because tables 2 and 4 take the counts 2 and 32. Eight pages are
    // 1 here but 2 in DigitN, so the two digits cannot be exchanged.
    return in.pages_per_sheet == 4 ? 0 : in.pages_per_sheet == 8 ? 1 : in.pages_per_sheet == 16 ? 2 : -1;
}
// Has no missing case: every mode except 1 counts as colour, in line with the colour tests of the
// other two layouts.
int DigitC(const PreviewInputs& in) {
    return in.color_mode == 1 ? 0 : 1;
}

// Needed because a -1 can hide in the weighted sum. With o = 1 and q = -1 the index 2 * o + q is
// 1, which is inside the table but names the wrong entry.
bool AnyMissing(std::initializer_list<int> digits) {
    for (int d : digits)
        if (d < 0) return true;
    return false;
}

// The layers of one group and the result of its last failed step.
class Selection {
  public:
    // Keeps the caller's pointer and appends behind whatever the array already holds, so several
    // groups can fill the same array one after another.
    explicit Selection(PreviewLayers* layers) : layers_(layers) {}

    // A step adding entry `index` of `table` once its digits are all known.
    void Add(int table, std::initializer_list<int> digits, int index) {
        // The list must name every digit that goes into the index, since a digit left out of it
        // would escape this test. A failed step leaves the array as it was, and later steps still
        // run.
        if (AnyMissing(digits)) {
            result_ = kPictureMissingArgument;
            return;
        }
        // The sign is tested before the cast, as a negative index would turn into a very large
        // size_t.
        const PreviewEntry* entry =
            index < 0 ? nullptr : PreviewTableEntry(table, static_cast<size_t>(index));
        if (entry == nullptr) {
            result_ = kPictureFailed;
            return;
        }
        // A layerless entry is a regular outcome and leaves the result alone. Index 5 of table 10
        // is one: the step succeeds and adds nothing.
        if (entry->bitmap_id == 0) return;
        // The array has a fixed bound, so a full array fails the step instead of writing behind
        // the last slot.
        if (layers_->count >= kPreviewMaxLayers) {
            result_ = kPictureFailed;
            return;
        }
        // Copies the entry, so the order of the steps becomes the order of the layers.
        layers_->entries[layers_->count++] = *entry;
    }
    // Records a failure that no table step can report, such as an unlisted page count or the
    // result of a nested group.
    void Fail(PictureResult result) { result_ = result; }
    PictureResult result() const { return result_; }

  private:
    // Borrowed from the caller and not released here; it must outlive the Selection.
    PreviewLayers* layers_;
    // Steps that succeed do not write to this, so an earlier failure is not lost when a later step
    // works.
    PictureResult result_ = kPictureOk;
};

// Chooses the layers for 1 to 32 pages per sheet. Each index is a number built from digits, in
// which the weight of a digit is the product of the ranges of those to its right. The poster
// layout calls this function too, for its tall formats.
PictureResult SelectNupLayers(const PreviewInputs& in, PreviewLayers* layers) {
    Selection step(layers);
    // Computed up front, although not every step uses each of them. A missing digit matters only
    // in a step that lists it.
    const int o = DigitO(in), s = DigitS(in), r = DigitR(in), q = DigitQ(in), g = DigitG(in);
    const uint16_t pages = in.pages_per_sheet;
    const bool colour = in.color_mode != 1;
    step.Add(0, {s}, s);
    if (pages == 1) {
        // Orientation 2 with q = 1 gives 2 * 1 + 1 = 3, which is id 7005 at (96, 36).
        step.Add(1, {o, q}, 2 * o + q);
    } else if (pages == 2) {
        // With o = 1, g = 0, r = 1 and q = 0 the index is 8 + 2 = 10, and the second run of table
        // 2 turns it into 7014 + 2 = 7016 at (104, 24).
        step.Add(2, {o, g, r, q}, 8 * o + 4 * g + 2 * r + q);
    } else if (pages == 4 || pages == 8 || pages == 16) {
        const int n = DigitN3(in);
        // Eight pages with o = 0, g = 2, r = 1 and q = 1 give 32 + 8 + 2 + 1 = 43, which is id
        // 7065 at (96, 36).
        step.Add(3, {n, o, g, r, q}, 32 * n + 16 * o + 4 * g + 2 * r + q);
    } else if (pages == 32) {
        // Table 4 has no place for g; for 32 pages that digit comes in with the second layer from
        // table 7 below.
        step.Add(4, {o, r, q}, 4 * o + 2 * r + q);
    } else {
        // A page count outside 1, 2, 4, 8, 16 and 32 fails the group. The steps that follow may
        // still add layers, which SelectPreviewLayers discards.
        step.Fail(kPictureMissingArgument);
    }
    // Must come from DigitN and not from the n inside the branch above, since tables 6, 9 and 11
    // count five page formats and table 3 only three.
    const int n = DigitN(in);
    if (colour) {
        // One page per sheet needs neither n nor r, hence a small table of its own with the same
        // index as table 1.
        if (pages == 1)
            step.Add(5, {o, q}, 2 * o + q);
        else
            step.Add(6, {n, o, r, q}, 8 * n + 4 * o + 2 * r + q);
    }
    // The largest index is 16 + 4 * 3 + 2 + 1 = 31, the last entry of table 7.
    if (pages == 32) step.Add(7, {o, g, r, q}, 16 * o + 4 * g + 2 * r + q);
    // Back side, its colour pages and the edge marker.
    const int d = DigitD(in), f = DigitF(in);
    const bool two_sided = in.duplex == 2 || in.duplex == 3;
    // Duplex 1 is a listed value that simply has no back side. Any value besides 1, 2 and 3 fails
    // the group.
    if (in.duplex != 1 && !two_sided) step.Fail(kPictureMissingArgument);
    // Table 8 comes first and its colour counterpart 10 second; adding 1 to either gives the
    // matching table for several pages per sheet, 9 or 11.
    for (int table : {8, 10}) {
        if (!two_sided || (table == 10 && !colour)) continue;
        // In the larger tables each pair of d and n owns a block of 16 entries, and each d owns
        // five such blocks. The highest index is 16 * (5 * 1 + 4) + 15 = 159, the last of the 160
        // entries.
        if (pages == 1)
            step.Add(table, {d, o, f, q}, 8 * d + 4 * o + 2 * f + q);
        else
            step.Add(table + 1, {d, n, o, f, r, q}, 16 * (5 * d + n) + 8 * o + 4 * f + 2 * r + q);
    }
    // Uses the sheet orientation s where the back side above uses the page orientation o. Duplex
    // 3, sheet orientation 2 and f = 0 give 4 + 2 = 6, id 7501 at (176, 19).
    if (two_sided) step.Add(12, {d, s, f}, 4 * d + 2 * s + f);
    // Staples 9 and 10 are drawn as 2 and 1.
    if (in.staple != 0) {
        // Stays -1 for a staple value above 15, so that the step below reports it as missing.
        int digit = -1;
        // Values 1 to 8 take the digits 0 to 7, and 11 to 15 close up behind them as 8 to 12,
        // because 9 and 10 borrow existing digits. That makes 13 digits and, with two sheet
        // orientations, the 26 entries of table 13.
        if (in.staple <= 8)
            digit = in.staple - 1;
        else if (in.staple == 9)
            digit = 1;
        else if (in.staple == 10)
            digit = 0;
        else if (in.staple <= 15)
            digit = in.staple - 3;
        // Staple 12 with sheet orientation 1 gives 2 * 9 + 0 = 18, id 7517 at (97, 35). With sheet
        // orientation 2 the index is 19, an entry without a layer.
        step.Add(13, {digit, s}, 2 * digit + s);
    }
    // Punch 5 is drawn as punch 1.
    if (in.punch != 0) {
        // A punch value above 5 becomes -1 and fails the step below.
        const int digit = in.punch <= 4 ? in.punch - 1 : in.punch == 5 ? 0 : -1;
        // Setting 445 has three listed values, which is why the punch digit weighs 3 * 2 = 6 in
        // the index.
        const int v = in.setting445 <= 2 ? in.setting445 : -1;
        // Punch 2, setting 445 at 1 and sheet orientation 2 give 6 + 2 + 1 = 9, id 7530 at (97,
        // 30).
        step.Add(14, {digit, v, s}, 6 * digit + 2 * v + s);
    }
    return step.result();
}

// Picks out the two tile values for which DigitT has no digit and which table 21 does not cover.
bool TallPoster(const PreviewInputs& in) {
    return in.poster_tiles == 0x0103 || in.poster_tiles == 0x0104;
}

// Most formats take one base layer from table 21. The tall ones take the complete page layers of
// SelectNupLayers instead and lay an entry of table 22 on top of them.
PictureResult SelectPosterLayers(const PreviewInputs& in, PreviewLayers* layers) {
    Selection step(layers);
    const int o = DigitO(in), t = DigitT(in), q = DigitQ(in), c = DigitC(in);
    if (TallPoster(in)) {
        // The nested call fills the same array but keeps a result of its own, which has to be
        // passed on through Fail or it would be lost.
        const PictureResult pages = SelectNupLayers(in, layers);
        if (pages != kPictureOk) step.Fail(pages);
    } else {
        // In colour, with o = 0, t = 2 and q = 1, the index is 16 + 4 + 1 = 21, id 7705 + 5 = 7710
        // at (93, 14).
        step.Add(21, {c, o, t, q}, 16 * c + 8 * o + 2 * t + q);
    }
    if (in.setting1285 != 0) step.Add(23, {o, t}, 4 * o + t);
    // The last digit separates the two tall formats: 0x0104 with orientation 2 gives 2 + 1 = 3, id
    // 7724 at (86, 28).
    if (TallPoster(in)) step.Add(22, {o}, 2 * o + (in.poster_tiles == 0x0104 ? 1 : 0));
    return step.result();
}

// The booklet tables are indexed by k and m, some with q as the last digit. The page count enters
// through DigitK and DigitQ, so there is no separate table for each count.
PictureResult SelectBookletLayers(const PreviewInputs& in, PreviewLayers* layers) {
    Selection step(layers);
    const int k = DigitK(in), m = DigitM(in), q = DigitQ(in);
    if (in.setting446 != 0) step.Add(15, {k, m}, 2 * k + m);
    // Wanted only when both settings are on. Table 16 has the same four bitmaps as table 20 below,
    // placed elsewhere, so with both settings on the bitmap appears twice.
    if (in.setting446 != 0 && in.setting465_1328 != 0) step.Add(16, {k, m}, 2 * k + m);
    // The one table whose layer does not depend on a setting or on q; whenever k and m are known
    // it adds a layer.
    step.Add(17, {k, m}, 2 * k + m);
    // The entries with an even index have no layer, so this step draws something only when q is 1.
    step.Add(18, {k, m, q}, 4 * k + 2 * m + q);
    // Takes the same index as table 18, but each of its entries has a layer.
    if (in.color_mode != 1) step.Add(19, {k, m, q}, 4 * k + 2 * m + q);
    if (in.setting465_1328 != 0) step.Add(20, {k, m}, 2 * k + m);
    return step.result();
}

// Adds the icons after the layers of the layout. Several steps are chosen by plain conditions and
// pass an empty digit list, since their index cannot be missing.
PictureResult SelectStatusIcons(const PreviewInputs& in, const PreviewContext& context,
                                PreviewLayers* layers) {
    Selection step(layers);
    const int o = DigitO(in);
    // Takes setting 437 as it stands and not DigitQ, because the icon distinguishes all four
    // values. Orientation 2 with value 3 gives 4 + 3 = 7, id 7863 at (2, 0).
    const int v = in.setting437 <= 3 ? in.setting437 : -1;
    step.Add(24, {o, v}, 4 * o + v);
    // Fax jobs get neither the collate icon nor the one for setting 1313, and their settings are
    // not checked either.
    if (!context.fax_job) {
        step.Add(25, {}, in.collate != 0 ? 1 : 0);
        // Setting 441 matters only while setting 1313 is on. The result is 0 for off, 2 when
        // setting 441 is 1, and 1 otherwise.
        const int a = in.setting1313 == 0 ? 0 : in.setting441 == 1 ? 2 : 1;
        // Value 2 shares the digit of value 0; a value above 2 is missing.
        const int c = in.banner_sheet == 0 ? 0 : in.banner_sheet == 1 ? 1 : in.banner_sheet == 2 ? 0 : -1;
        if (context.icon_table_27) {
            const int ia = in.setting406 <= 1 ? in.setting406 : -1;
            const int ib = in.setting405 <= 1 ? in.setting405 : -1;
            // Setting 1340 splits value 1 of setting 404 into two cases, giving three digits in
            // all: 0, 1 with setting 1340 on, and 2 with it off.
            const int h = in.setting404 == 0 ? 0 : in.setting404 == 1 ? (in.setting1340 != 0 ? 1 : 2) : -1;
            // The weights follow from two values of c, three of h and two each of ib and ia: 2, 6,
            // 12 and 24. With a = 1, ia = 0, ib = 1, h = 2 and c = 0 the index is 24 + 6 + 4 = 34,
            // id 7908 + 4 = 7912. Index 0, with everything off, has no icon.
            step.Add(27, {ia, ib, h, c}, 24 * a + 12 * ia + 6 * ib + 2 * h + c);
        } else {
            const int b = in.banner <= 2 ? in.banner : -1;
            // With a = 2, b = 1 and c = 1 the index is 12 + 2 + 1 = 15, id 7873 + 14 = 7887 at (2,
            // 64).
            step.Add(26, {b, c}, 6 * a + 2 * b + c);
        }
    }
    // The inputs hold just the pointer, so the name must still exist at this point. A null pointer
    // and an empty name both count as no watermark.
    const bool named = in.watermark_name != nullptr && in.watermark_name[0] != 0;
    // Three yes-or-no values form the index. The first and the last set together give 4 + 1 = 5,
    // id 7870 at (2, 96); none set gives entry 0, which has no icon.
    step.Add(28, {},
             4 * (in.settings1296_1301 != 0 ? 1 : 0) + 2 * (named ? 1 : 0) + (in.setting339 == 1 ? 1 : 0));
    // One icon stands for several finishing choices. It includes staples 9 and 10 and punch 5,
    // which the page layers draw like other values and which would otherwise not be recognisable.
    if (in.setting1330 != 0 || in.staple == 9 || in.staple == 10 || in.punch == 5 || in.setting448 == 6)
        step.Add(29, {o}, o);
    if (!context.fax_job && in.setting448 != 0) {
        // Value 6 is drawn like value 1. The place for 0 is a filler, since the condition above
        // has already excluded it.
        static constexpr int kDigit448[] = {-1, 0, 1, 2, 3, 4, 0};
        const int digit = in.setting448 <= 6 ? kDigit448[in.setting448] : -1;
        // Remains 0 for value 5, which has a single icon: index 8 is used and entry 9 stays
        // without a layer.
        int e = 0;
        // Values 1 and 6 take their second digit from setting 449, and 2 to 4 from setting 450.
        // Only the setting in use is checked, so an odd value in the other one does not spoil the
        // preview.
        if (in.setting448 == 1 || in.setting448 == 6)
            e = in.setting449 <= 1 ? in.setting449 : -1;
        else if (in.setting448 != 5)
            e = in.setting450 <= 1 ? in.setting450 : -1;
        // Setting 448 at 3 with setting 450 at 1 gives 2 * 2 + 1 = 5, id 7951 at (36, 32).
        step.Add(30, {digit, e}, 2 * digit + e);
    }
    return step.result();
}

}  // namespace

// Derives the sheet's orientation from that of the pages. Its result is 1 or 2 for any input, so a
// bad orientation has to be caught by DigitO.
uint16_t SheetOrientation(uint16_t orientation, uint16_t pages_per_sheet) {
    // These counts keep the orientation of the page; the others exchange it. Orientation 1 stays 1
    // with 4 pages per sheet and becomes 2 with 8.
    const bool upright = pages_per_sheet == 1 || pages_per_sheet == 4 || pages_per_sheet == 16;
    return (orientation == 1) == upright ? 1 : 2;
}

// The checked way into the tables. It returns a pointer to constant data that the caller must not
// release, or null when the table or the index does not exist.
const PreviewEntry* PreviewTableEntry(int table, size_t index) {
    if (table < 0 || table >= kPreviewTableCount) return nullptr;
    const std::span<const PreviewEntry> entries = kTables[static_cast<size_t>(table)].entries;
    // Indexing a span is not checked by itself, so the comparison has to come first.
    return index < entries.size() ? &entries[index] : nullptr;
}

// An unknown table number gives 0, so a loop over its entries does nothing.
size_t PreviewTableSize(int table) {
    if (table < 0 || table >= kPreviewTableCount) return 0;
    return kTables[static_cast<size_t>(table)].entries.size();
}

// Turns the chosen layers into a list of loaded bitmaps. On return a non-null *out belongs to the
// caller, together with the bitmaps in it. It can be set even when the result is not kPictureOk,
// so the caller has to look at both.
PictureResult LoadPreviewLayers(HMODULE module, HWND dialog, const PreviewLayers* layers,
                                HPALETTE* palette_slot, BitmapListEntry** out) {
    // Cleared before the other checks, so that each early return leaves the caller with null and
    // not with an old pointer.
    if (out != nullptr) *out = nullptr;
    // The count is checked here as well because the array may come from elsewhere than
    // SelectPreviewLayers, and it sets both the allocation size and the loop bound.
    if (dialog == nullptr || layers == nullptr || out == nullptr || layers->count < 0 ||
        layers->count > kPreviewMaxLayers)
        return kPictureMissingArgument;
    // GPTR zeroes the memory, and the one extra entry is not written, so at least one empty entry
    // follows the last loaded bitmap.
    auto* list = static_cast<BitmapListEntry*>(
        GlobalAlloc(GPTR, (static_cast<size_t>(layers->count) + 1) * sizeof(BitmapListEntry)));
    if (list == nullptr) return kPictureNoMemory;
    PictureResult result = kPictureOk;
    // Counts apart from i so that skipped and failed layers leave no empty entry in the middle of
    // the list.
    int loaded = 0;
    for (int i = 0; i < layers->count; ++i) {
        const PreviewEntry& entry = layers->entries[i];
        if (entry.bitmap_id == 0) continue;
        // Sources 1 and 3 load from the module passed in, any other from the resource module. The
        // source is fixed for a whole table by the first argument of MakeTable.
        HMODULE from = entry.source == 1 || entry.source == 3 ? module : settings::GetResourceModule();
        HBITMAP bitmap = nullptr;
        if (LoadResourceBitmap(from, dialog, static_cast<int32_t>(entry.bitmap_id), palette_slot, &bitmap) !=
            kPictureOk) {
            // One missing bitmap does not end the loop: the remaining layers are still loaded and
            // the result tells that the picture is incomplete.
            result = kPictureMissingBitmap;
            continue;
        }
        list[loaded++] = {bitmap, entry.x, entry.y};
    }
    // An empty list is freed and *out stays null. The result is then kPictureOk if there was
    // nothing to load, or kPictureMissingBitmap if the loads failed.
    if (loaded == 0) {
        GlobalFree(list);
        return result;
    }
    *out = list;
    return result;
}

// ---- reading the settings --------------------------------------------------------------------
namespace {

// A value read in the item's own type, narrowed to its field: one beyond the field's range
// becomes the field's largest value, which no digit lists, so it cannot pass for a small
// one. On/off fields keep only whether the setting is on.
template <typename T>
T Narrow(uint64_t value) {
    // The field's type alone decides: every int32_t field is taken as on or off. A number stored
    // in a new int32_t field would be reduced to 0 or 1.
    if constexpr (std::is_same_v<T, int32_t>) {
        return value != 0 ? 1 : 0;
    } else {
        // For a 16-bit field 65537 becomes 65535, where a plain cast would have turned it into the
        // valid value 1.
        constexpr uint64_t kMax = std::numeric_limits<T>::max();
        return static_cast<T>(value > kMax ? kMax : value);
    }
}

// The display states that keep a setting out of the preview: shown disabled, hidden and
// not applicable.
bool Unshown(uint16_t code) {
    return code == 1 || code == 6 || code == 7;
}

}  // namespace

// Reads a setting without asking whether it is shown. The value comes from the devmode passed in;
// the page supplies only the printer data. *value is written on success alone.
int ReadPreviewSetting(settings::DriverDevmode* devmode, HWND dialog, uint16_t setting, uint64_t* value) {
    settings::DriverDevmode* page_devmode = nullptr;
    settings::PrinterData* printer_data = nullptr;
    if (devmode == nullptr || value == nullptr || GetSheetState(dialog) == nullptr ||
        !GetPageDevmodes(dialog, &page_devmode, &printer_data))
        return kPreviewReadMissing;
    WORD type = 0;
    LONG size = 0;
    // Starts at zero, so bytes that the read leaves untouched do not carry stray data into the
    // value.
    uint64_t slot = 0;
    if (settings::GetItemValue(setting, devmode, printer_data, &type, &size, &slot) != settings::kItemDone)
        return kPreviewReadRefused;
    *value = slot;
    return kPreviewReadDone;
}

// Like ReadPreviewSetting, but it also asks the constraint engine about the setting's display
// state and tells a setting that is not shown apart from one that could not be read.
int ReadShownSetting(settings::DriverDevmode* devmode, HWND dialog, uint16_t setting, uint64_t* value) {
    settings::DriverDevmode* page_devmode = nullptr;
    settings::PrinterData* printer_data = nullptr;
    SheetState* sheet = GetSheetState(dialog);
    if (devmode == nullptr || value == nullptr || sheet == nullptr ||
        !GetPageDevmodes(dialog, &page_devmode, &printer_data))
        return kPreviewReadMissing;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    // The outcome is kept instead of returned at once, because the check below needs the type from
    // this read and its answer takes precedence.
    const bool read =
        settings::GetItemValue(setting, devmode, printer_data, &type, &size, &slot) == settings::kItemDone;
    settings::ConstraintResult* result = settings::AllocConstraintResult();
    if (result == nullptr) return kPreviewReadMissing;
    // A check that does not complete counts as not shown. The code has to be examined within this
    // expression, as the result is freed directly afterwards.
    const bool shown =
        settings::CheckConstraints(0, sheet->printer, sheet->context, devmode, printer_data, nullptr, setting,
                                   type, nullptr, result, nullptr, 0) == settings::kConstraintDone &&
        !Unshown(result->code);
    (void)settings::FreeConstraintResult(result);
    // Comes before the test of the read on purpose: a setting that is neither shown nor readable
    // must not be reported as refused, since that would end GatherPreviewInputs.
    if (!shown) return kPreviewReadNotShown;
    if (!read) return kPreviewReadRefused;
    *value = slot;
    return kPreviewReadDone;
}

// Fills the inputs setting by setting, starting from their defaults. On failure *out holds what
// was read up to then, so callers must check the result before using it.
int GatherPreviewInputs(settings::DriverDevmode* devmode, HWND dialog, PreviewInputs* out) {
    if (out == nullptr) return kPreviewReadMissing;
    *out = PreviewInputs{};
    PreviewInputs& in = *out;
    int failure = kPreviewReadDone;
    // Reads one setting into its field; the field keeps its default when the setting is
    // not shown. The first failure ends the gathering.
    auto read = [&](uint16_t setting, bool always, auto& field) {
        // After a failure the remaining calls do nothing, which lets the list below go without a
        // check on every line.
        if (failure != kPreviewReadDone) return false;
        uint64_t value = 0;
        const int result = always ? ReadPreviewSetting(devmode, dialog, setting, &value)
                                  : ReadShownSetting(devmode, dialog, setting, &value);
        // Written only after a successful read, so a field whose setting is not shown keeps its
        // default.
        if (result == kPreviewReadDone) field = Narrow<std::remove_reference_t<decltype(field)>>(value);
        // A setting that is not shown is an ordinary case and does not count as a failure.
        if (result != kPreviewReadDone && result != kPreviewReadNotShown) failure = result;
        return result == kPreviewReadDone;
    };
    // Names for the second argument of read: kShown respects the display state, kAlways ignores
    // it.
    constexpr bool kShown = false;
    constexpr bool kAlways = true;
    read(294, kShown, in.setting294);
    read(7, kShown, in.orientation);
    // Read into a local first, because only the value 1 means on; Narrow alone would let any other
    // non-zero value through.
    uint16_t collate = 0;
    if (read(18, kShown, collate)) in.collate = collate == 1 ? 1 : 0;
    read(16, kShown, in.duplex);
    read(270, kAlways, in.color_mode);
    read(1313, kShown, in.setting1313);
    read(295, kShown, in.pages_per_sheet);
    read(264, kShown, in.setting264);
    read(1337, kShown, in.setting1337);
    read(321, kAlways, in.layout);
    read(296, kAlways, in.poster_tiles);
    read(1285, kShown, in.setting1285);
    uint64_t name = 0;
    // The 64-bit value carries the address of the name, so its bytes are copied into the pointer
    // field. The text itself is not copied.
    if (read(297, kShown, name)) std::memcpy(&in.watermark_name, &name, sizeof in.watermark_name);
    read(320, kShown, in.staple);
    read(341, kShown, in.punch);
    read(445, kAlways, in.setting445);
    read(8, kShown, in.paper_size);
    read(322, kShown, in.setting322);
    read(446, kShown, in.setting446);
    // Calculated, not read. It must stay below the reads of settings 7 and 295, or it would be
    // worked out from their defaults.
    in.sheet_orientation = SheetOrientation(in.orientation, in.pages_per_sheet);
    read(437, kShown, in.setting437);
    read(441, kShown, in.setting441);
    SheetState* sheet = GetSheetState(dialog);
    // The capability decides which of two settings feeds the same field. Without it, or without a
    // sheet state, setting 1328 is used.
    if (sheet != nullptr && TestCapabilityBit(&sheet->capabilities, settings::CapabilityBit(45))) {
        uint16_t s465 = 0;
        // Only value 2 of setting 465 counts as on.
        if (read(465, kShown, s465)) in.setting465_1328 = s465 == 2 ? 1 : 0;
    } else {
        read(1328, kShown, in.setting465_1328);
    }
    read(332, kShown, in.banner);
    read(458, kShown, in.banner_sheet);
    read(339, kShown, in.setting339);
    read(1330, kShown, in.setting1330);
    read(448, kShown, in.setting448);
    read(449, kShown, in.setting449);
    read(450, kShown, in.setting450);
    read(404, kShown, in.setting404);
    read(1340, kShown, in.setting1340);
    read(405, kShown, in.setting405);
    read(406, kShown, in.setting406);
    // Six settings share one field, so the loop stops at the first that is on. Going further would
    // let a later setting that is off overwrite it with 0.
    for (uint16_t setting = 1296; setting <= 1301 && in.settings1296_1301 == 0; ++setting)
        read(setting, kShown, in.settings1296_1301);
    return failure;
}

// Picks the layers of one layout and then the status icons. The outcome is all or nothing: *layers
// is filled when the result is kPictureOk and empty otherwise.
PictureResult SelectPreviewLayers(const PreviewInputs& inputs, const PreviewContext& context,
                                  PreviewLayers* layers) {
    if (layers == nullptr) return kPictureMissingArgument;
    *layers = {};
    PictureResult result = kPictureOk;
    switch (inputs.layout) {
        case 0:
            result = SelectNupLayers(inputs, layers);
            break;
        case 1:
            result = SelectPosterLayers(inputs, layers);
            break;
        case 2:
            result = SelectBookletLayers(inputs, layers);
            break;
        default:
            result = kPictureUnknownSetting;
            break;
    }
    // Skipped after a failure, so that the first error is returned and not replaced by the result
    // of the icons.
    if (result == kPictureOk) result = SelectStatusIcons(inputs, context, layers);
    // Removes what was added before a step failed, so a partial picture does not reach the loader.
    if (result != kPictureOk) *layers = {};
    return result;
}

// Works from inputs that have already been gathered and takes only the printer's capability and
// the fax state from the dialog's sheet.
PictureResult BuildPreviewBitmapList(HMODULE module, HWND dialog, int32_t, BitmapListEntry** out,
                                     HPALETTE* palette_slot, const PreviewInputs& inputs) {
    if (out != nullptr) *out = nullptr;
    SheetState* sheet = GetSheetState(dialog);
    settings::DriverDevmode* devmode = nullptr;
    settings::PrinterData* printer_data = nullptr;
    // The context is tested here because it is dereferenced for the fax check below.
    if (sheet == nullptr || sheet->context == nullptr || !GetPageDevmodes(dialog, &devmode, &printer_data))
        return kPictureFailed;
    const PreviewContext context{TestSheetCapability(sheet, 0x8000000),
                                 settings::IsFaxJob(sheet->context->main, devmode)};
    PreviewLayers layers;
    const PictureResult selected = SelectPreviewLayers(inputs, context, &layers);
    // Returns before anything is allocated or loaded, with *out still null.
    if (selected != kPictureOk) return selected;
    return LoadPreviewLayers(module, dialog, &layers, palette_slot, out);
}

// Runs the whole path for a dialog: gather the settings, choose the layers, load the bitmaps. The
// result of each stage is translated into a picture result, and what *out holds at the end follows
// the rules of LoadPreviewLayers.
PictureResult PaintSettingsPreview(HMODULE module, HWND dialog, int32_t control_id, BitmapListEntry** out,
                                   HPALETTE* palette_slot) {
    if (out != nullptr) *out = nullptr;
    if (module == nullptr || dialog == nullptr || out == nullptr) return kPictureMissingArgument;
    SheetState* sheet = GetSheetState(dialog);
    settings::DriverDevmode* devmode = nullptr;
    settings::PrinterData* printer_data = nullptr;
    if (sheet == nullptr || !GetPageDevmodes(dialog, &devmode, &printer_data)) return kPictureFailed;
    PreviewInputs inputs;
    const int gathered = GatherPreviewInputs(devmode, dialog, &inputs);
    // A missing sheet, devmode or constraint result is reported differently from a setting that
    // refused to be read, which becomes kPictureUnknownSetting.
    if (gathered == kPreviewReadMissing) return kPictureMissingArgument;
    if (gathered == kPreviewReadRefused || gathered == 5) return kPictureUnknownSetting;
    if (gathered != kPreviewReadDone) return kPictureFailed;
    if (sheet->context == nullptr) return kPictureFailed;
    // These device classes have no preview. The result says so without loading anything, and
    // PlaceholderPreviewHandler makes the same test when it creates the control.
    if (settings::IsDeviceClass3Or4(sheet->context->main)) return kPictureMissingBitmap;
    return BuildPreviewBitmapList(module, dialog, control_id, out, palette_slot, inputs);
}

// Creates the static control that shows the picture, at the place of a placeholder control or at
// an explicit origin and size. The placeholder wins when both are given.
HWND CreatePictureStatic(HWND dialog, int32_t control_id, int32_t placeholder_id, const POINT* origin,
                         const SIZE* size, DWORD ex_style) {
    if (dialog == nullptr) return nullptr;
    // A second call with the same id returns the control already there, so repeated initialisation
    // does not stack up controls.
    if (HWND existing = GetDlgItem(dialog, control_id)) return existing;
    // Stays empty when neither source gives a position; the control is then still created, with no
    // size.
    RECT place{0, 0, 0, 0};
    HWND placeholder = placeholder_id != 0 ? GetDlgItem(dialog, placeholder_id) : nullptr;
    if (placeholder != nullptr) {
        WINDOWPLACEMENT where{};
        where.length = sizeof where;
        if (GetWindowPlacement(placeholder, &where)) place = where.rcNormalPosition;
    } else if (origin != nullptr && size != nullptr) {
        // Stored as right and bottom edges to match the placeholder's rectangle; the creation call
        // below subtracts again to get width and height.
        place = {origin->x, origin->y, origin->x + size->cx, origin->y + size->cy};
    }
    // SS_REALSIZEIMAGE together with SS_CENTERIMAGE keeps the control at its given size and
    // centres the bitmap, where a bitmap control would otherwise resize itself to the picture.
    constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | SS_REALSIZEIMAGE | SS_CENTERIMAGE | SS_BITMAP;
    HWND control = CreateWindowExW(ex_style, u"STATIC", nullptr, kStyle, place.left, place.top,
                                   place.right - place.left, place.bottom - place.top, dialog,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id)),
                                   settings::GetResourceModule(), nullptr);
    if (control == nullptr) return nullptr;
    ShowWindow(control, SW_SHOW);
    // Puts the new control in front of its siblings, including the placeholder it covers. The
    // zeros are ignored because of the two flags.
    SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Paints at once instead of waiting for the next paint message.
    UpdateWindow(control);
    return control;
}

// Creates the preview control and its tips when the dialog starts, updates the tips on activation
// or refresh, and leaves the remaining work to DefaultPictureHandler.
int32_t PlaceholderPreviewHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                  const ControlDescriptor* descriptor, const void* kind_data) {
    HWND dialog = GetMessageWindow(record);
    SheetState* sheet = GetSheetState(dialog);
    // Without a sheet, a descriptor or a real control id there is nothing to handle, and the
    // default handler is not called either.
    if (sheet == nullptr || descriptor == nullptr || descriptor->control_id == kNoId) return 0;
    // A sheet without a context is treated as having a preview, since the device class cannot be
    // asked.
    const bool no_preview = sheet->context != nullptr && settings::IsDeviceClass3Or4(sheet->context->main);
    // The control has to exist before the default handler runs for this message with the same
    // descriptor. Where there is no preview, it is created without the sunken edge, so no empty
    // frame shows.
    if (message == WM_INITDIALOG) {
        (void)CreatePictureStatic(dialog, descriptor->control_id, kPreviewPlaceholder, nullptr, nullptr,
                                  no_preview ? 0 : WS_EX_CLIENTEDGE);
        // Tips are created and updated under the same condition, so devices without a preview get
        // none.
        if (!no_preview) (void)CreateSummaryTips(record);
    } else if (!no_preview && IsActivationOrRefresh(message, lparam)) {
        (void)UpdateSummaryTips(record, descriptor->control_id);
    }
    // Called for every message that passes the checks at the top, including those already acted on
    // above.
    return DefaultPictureHandler(record, message, wparam, lparam, descriptor, kind_data);
}

}  // namespace kelv::ui
