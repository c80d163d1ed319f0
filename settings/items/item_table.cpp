// The item table: every settings item's block, stored and exchange type, offset and
// length, written as runs of consecutive identifiers the way the layout is laid out,
// and expanded at compile time into the 13 layout groups, the bit-mask lists and a
// direct identifier index (so a lookup never walks a group's rows).
#include <array>

#include "settings/items/item_table_internal.h"

namespace kelv::settings {
namespace {

// A run of consecutive identifiers of one type. `step` is the distance between the
// items of the run (0: they share one place). Bit runs give the first bit number; their
// word advances by 4 bytes every 32 bits.
struct ItemRun {
    DDMID first;
    DDMID last;
    ItemValueType type;
    ItemValueType as;  // exchange type, 0 for none
    uint32_t offset;
    uint32_t step;
    uint32_t bytes;  // field bytes of strings and LOGFONTWs
    int bit = -1;    // first bit of a bit run
};

constexpr ItemValueType kNone = 0;

// Public DEVMODEW fields (group 12). Item 14 is dmPrintQuality and dmYResolution as one value.
constexpr ItemRun kPublicRuns[] = {
    {1, 1, 6, kNone, 0, 0, 64},      // dmDeviceName
    {2, 2, 3, kNone, 64, 0, 0},      // dmSpecVersion
    {3, 3, 3, kNone, 66, 0, 0},      // dmDriverVersion
    {4, 4, 3, kNone, 68, 0, 0},      // dmSize
    {5, 5, 3, kNone, 70, 0, 0},      // dmDriverExtra
    {6, 6, 5, kNone, 72, 0, 0},      // dmFields
    {7, 7, 2, kNone, 76, 0, 0},      // dmOrientation
    {8, 8, 2, kNone, 78, 0, 0},      // dmPaperSize
    {9, 9, 2, kNone, 80, 0, 0},      // dmPaperLength
    {10, 10, 2, kNone, 82, 0, 0},    // dmPaperWidth
    {11, 11, 2, kNone, 84, 0, 0},    // dmScale
    {12, 12, 2, kNone, 86, 0, 0},    // dmCopies
    {13, 13, 2, kNone, 88, 0, 0},    // dmDefaultSource
    {14, 14, 5, kNone, 90, 0, 0},    // dmPrintQuality and dmYResolution together
    {15, 15, 2, kNone, 92, 0, 0},    // dmColor
    {16, 16, 2, kNone, 94, 0, 0},    // dmDuplex
    {17, 17, 2, kNone, 98, 0, 0},    // dmTTOption
    {18, 18, 2, kNone, 100, 0, 0},   // dmCollate
    {19, 19, 6, kNone, 102, 0, 64},  // dmFormName
    {20, 20, 2, kNone, 90, 0, 0},    // dmPrintQuality
    {21, 21, 2, kNone, 96, 0, 0},    // dmYResolution
    {22, 22, 5, kNone, 188, 0, 0},   // dmICMMethod
    {23, 23, 5, kNone, 192, 0, 0},   // dmICMIntent
    {24, 24, 5, kNone, 196, 0, 0},   // dmMediaType
    {25, 25, 5, kNone, 200, 0, 0},   // dmDitherType
};

// Block 0, the private part (offsets from the start of the DriverDevmode).
constexpr ItemRun kPrivateRuns[] = {
    {257, 258, 3, kNone, 220, 2, 0},
    {259, 259, 6, kNone, 224, 0, 64},
    {260, 261, 5, kNone, 288, 4, 0},
    {262, 263, 3, kNone, 296, 2, 0},
    {264, 264, 8, 3, 300, 0, 0},
    {265, 266, 3, kNone, 302, 2, 0},
    {267, 267, 8, 3, 308, 0, 0},
    {268, 269, 3, kNone, 310, 2, 0},
    {270, 270, 8, 3, 316, 0, 0},  // ColorMode
    {271, 271, 3, kNone, 318, 0, 0},
    {272, 272, 8, 3, 321, 0, 0},
    {273, 273, 5, kNone, 324, 0, 0},
    {274, 285, 2, kNone, 328, 2, 0},
    {286, 288, 8, 3, 372, 1, 0},
    {291, 295, 8, 3, 375, 1, 0},  // 292 font_subst
    {296, 296, 3, kNone, 380, 0, 0},
    {297, 297, 6, kNone, 382, 0, 66},
    {298, 298, 6, kNone, 382, 0, 66},  // same field as 297
    {299, 299, 6, kNone, 448, 0, 130},
    {300, 300, 8, 3, 578, 0, 0},
    {301, 301, 5, kNone, 580, 0, 0},
    {302, 302, 8, 3, 584, 0, 0},
    {303, 303, 3, kNone, 586, 0, 0},
    {304, 304, 9, kNone, 588, 0, 92},  // first font
    {306, 306, 10, kNone, 588, 0, 0},  // lfHeight of 304
    {319, 319, 10, kNone, 592, 0, 0},  // lfWidth
    {309, 309, 10, kNone, 596, 0, 0},  // lfEscapement
    {310, 310, 10, kNone, 600, 0, 0},  // lfOrientation
    {307, 307, 10, kNone, 604, 0, 0},  // lfWeight
    {311, 311, 10, kNone, 596, 0, 0},  // lfEscapement and lfOrientation together
    {308, 308, 8, kNone, 608, 0, 0},   // lfItalic
    {312, 318, 8, kNone, 609, 1, 0},   // lfUnderline to lfPitchAndFamily
    {305, 305, 6, kNone, 616, 0, 64},  // lfFaceName
    {320, 323, 8, 3, 680, 1, 0},       // 320 staple
    {324, 324, 3, kNone, 684, 0, 0},
    {325, 325, 8, 3, 686, 0, 0},
    {326, 327, 3, kNone, 688, 2, 0},
    {328, 328, 8, 3, 692, 0, 0},
    {329, 329, 6, kNone, 693, 0, 49},
    {330, 332, 8, 3, 742, 1, 0},  // 332 banner
    {333, 333, 3, kNone, 746, 0, 0},
    {334, 336, 8, 3, 748, 1, 0},  // 334 JobType
    {338, 338, 6, kNone, 752, 0, 18},
    {339, 339, 8, 3, 770, 0, 0},
    {340, 340, 6, kNone, 772, 0, 18},
    {341, 343, 8, 3, 790, 1, 0},  // 341 punch
    {344, 344, 3, kNone, 794, 0, 0},
    {345, 345, 8, 3, 796, 0, 0},
    {346, 346, 8, kNone, 797, 0, 0},
    {348, 351, 3, kNone, 798, 2, 0},
    {352, 356, 3, kNone, 806, 2, 0},
    {357, 357, 9, kNone, 816, 0, 92},  // second font
    {359, 359, 10, kNone, 816, 0, 0},  // lfHeight of 357
    {372, 372, 10, kNone, 820, 0, 0},  // lfWidth
    {362, 362, 10, kNone, 824, 0, 0},  // lfEscapement
    {363, 363, 10, kNone, 828, 0, 0},  // lfOrientation
    {360, 360, 10, kNone, 832, 0, 0},  // lfWeight
    {364, 364, 10, kNone, 824, 0, 0},  // lfEscapement and lfOrientation together
    {361, 361, 8, kNone, 836, 0, 0},   // lfItalic
    {365, 371, 8, kNone, 837, 1, 0},   // lfUnderline to lfPitchAndFamily
    {358, 358, 6, kNone, 844, 0, 64},  // lfFaceName
    {373, 373, 5, kNone, 908, 0, 0},
    {374, 375, 6, kNone, 930, 258, 258},
    {376, 377, 8, 3, 1446, 1, 0},
    {379, 379, 8, 3, 1448, 0, 0},
    {380, 380, 3, kNone, 1450, 0, 0},
    {381, 383, 8, 3, 1452, 1, 0},
    {384, 385, 3, kNone, 1456, 2, 0},
    {386, 387, 8, 3, 1460, 1, 0},
    {388, 388, 3, kNone, 306, 0, 0},
    {389, 389, 3, kNone, 314, 0, 0},
    {390, 390, 8, 3, 320, 0, 0},
    {391, 391, 8, 3, 352, 0, 0},
    {392, 394, 5, kNone, 356, 0, 0},  // bytes 0, 1, 2 of the word
    {395, 397, 5, kNone, 360, 0, 0},
    {398, 400, 5, kNone, 364, 0, 0},
    {401, 403, 5, kNone, 368, 0, 0},
    {404, 406, 8, 3, 912, 1, 0},
    {407, 410, 3, kNone, 916, 2, 0},
    {411, 411, 3, kNone, 926, 0, 0},
    {412, 413, 8, 3, 924, 1, 0},
    {414, 414, 3, kNone, 928, 0, 0},
    {435, 436, 6, kNone, 1462, 10, 10},
    {437, 447, 8, kNone, 1482, 1, 0},
    {448, 450, 8, kNone, 1493, 1, 0},
    {451, 452, 8, kNone, 1500, 1, 0},
    {453, 453, 3, kNone, 1502, 0, 0},
    {454, 455, 8, kNone, 1506, 1, 0},
    {456, 456, 8, 3, 1504, 0, 0},
    {457, 457, 8, kNone, 1505, 0, 0},
    {458, 458, 8, kNone, 1508, 0, 0},  // BannerSheet
    {459, 459, 8, kNone, 1509, 0, 0},
    {460, 461, 2, kNone, 1510, 2, 0},
    {462, 462, 5, kNone, 1516, 0, 0},
    {463, 466, 8, kNone, 1524, 8, 0},
    {467, 467, 8, kNone, 1549, 0, 0},
    {468, 470, 3, kNone, 1556, 2, 0},
    {471, 471, 8, kNone, 1568, 0, 0},
    {472, 472, 3, kNone, 1576, 0, 0},
    {473, 474, 8, kNone, 1578, 1, 0},
    {475, 475, 3, kNone, 1580, 0, 0},
    {476, 476, 8, kNone, 1582, 0, 0},
    {477, 477, 5, kNone, 1584, 0, 0},
    {478, 478, 3, kNone, 1592, 0, 0},
    {479, 480, 8, kNone, 1594, 1, 0},
    {481, 482, 3, kNone, 1596, 2, 0},
    {483, 483, 8, 3, 749, 0, 0},
    // On/off bits of the three flag words of the private part.
    {1281, 1283, 1, kNone, 288, 0, 0, 0},
    {1284, 1284, 1, 5, 288, 0, 0, 3},  // stored inverted
    {1285, 1295, 1, kNone, 288, 0, 0, 4},
    {1296, 1302, 1, 8, 288, 0, 0, 15},
    {1303, 1312, 1, kNone, 288, 0, 0, 22},
    {1313, 1321, 1, kNone, 292, 0, 0, 0},
    {1322, 1322, 1, 3, 292, 0, 0, 9},
    {1323, 1331, 1, kNone, 292, 0, 0, 10},
    {1332, 1332, 1, 3, 292, 0, 0, 19},
    {1333, 1344, 1, kNone, 292, 0, 0, 20},  // 1335 fonttype
    {1345, 1376, 1, kNone, 1516, 0, 0, 0},
};

// Block 1, the DevmodeExtension (offsets from the start of the extension).
constexpr ItemRun kExtensionRuns[] = {
    {1793, 1794, 3, kNone, 0, 2, 0},
    {1795, 1795, 6, kNone, 4, 0, 258},
    {1796, 1796, 3, kNone, 262, 0, 0},
    {1797, 1797, 6, kNone, 264, 0, 82},
    {1798, 1798, 6, kNone, 346, 0, 166},
    {1799, 1799, 6, kNone, 512, 0, 522},
    {1800, 1804, 3, kNone, 1034, 2, 0},
    {1805, 1805, 6, kNone, 1044, 0, 10},
    {1806, 1806, 6, kNone, 1054, 0, 58},
    {1807, 1812, 3, kNone, 1112, 2, 0},
    {1813, 1813, 6, kNone, 1124, 0, 10},
    {1814, 1815, 3, kNone, 1134, 2, 0},
    {1816, 1816, 6, kNone, 1138, 0, 120},
    {1817, 1818, 6, kNone, 1258, 42, 42},
    {1819, 1820, 6, kNone, 1342, 82, 82},
    {1821, 1821, 6, kNone, 1506, 0, 418},
    {1822, 1823, 6, kNone, 1924, 62, 62},
    {1824, 1824, 3, kNone, 2048, 0, 0},
    {1825, 1828, 4, kNone, 2052, 4, 0},
    {1829, 1829, 6, kNone, 2072, 0, 256},
    {1830, 1830, 6, kNone, 2328, 0, 258},
    {1831, 1831, 6, kNone, 2586, 0, 50},
    {1832, 1833, 6, kNone, 2636, 258, 258},
    {1834, 1853, 3, kNone, 3152, 2, 0},
    {1854, 1854, 6, kNone, 3196, 0, 2},
    {1855, 1855, 5, kNone, 3200, 0, 0},
    {1856, 1856, 3, kNone, 3204, 0, 0},
    {1857, 1857, 6, kNone, 3206, 0, 522},
    {1858, 1858, 6, kNone, 3732, 0, 58},
    {1859, 1860, 3, kNone, 3790, 2, 0},
    {1861, 1862, 8, kNone, 3800, 8, 0},
    {1863, 1864, 2, kNone, 3816, 2, 0},
    {1865, 1865, 6, kNone, 3824, 0, 58},
    {1866, 1867, 3, kNone, 3888, 2, 0},
    {1868, 1868, 6, kNone, 3892, 0, 62},
    {1869, 1875, 5, kNone, 3960, 4, 0},
    {1876, 1876, 6, kNone, 3992, 0, 258},
    {1877, 1877, 6, kNone, 2586, 0, 50},  // same field as 1831
    {1878, 1878, 2, kNone, 4256, 0, 0},
    {1879, 1879, 5, kNone, 4260, 0, 0},
    {1880, 1881, 8, kNone, 4268, 1, 0},
    {1882, 1887, 3, kNone, 4276, 2, 0},
    // On/off bits of the eight flag words of the extension.
    {2305, 2528, 1, kNone, 3960, 0, 0, 0},  // words 3960, 3964, ... 3984
    {2529, 2560, 1, kNone, 4260, 0, 0, 0},
};

// Block 2, PrinterData (offsets from the start of the record).
constexpr ItemRun kPrinterRuns[] = {
    {8202, 8202, 3, kNone, 0, 0, 0},  // record size
    {8204, 8204, 3, kNone, 2, 0, 0},  // version word
    {8203, 8203, 3, kNone, 4, 0, 0},  // signature word
    {8206, 8206, 1, kNone, 12, 0, 0},
    // 4098 Option_OCT, 4099 Option_HardDisk, 4103 Option_Duplex, 4108 Option_SideTray,
    // 4110 Option_Interposer, 4113 Option_PBExp, 4121 Option_FoldedPaperTray,
    // 4122 Option_BookletTray, 4125 Option_FaxKit, 4126 Option_Exit2, 4127 Option_Glossy
    {4097, 4128, 1, kNone, 8, 0, 0, 0},
    {4161, 4161, 1, kNone, 8, 0, 0, 14},    // the same bit as 4111
    {4129, 4160, 1, kNone, 4444, 0, 0, 0},  // 4142 Option_SIPFax; 4145 without a bit
    {4353, 4355, 8, kNone, 3048, 1, 0},     // 4355 Option_MemorySelect
    {4356, 4358, 8, kNone, 4428, 1, 0},     // Paper_Setting, Option_InTray, Paper_Switch_8K16K
    {4359, 4359, 8, kNone, 4436, 0, 0},     // Option_Finisher, Option_Punch
    {4360, 4360, 8, kNone, 4448, 0, 0},
    {4361, 4361, 8, kNone, 4449, 0, 0},
    {4362, 4362, 8, kNone, 4460, 0, 0},  // Option_HiCapacityTray
    {4363, 4363, 8, kNone, 3032, 0, 0},  // Punch_Hole
    {4364, 4364, 3, kNone, 3040, 0, 0},
    {4365, 4365, 3, kNone, 888, 0, 0},
    {4366, 4366, 3, kNone, 4736, 0, 0},
    {4367, 4367, 8, kNone, 4738, 0, 0},
    {4368, 4368, 8, kNone, 5304, 0, 0},  // Option_HCS
    {4369, 4369, 8, kNone, 5432, 0, 0},  // Option_FaxCardType
    {4370, 4371, 3, kNone, 5440, 2, 0},
    {4609, 4640, 1, kNone, 2988, 0, 0, 0},
    {5121, 5121, 6, kNone, 18, 0, 66},
    {5123, 5123, 3, kNone, 884, 0, 0},
    {5126, 5126, 3, kNone, 890, 0, 0},
    {5127, 5127, 3, kNone, 16, 0, 0},
    {5129, 5129, 6, kNone, 1134, 0, 50},
    {5130, 5130, 6, kNone, 1098, 0, 10},
    {5131, 5132, 3, kNone, 1108, 2, 0},
    {5134, 5135, 3, kNone, 1120, 2, 0},
    {5136, 5136, 3, kNone, 1132, 0, 0},
    {5137, 5137, 3, kNone, 1188, 0, 0},
    {5138, 5138, 8, kNone, 1196, 0, 0},
    {5141, 5141, 6, kNone, 1208, 0, 12},
    {5142, 5142, 3, kNone, 1220, 0, 0},
    {5143, 5143, 6, kNone, 1222, 0, 12},
    {5144, 5145, 3, kNone, 1234, 2, 0},
    {5146, 5146, 3, kNone, 1244, 0, 0},
    {5147, 5147, 6, kNone, 1246, 0, 258},
    {5148, 5148, 6, kNone, 1508, 0, 26},
    {5149, 5149, 8, kNone, 1534, 0, 0},
    {5150, 5150, 6, kNone, 1536, 0, 66},
    {5152, 5152, 6, kNone, 2992, 0, 26},
    {5153, 5153, 8, kNone, 3024, 0, 0},  // Special1
    {5155, 5157, 3, kNone, 3034, 2, 0},
    {5159, 5161, 6, kNone, 3052, 34, 34},
    {5162, 5162, 8, kNone, 3836, 0, 0},
    {5163, 5163, 8, kNone, 3844, 0, 0},  // AccountMode
    {5164, 5165, 8, kNone, 3845, 1, 0},  // popup_admin, popup_user
    {5166, 5167, 6, kNone, 3848, 66, 66},
    {5168, 5173, 1, kNone, 3980, 4, 0},
    {5174, 5174, 6, kNone, 4004, 0, 66},
    {5175, 5175, 6, kNone, 4070, 0, 34},
    {5176, 5176, 6, kNone, 4104, 0, 66},
    {5177, 5177, 8, kNone, 4170, 0, 0},
    {5178, 5178, 3, kNone, 4172, 0, 0},
    {5179, 5180, 6, kNone, 4174, 50, 50},
    {5181, 5182, 6, kNone, 4274, 34, 34},
    {5183, 5183, 8, kNone, 4342, 0, 0},
    {5184, 5184, 6, kNone, 4344, 0, 50},
    {5185, 5185, 6, kNone, 4394, 0, 34},
    {5186, 5186, 1, kNone, 4452, 0, 0},
    {5187, 5198, 3, kNone, 4462, 2, 0},
    {5199, 5201, 1, kNone, 4560, 4, 0},
    {5202, 5202, 8, kNone, 4572, 0, 0},
    {5203, 5203, 1, kNone, 4728, 0, 0},
    {5204, 5204, 8, kNone, 4739, 0, 0},
    {5205, 5205, 8, kNone, 5397, 0, 0},
    {5206, 5206, 8, kNone, 5398, 0, 0},
    {5207, 5207, 6, kNone, 5400, 0, 26},
    {5208, 5209, 6, kNone, 5452, 346, 346},
    {5633, 5642, 3, kNone, 896, 2, 0},
    {5643, 5647, 6, kNone, 916, 30, 30},
    {5648, 5648, 1, kNone, 880, 0, 0},
    {5649, 5649, 3, kNone, 886, 0, 0},
    {5650, 5650, 1, kNone, 1072, 0, 0},
    {5651, 5651, 3, kNone, 1112, 0, 0},
    {5652, 5652, 8, kNone, 1602, 0, 0},
    {5653, 5654, 3, kNone, 1204, 2, 0},
    {8201, 8201, 1, kNone, 892, 0, 0},
    {8205, 8205, 5, kNone, 1124, 0, 0},  // the printer's KORVA version
    {8207, 8207, 5, kNone, 1504, 0, 0},
    {8208, 8208, 3, kNone, 2438, 0, 0},
    {8209, 8209, 6, kNone, 2440, 0, 44},
    {8210, 8210, 3, kNone, 2984, 0, 0},
    {8211, 8211, 8, kNone, 3154, 0, 0},
    {8212, 8212, 6, kNone, 4492, 0, 66},
    {8213, 8213, 6, kNone, 5312, 0, 84},
    {8214, 8214, 8, kNone, 5396, 0, 0},
    {8215, 8215, 3, kNone, 5444, 0, 0},
    // Two tables of 15 records of five unsigned 16-bit fields (10 bytes a record):
    // items first+k are field 0 of record k, first+15+k field 1, and so on.
    {6145, 6159, 3, kNone, 1608, 10, 0},
    {6160, 6174, 3, kNone, 1610, 10, 0},
    {6175, 6189, 3, kNone, 1612, 10, 0},
    {6190, 6204, 3, kNone, 1614, 10, 0},
    {6205, 6219, 3, kNone, 1616, 10, 0},
    {6220, 6234, 3, kNone, 4574, 10, 0},
    {6235, 6249, 3, kNone, 4576, 10, 0},
    {6250, 6264, 3, kNone, 4578, 10, 0},
    {6265, 6279, 3, kNone, 4580, 10, 0},
    {6280, 6294, 3, kNone, 4582, 10, 0},
    {6295, 6324, 3, kNone, 4744, 2, 0},
    {6401, 6410, 6, kNone, 2484, 50, 50},
    {6411, 6420, 6, kNone, 4804, 50, 50},
    // 20 user paper slots of 68 bytes {width, length, 64-byte name}; slots 0-9 from
    // offset 1758, slots 10-19 from offset 3156.
    {5889, 5898, 3, kNone, 1758, 68, 0},
    {5899, 5908, 3, kNone, 3156, 68, 0},
    {5909, 5918, 3, kNone, 1760, 68, 0},
    {5919, 5928, 3, kNone, 3158, 68, 0},
    {5929, 5938, 6, kNone, 1762, 68, 64},
    {5939, 5948, 6, kNone, 3160, 68, 64},
};

struct GroupRange {
    uint16_t block;
    DDMID first;
    DDMID last;
    size_t rows;  // the group's fixed row count, checked at start-up
};

// The 13 layout groups in search order.
constexpr GroupRange kGroupRanges[] = {
    {0, 0x101, 0x12F, 45},   {0, 0x130, 0x15F, 46},   {0, 0x160, 0x18F, 47},   {0, 0x190, 0x1BF, 28},
    {0, 0x1C0, 0x1E3, 36},   {0, 0x501, 0x560, 96},   {1, 0x701, 0x75F, 95},   {1, 0x901, 0xA00, 256},
    {2, 0x1001, 0x1113, 84}, {2, 0x1201, 0x1220, 32}, {2, 0x1401, 0x1459, 79}, {2, 0x1601, 0x2017, 297},
    {0, 0x0001, 0x0019, 25},
};
constexpr size_t kGroupCount = std::size(kGroupRanges);
constexpr size_t kRowCount = detail::kItemRowCount;

// Bit-item ranges, each with its mask list.
struct BitRange {
    DDMID first;
    DDMID last;
};
constexpr BitRange kBitRanges[] = {{0x501, 0x560}, {0x901, 0xA00}, {0x1001, 0x1041}, {0x1201, 0x1220}};

template <class F>
constexpr void ForEachRunItem(F&& f) {
    auto walk = [&](const auto& runs) {
        for (const ItemRun& run : runs) {
            for (uint32_t id = run.first; id <= run.last; ++id) {
                const uint32_t k = id - run.first;
                size_t offset = run.offset + k * run.step;
                if (run.bit >= 0) offset = run.offset + 4 * ((run.bit + k) / 32);
                f(ItemLayoutRow{static_cast<DDMID>(id), run.type, run.as, offset, run.bytes});
            }
        }
    };
    walk(kPrivateRuns);
    walk(kExtensionRuns);
    walk(kPrinterRuns);
    walk(kPublicRuns);
}

struct ExpandedTable {
    std::array<ItemLayoutRow, kRowCount> rows{};
    std::array<size_t, kGroupCount + 1> group_start{};
};

// Rows grouped by layout group, in the order of the runs above.
constexpr ExpandedTable Expand() {
    ExpandedTable t{};
    size_t n = 0;
    for (size_t g = 0; g < kGroupCount; ++g) {
        t.group_start[g] = n;
        ForEachRunItem([&](const ItemLayoutRow& row) {
            if (row.id < kGroupRanges[g].first || row.id > kGroupRanges[g].last) return;
            if (n >= kRowCount) throw "more rows than the table holds";
            t.rows[n++] = row;
        });
        if (n - t.group_start[g] != kGroupRanges[g].rows) throw "group row count differs from its layout";
    }
    t.group_start[kGroupCount] = n;
    if (n != kRowCount) throw "row count differs";
    return t;
}
constexpr ExpandedTable kTable = Expand();

// Mask lists: bits 0 to 31 run through consecutive identifiers, word after word.
// In the 0x1001 list, 0x1031 has no mask and 0x1041 shares bit 14 with 0x100F.
template <size_t N>
constexpr std::array<ItemBitMask, N> MakeMaskList(DDMID first, DDMID last) {
    std::array<ItemBitMask, N> list{};
    size_t n = 0;
    for (uint32_t id = first; id <= last; ++id) {
        if (id == 0x1031) continue;
        uint32_t mask = 1u << ((id - first) % 32);
        if (id == 0x1041) mask = 0x4000;
        list[n++] = ItemBitMask{static_cast<DDMID>(id), mask};
    }
    if (n + 1 != N) throw "mask list size";
    list[n] = ItemBitMask{0, 0};
    return list;
}
constexpr auto kMasks0501 = MakeMaskList<96 + 1>(0x501, 0x560);
constexpr auto kMasks0901 = MakeMaskList<256 + 1>(0x901, 0xA00);
constexpr auto kMasks1001 = MakeMaskList<64 + 1>(0x1001, 0x1041);
constexpr auto kMasks1201 = MakeMaskList<32 + 1>(0x1201, 0x1220);
constexpr std::span<const ItemBitMask> kMaskLists[] = {kMasks0501, kMasks0901, kMasks1001, kMasks1201};

constexpr bool InBitRange(DDMID id) {
    for (const BitRange& r : kBitRanges)
        if (id >= r.first && id <= r.last) return true;
    return false;
}

// The mask of a bit item as the lists give it (first row of the identifier wins).
constexpr uint32_t SearchMask(DDMID id) {
    for (size_t i = 0; i < std::size(kBitRanges); ++i) {
        if (id < kBitRanges[i].first || id > kBitRanges[i].last) continue;
        for (const ItemBitMask& m : kMaskLists[i]) {
            if (m.id == 0) break;
            if (m.id == id) return m.mask;
        }
    }
    return 0;
}

constexpr detail::ItemIndex MakeIndex() {
    detail::ItemIndex index{};
    for (auto& e : index.by_id) e = detail::kIndexOutside;
    for (size_t g = 0; g < kGroupCount; ++g) {
        for (uint32_t id = kGroupRanges[g].first; id <= kGroupRanges[g].last; ++id)
            index.by_id[id] = detail::kIndexNoRow;
    }
    index.layout = kTable.rows;
    for (size_t g = 0; g < kGroupCount; ++g) {
        for (size_t r = kTable.group_start[g]; r < kTable.group_start[g + 1]; ++r) {
            const ItemLayoutRow& row = kTable.rows[r];
            // The search takes the first row of an identifier.
            if (index.by_id[row.id] >= 0) continue;
            index.by_id[row.id] = static_cast<int16_t>(r);
            const bool bit = InBitRange(row.id);
            index.rows[r] = detail::IndexedRow{kGroupRanges[g].block, bit ? SearchMask(row.id) : 0u, bit};
        }
    }
    return index;
}

}  // namespace

namespace detail {

constexpr ItemIndex kItemIndex = MakeIndex();

}  // namespace detail

namespace {

constexpr std::array<ItemLayoutGroup, kGroupCount> MakeGroups() {
    std::array<ItemLayoutGroup, kGroupCount> groups{};
    for (size_t g = 0; g < kGroupCount; ++g) {
        groups[g] = ItemLayoutGroup{
            kGroupRanges[g].block, kGroupRanges[g].first, kGroupRanges[g].last,
            std::span<const ItemLayoutRow>(detail::kItemIndex.layout.data() + kTable.group_start[g],
                                           kTable.group_start[g + 1] - kTable.group_start[g])};
    }
    return groups;
}
constexpr std::array<ItemLayoutGroup, kGroupCount> kGroups = MakeGroups();

}  // namespace

std::span<const ItemLayoutGroup> ItemLayoutTable() {
    return kGroups;
}

std::span<const std::span<const ItemBitMask>> ItemBitMaskTable() {
    return kMaskLists;
}

bool IsBitItem(DDMID id) {
    return InBitRange(id);
}

bool GetItemBitMask(DDMID id, uint32_t* mask) {
    if (mask == nullptr) return false;
    const uint32_t found = SearchMask(id);
    if (found == 0) return false;
    *mask = found;
    return true;
}

}  // namespace kelv::settings
