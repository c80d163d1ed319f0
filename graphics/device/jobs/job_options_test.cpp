// Job options read from the sample printer's settings: the edge cases of each member
// and what an unreadable item or a bad copy count gives.
#include "device/jobs/pdev_test_support.h"
#include "settings/model/model_capabilities.h"

namespace kelv::graphics::testing {
namespace {

// Sets chosen items on a sample printer's defaults, reads the job options from them and checks the
// derived members. ReadWith does this for both tests: each call builds a DEVMODE and loads a
// printer record of its own, so items set for one expectation do not reach the next. The items are
// written before the read, and the version, the printer record and one capability word can be
// varied.
class JobOptionsTest : public SamplePrinterTest {
  protected:
    struct Read {
        JobOptions options{};
        int result = 0;
    };
    // Reads the options from the printer's defaults with `items` set first.
    Read ReadWith(const std::vector<std::pair<DDMID, int64_t>>& items, DWORD version = 0x01020013,
                  bool with_printer_data = true, uint32_t caps_word0 = 0) {
        auto form = CreateDcDevmode();
        auto* devmode = reinterpret_cast<DriverDevmode*>(form.data());
        PrinterData printer_data{};
        settings::ModelContext* context = settings::OpenModelContext(printer_);
        EXPECT_TRUE(settings::LoadPrinterData(printer_, &printer_data, context));
        (void)settings::CloseModelContext(context);
        for (const auto& [id, value] : items) {
            // Reading the item first yields its type and size, so the write below uses the item's
            // own format.
            WORD type = 0;
            LONG size = 0;
            uint64_t slot = 0;
            EXPECT_EQ(settings::GetItemValue(id, devmode, &printer_data, &type, &size, &slot), settings::kItemDone)
                << id;
            EXPECT_EQ(settings::SetItemValueDirect(devmode, &printer_data, id, type, size,
                                                   static_cast<uint64_t>(value)),
                      0)
                << id;
        }
        settings::ModelCapabilities caps;
        caps.words[0] = caps_word0;
        Read r;
        // The null device is accepted because ReadJobOptions makes no use of it. The printer
        // record is withheld only here, after the items have been set through it.
        r.result = ReadJobOptions(nullptr, &r.options, version, devmode, with_printer_data ? &printer_data : nullptr,
                                  &caps);
        return r;
    }
};

TEST_F(JobOptionsTest, MembersFollowTheirItems) {
    EXPECT_EQ(ReadWith({{295, 3}}).options.nup, 1);
    EXPECT_EQ(ReadWith({{295, 4}}).options.nup, 4);
    // Item 262 at 267 alone would turn paper_follows_page on, so the zero shows that the booklet
    // clears it.
    const Read booklet = ReadWith({{321, 2}, {295, 4}, {262, 267}});
    EXPECT_EQ(booklet.options.booklet, 1u);
    EXPECT_EQ(booklet.options.paper_follows_page, 0u);
    EXPECT_EQ(booklet.options.tray_follows_page, 0u);
    EXPECT_EQ(ReadWith({{321, 1}, {296, 514}}).options.poster_columns, 2);
    EXPECT_EQ(ReadWith({{321, 1}, {296, 1}}).options.poster, 0u);  // an unknown grid: no poster
    // These two versions lie on either side of the 0x01020000 limit for cover mode 2.
    EXPECT_EQ(ReadWith({{332, 2}}, 0x01010903).options.cover_mode, 0);
    EXPECT_EQ(ReadWith({{332, 2}}, 0x01020000).options.cover_mode, 2);
    EXPECT_EQ(ReadWith({{270, 1}}).options.color_mode, 1);
    EXPECT_EQ(ReadWith({{270, 2}}).options.color_mode, 2);
    EXPECT_EQ(ReadWith({{270, 0}}).options.color_mode, 0);
    // The page hook implies two other members: no rotation check, and held pages.
    const Read hook = ReadWith({{1343, 1}});
    EXPECT_EQ(hook.options.image_rotation_check, 0u);
    EXPECT_EQ(hook.options.hold_pages, 1u);
    // This version is below 0x01010701, so the mode is -1 and not 0.
    EXPECT_EQ(ReadWith({}, 0x01010601).options.print_mode_1, -1);
}

TEST_F(JobOptionsTest, CopiesDuplexAndUnreadableItems) {
    EXPECT_EQ(ReadWith({{12, 0}}).options.copies, 1);
    EXPECT_EQ(ReadWith({{12, -3}}).options.copies, 1);
    EXPECT_EQ(ReadWith({{12, 5}}).options.copies, 5);
    const Read bad_duplex = ReadWith({{16, 5}});
    EXPECT_EQ(bad_duplex.result, -1);
    EXPECT_EQ(bad_duplex.options.nup, 1);  // the other members are still read
    EXPECT_EQ(ReadWith({{16, 3}}).options.duplex, 2);
    // Without the printer record its switches cannot be read: they count as off.
    const Read no_record = ReadWith({{1350, 1}}, 0x01020013, false);
    EXPECT_EQ(no_record.options.per_page_duplex, 0u);
    EXPECT_EQ(no_record.options.color_usage, 0u);
}

}  // namespace
}  // namespace kelv::graphics::testing
