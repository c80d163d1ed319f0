// The language of the resource module and the fax cover-sheet layout default (item
// 1804) that follows it: 1 unless the texts are Japanese.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "settings/model/model_locale.h"
#include "settings/model/model_reader.h"
#include "settings/model/model_records.h"
#include "settings/services/module_test_support.h"

namespace kelv::settings {
namespace {

class ResourceLanguageTest : public ModuleFixture {
  protected:
    void TearDown() override {
        ReleaseModelReaders(&main_, &linked_);
        ModuleFixture::TearDown();
    }
    // Installs the driver with `resource_module` as its resource module and opens the
    // sample model.
    void Prepare(const char* resource_module) {
        Install(resource_module, "kelvrs.xrs");
        InstallDriverModule(true, false);
        for (const char* f : {"KVC5500.DDD", "KVC5500L.DDD", "kvc5500m.xrs", "kvc5500a.xrs", "kvc5500l.xrs"}) {
            const std::filesystem::path target = std::filesystem::path(root()) / "c/models" / f;
            std::filesystem::create_directories(target.parent_path());
            std::filesystem::copy_file(std::filesystem::path(BuildOut()) / f, target,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        ASSERT_EQ(LoadModelFiles(u"C:\\models\\KVC5500.DDD", &main_, &linked_), kModelOk);
    }
    std::vector<uint8_t> Default1804() {
        std::vector<uint8_t> value;
        uint16_t type = 0;
        EXPECT_EQ(ReadItemDefaultFromModel(&main_, &linked_, 1804, &value, &type), kModelOk);
        return value;
    }

    ModelReader main_{};
    ModelReader linked_{};
};

TEST_F(ResourceLanguageTest, EnglishTextsGiveTheSecondLayout) {
    Prepare("kelvrs.xrs");
    int lang = 0;
    ASSERT_TRUE(GetResourceLangId(&lang));
    EXPECT_EQ(lang, 1033);
    EXPECT_EQ(Default1804(), (std::vector<uint8_t>{1, 0}));
}

TEST_F(ResourceLanguageTest, JapaneseTextsKeepTheModelDefault) {
    Prepare("settings_lang_1041.xrs");
    int lang = 0;
    ASSERT_TRUE(GetResourceLangId(&lang));
    EXPECT_EQ(lang, 1041);
    EXPECT_EQ(Default1804(), (std::vector<uint8_t>{0, 0}));  // the sample's own default
}

}  // namespace
}  // namespace kelv::settings
