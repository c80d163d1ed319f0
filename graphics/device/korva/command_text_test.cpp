// Setters that carry text: UTF-16 converted to the ANSI code page, sent up to the
// first zero byte.
#include "device/korva/command_layer.h"
#include "device/korva/korva_test_support.h"
#include "testing/root_fixture.h"

namespace kelv::device {
namespace {

class CommandTextTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        layer_ = CreateCommandLayer({m_.stream, 0x01020000, 0, 0});
        ASSERT_NE(layer_, nullptr);
    }
    void TearDown() override {
        DestroyCommandLayer(layer_);
        RootTest::TearDown();
    }
    device::testing::MemoryStream m_;
    CommandLayer* layer_ = nullptr;
};

TEST_F(CommandTextTest, TextsGoOutInTheAnsiCodePage) {
    ASSERT_EQ(SendTextEE(layer_, 5, u"FORM\u00E9"), 0);
    ASSERT_EQ(SendTextEH(layer_, 4, u"OV\0L"), 0);  // cut at the first zero
    FormRecord form{0, {1, 0, 0, 1, 0, 0}, 2, 'Q', 2100, 2970};
    ASSERT_EQ(SendFormRecord(layer_, form, u"COVER"), 0);
    form.count = 3;  // only the first characters of the name
    form.kind = 0;
    ASSERT_EQ(SendFormRecord(layer_, form, u"COVER"), 0);
    EXPECT_EQ(m_.Lines(), (std::vector<std::string>{"EE 5 \"FORM\\xE9\"", "EH 1 2 \"OV\"",
                                                    "Eg 5 \"COVER\" 1 0 0 1 0 0 2 81 210 297",
                                                    "Eg 3 \"COV\" 1 0 0 1 0 0 0"}));
    EXPECT_EQ(SendTextEE(layer_, 3, nullptr), -1);
    EXPECT_EQ(SendFormRecord(layer_, form, nullptr), -1);
}

}  // namespace
}  // namespace kelv::device
