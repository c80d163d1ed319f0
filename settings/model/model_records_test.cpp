// Every record kind of the sample model, parsed and checked against the values written
// in models/kvc5500.yaml, with the accessors and the full-parse details.
#include "settings/model/model_records.h"

#include <array>
#include <vector>

#include "settings/model/model_test_support.h"

namespace kelv::settings::testing {
namespace {

// Loads the installed sample model before each test, then parses its records and compares their
// fields with fixed expected values. Tests share two readers, main_ and linked_: a record is
// fetched by kind and id, cast to its struct with As, and read directly or through the accessors
// of the model code. Record parses with details unless its last argument is false, so several
// tests fetch one record both ways to show what the brief parse leaves out. Expected numbers
// belong to the sample file and have to change together with it.
class SampleRecordsTest : public ModelFileTest {
  protected:
    void SetUp() override {
        ModelFileTest::SetUp();
        // A fatal failure in SetUp keeps gtest from running the test body, so no test reads from
        // readers that failed to load.
        ASSERT_EQ(Load(InstallSample()), kModelOk);
    }
};

TEST_F(SampleRecordsTest, EveryRecordOfEveryKindParses) {
    // Counts of the sample's directory, kind by kind; every record parses with and
    // without details.
    struct Count {
        uint16_t kind, count;
    } counts[] = {{3, 11}, {4, 237}, {5, 6}, {6, 2}, {7, 28}, {8, 0}, {9, 7}, {10, 9},
                  {11, 2}, {12, 8}, {13, 27}, {14, 699}, {15, 24}, {16, 1}, {18, 2}, {19, 9},
                  {20, 2}, {21, 1}, {22, 11}, {23, 2}, {24, 1}, {25, 5}};
    // Kind 8 has count 0, so for it the loop below does nothing and the count check is the whole
    // test.
    for (const Count& c : counts) {
        EXPECT_EQ(GetModelRecordCount(&main_, c.kind), c.count) << "kind " << c.kind;
        // Positions start at 1. The bound comes from the reader, not from the table, so after a
        // count mismatch the records really present are still parsed.
        for (uint16_t i = 1; i <= GetModelRecordCount(&main_, c.kind); ++i) {
            for (bool full : {false, true}) {
                ModelRecord* rec = nullptr;
                // This must be fatal: rec starts as null and is dereferenced right below.
                ASSERT_EQ(GetModelRecordAt(full, &main_, &linked_, c.kind, i, &rec), kModelOk)
                    << "kind " << c.kind << " #" << i;
                // A non-fatal check, so a wrong kind still reaches the release of the record.
                EXPECT_EQ(rec->kind, c.kind);
                ReleaseModelRecord(&rec, -1);
            }
        }
    }
    // Options are numbered 1..N in directory order.
    for (uint16_t kind : {13, 14})
        for (uint16_t i = 1; i <= GetModelRecordCount(&main_, kind); ++i) {
            ModelDirectoryEntry e;
            ASSERT_EQ(FindModelDirectoryEntry(&main_, kind, false, i, &e), kModelOk);
            EXPECT_EQ(e.id, i);
        }
}

TEST_F(SampleRecordsTest, FeaturesAndOptions) {
    ModelRecordPtr paper = Record(4, 8);
    const auto& f = As<ModelFeature>(paper);
    EXPECT_EQ(U8(f.name), "Paper Size");
    EXPECT_EQ(U8(f.second_name), "Size");
    EXPECT_EQ(f.list_kind, 2);
    // The default is a 1-based position, so 2 means the second of the eight options,
    // option_ids[1], and not a record with id 2.
    EXPECT_EQ(f.default_option, 2);
    EXPECT_EQ(f.option_ids.size(), 8u);
    EXPECT_EQ(f.icon_id, 1);
    EXPECT_EQ(paper->source, kModelFileMain);

    ModelRecordPtr fax = Record(3, 4125);  // placed in the linked file
    EXPECT_NE(fax->source, kModelFileMain);
    EXPECT_EQ(fax->reader, &linked_);
    // 0x500 is 1280, the version of the linked file that holds the record. It lies above 1024, the
    // format from which a feature carries a second name.
    EXPECT_EQ(fax->format_version, 0x500u);
    EXPECT_EQ(U8(As<ModelFeature>(fax).name), "Fax Card");

    // The feature's list holds ids of kind 14 records. The option found this way points on to its
    // paper through target kind 10 and target id 8.
    ModelRecordPtr a3 = Record(14, f.option_ids[0]);
    const auto& o = As<ModelOption>(a3);
    EXPECT_EQ(U8(o.name), "A3");
    EXPECT_EQ(o.target_kind, 10);
    EXPECT_EQ(o.target_id, 8);
    EXPECT_TRUE(o.has_details);
    EXPECT_EQ(o.value.type, 2);
    EXPECT_EQ(o.value.length, 2);
    EXPECT_EQ(o.value.Bytes()[0], 8);
    EXPECT_EQ(o.icon_id, 1);
    // The brief parse of the same option skips the reference id and the id lists but still reads
    // the value, so values can be compared without paying for details.
    ModelRecordPtr brief = Record(14, f.option_ids[0], false);
    EXPECT_FALSE(As<ModelOption>(brief).has_details);
    EXPECT_EQ(As<ModelOption>(brief).value.type, 2);
}

TEST_F(SampleRecordsTest, TraysAndPapers) {
    ModelRecordPtr tray = Record(5, 3);  // tray 2
    ModelPoint start, end;
    ASSERT_EQ(GetTrayRectStart(tray.get(), &start), kModelOk);
    ASSERT_EQ(GetTrayRectEnd(tray.get(), &end), kModelOk);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::array{start.x, start.y, end.x, end.y}), (std::array<int16_t, 4>{10, 32, 90, 52}));
    uint16_t v = 0;
    EXPECT_EQ(GetTrayEntry(tray.get(), 4, &v), kModelOk);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(GetTrayEntryCode(tray.get(), 3, &v), kModelOk);
    EXPECT_EQ(v, 2);
    // Entries count from 1 and this tray has four, so both 5 and 0 fall outside the list.
    EXPECT_EQ(GetTrayEntry(tray.get(), 5, &v), kModelNotFound);
    EXPECT_EQ(GetTrayEntry(tray.get(), 0, &v), kModelNotFound);
    EXPECT_EQ(U8(*GetModelRecordName(tray.get())), "Tray 2");
    EXPECT_EQ(U8(As<ModelTray>(Record(5, 1)).second_name), "T1");

    ModelRecordPtr user = Record(10, 256);
    ModelPoint p, q;
    ASSERT_EQ(GetPaperSize(user.get(), &p), kModelOk);
    // Units are 0.1 mm: 2100 by 2970 is 210 by 297 mm.
    EXPECT_EQ((std::array{p.x, p.y}), (std::array<int16_t, 2>{2100, 2970}));
    ASSERT_EQ(GetCustomSizeMin(user.get(), &p), kModelOk);
    ASSERT_EQ(GetCustomSizeMax(user.get(), &q), kModelOk);
    // The custom size runs from 90 x 148 mm to 304.8 x 1200 mm.
    EXPECT_EQ((std::array{p.x, p.y, q.x, q.y}), (std::array<int16_t, 4>{900, 1480, 3048, 12000}));
    ASSERT_EQ(GetPaperMargins(user.get(), &p, &q), kModelOk);
    EXPECT_EQ((std::array{p.x, p.y, q.x, q.y}), (std::array<int16_t, 4>{42, 42, 42, 42}));
    // Fatal because the next line dereferences the optional; paper 9 below shows that a record of
    // the same kind may lack this pair.
    ASSERT_TRUE(As<ModelPaper>(user).fourth);
    EXPECT_EQ(As<ModelPaper>(user).fourth->b.x, 100);
    EXPECT_FALSE(As<ModelPaper>(Record(10, 9)).fourth);
    uint16_t word = 0;
    EXPECT_EQ(GetModelRecordExtWord(Record(10, 9).get(), &word), kModelOk);
    EXPECT_EQ(word, 9);
    // Accessors of another kind answer 1.
    EXPECT_EQ(GetPaperSize(tray.get(), &p), kModelBad);
    // Index 1 is in range for a list, so the refusal comes from the record's kind.
    EXPECT_EQ(GetTrayEntry(user.get(), 1, &v), kModelBad);
    EXPECT_EQ(U8(As<ModelTrayPaper>(Record(19, 1)).second_name), "Plain Paper");
}

TEST_F(SampleRecordsTest, DeviceFontsKeepNamesValuesAndCodeMaps) {
    ModelRecordPtr sb = Record(11, 1);
    std::u16string face;
    EXPECT_EQ(GetDeviceFontFaceName(sb.get(), 2, &face), kModelOk);
    EXPECT_EQ(U8(face), "Plain Sans");
    EXPECT_EQ(GetDeviceFontFaceName(sb.get(), 3, &face), kModelNotFound);
    EXPECT_EQ(U8(As<ModelDeviceFont>(sb).second_face_names.at(0)), "Sans");
    EXPECT_EQ(GetModelRecordEntryCount(sb.get()), 2);
    uint16_t length = 0, type = 0;
    const ModelValue* value = nullptr;
    ASSERT_EQ(GetModelRecordEntry(sb.get(), 2, &length, &type, &value), kModelOk);
    EXPECT_EQ(type, 6);
    EXPECT_EQ(U8(value->text), "SB");
    EXPECT_EQ(GetModelRecordEntry(sb.get(), 3, &length, &type, &value), kModelNotFound);
    EXPECT_EQ(GetModelRecordEntry(sb.get(), 0, &length, &type, &value), kModelNotFound);
    uint16_t word = 0;
    EXPECT_EQ(GetModelRecordExtWord(sb.get(), &word), kModelOk);
    EXPECT_EQ(word, 0x11);

    // The font data is the metrics block: character range at 35-36 and the code map
    // offset at 83 (from byte 6).
    for (uint16_t id : {1, 2}) {
        ModelRecordPtr font = Record(11, id);
        const std::vector<uint8_t>* data = GetModelRecordEntries(font.get());
        ASSERT_NE(data, nullptr);
        // Guards the fixed indexes below, the highest of which is 84.
        ASSERT_GT(data->size(), 87u);
        // Two bytes, low one first: 0x20 then 0x01 would give 0x0120, or 288.
        const uint32_t map = (*data)[83] | (*data)[84] << 8;
        EXPECT_NE(map, 0u) << id;
        // The offset counts from byte 6, so an offset of 288 means index 294 in the vector, which
        // has to lie inside the data.
        EXPECT_LT(map + 6u, data->size());
        EXPECT_EQ((*data)[25], id == 1 ? 0 : 0x80);  // character set
        // A brief parse yields a null pointer here, not an empty vector, so callers must test for
        // null.
        EXPECT_EQ(GetModelRecordEntries(Record(11, id, false).get()), nullptr);
    }
}

TEST_F(SampleRecordsTest, ImagesPicturesIconsAndBlocks) {
    ModelRecordPtr img = Record(12, 1);
    EXPECT_EQ(As<ModelImage>(img).first, 378);
    // Info header and 128 rows of 378 24-bit pixels, each row padded to 1136 bytes.
    EXPECT_EQ(As<ModelImage>(img).dib.size(), 40u + 1136u * 128u);
    EXPECT_TRUE(As<ModelImage>(Record(12, 1, false)).dib.empty());

    uint16_t first = 0, second = 0;
    auto model_picture = GetSectionPicture(&main_, &linked_, 1, &first, &second);
    ASSERT_TRUE(model_picture);
    EXPECT_EQ(model_picture->size(), 40u + 1136u * 128u);
    EXPECT_EQ((std::array{first, second}), (std::array<uint16_t, 2>{378, 128}));
    // A section without a usable picture gives an empty optional.
    EXPECT_FALSE(GetSectionPicture(&main_, &linked_, 26, &first, &second));

    ModelRecordPtr layer = Record(9, 2);
    int16_t x = 0, y = 0;
    std::vector<uint8_t> dib;
    ASSERT_EQ(GetPictureImage(&main_, &linked_, layer.get(), &x, &y, &dib), kModelOk);
    EXPECT_EQ((std::array{x, y}), (std::array<int16_t, 2>{80, 20}));
    EXPECT_EQ(dib.size(), 40u + 32u * 5u);  // 5 rows of 10 24-bit pixels, padded to 32 bytes
    ASSERT_EQ(As<ModelPicture>(layer).conditions.size(), 1u);
    EXPECT_EQ(As<ModelPicture>(layer).conditions[0].test.item, 4359);
    // The call wants the kind 9 record that places an image, and refuses the image record itself.
    EXPECT_EQ(GetPictureImage(&main_, &linked_, img.get(), &x, &y, &dib), kModelBad);

    // Icons are packed DIBs: {header size, width, doubled height, bit count} at their
    // offsets, and a blob that holds the colour table, the colour rows and the mask.
    struct IconRow {
        uint16_t id;
        uint32_t header, width, height;
        uint16_t bits;
        // For icon 1 the table is 16 colours of 4 bytes (64), each colour row is 16 pixels at 4
        // bits (8 bytes, 128 in all), and each mask row is 2 bytes padded to 4 (64): 296 with the
        // header. The stored height is 32 because it counts the 16 colour rows and the 16 mask
        // rows.
        size_t size;
    } icons[] = {{1, 40, 16, 32, 4, 40 + 16 * 4 + 16 * 8 + 16 * 4},
                 {2, 40, 16, 32, 1, 40 + 2 * 4 + 16 * 4 + 16 * 4}};
    for (const IconRow& r : icons) {
        // Copied by value, since the record pointer is a temporary that ends with this statement.
        const std::vector<uint8_t> dib = As<ModelBlob>(Record(18, r.id)).bytes;
        // Has to be fatal, because le32 and the read of byte 14 do no bounds check.
        ASSERT_EQ(dib.size(), r.size) << "icon " << r.id;
        auto le32 = [&dib](size_t at) {
            return static_cast<uint32_t>(dib[at] | dib[at + 1] << 8 | dib[at + 2] << 16 | dib[at + 3] << 24);
        };
        // The bit counts, 4 and 1, fit in the low byte at 14. Both sides are widened to uint32_t
        // because std::array deduces a single element type.
        EXPECT_EQ((std::array{le32(0), le32(4), le32(8), uint32_t{dib[14]}}),
                  (std::array{r.header, r.width, r.height, uint32_t{r.bits}}))
            << "icon " << r.id;
    }
    ModelRecordPtr block = Record(16, 1);
    EXPECT_EQ(As<ModelDataBlock>(block).data, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
}

TEST_F(SampleRecordsTest, RulesCommandsAndTheRest) {
    ModelRecordPtr rule = Record(7, 1);
    const auto& r = As<ModelRule>(rule);
    EXPECT_EQ(r.test.item, 321);
    EXPECT_EQ(r.value, 3);
    EXPECT_EQ(U8(r.message), "Booklet needs 2-sided printing.");
    ASSERT_EQ(r.conditions.size(), 1u);
    EXPECT_EQ(r.conditions[0].combinator, 3);
    ASSERT_EQ(r.tests.size(), 1u);
    EXPECT_EQ(r.tests[0].code, 2);
    EXPECT_EQ(As<ModelRule>(Record(7, 2)).conditions[0].combinator, 2);

    ModelRecordPtr cmd = Record(15, 3);
    EXPECT_EQ(U8(*GetCommandText(cmd.get())), "@PJL SET DUPLEX=");
    EXPECT_EQ(U8(*GetCommandValueText(cmd.get())), "ON");
    // For a record of another kind the text accessors return null instead of a result code.
    EXPECT_EQ(GetCommandText(rule.get()), nullptr);

    // Query 1 reads the firmware; query 2 the finisher, query 4 the fax unit.
    ModelRecordPtr query = Record(22, 2);
    EXPECT_EQ(GetModelRecordEntryCount(query.get()), 6);
    std::u16string s;
    EXPECT_EQ(GetModelRecordString(query.get(), 2, &s), kModelOk);
    EXPECT_EQ(U8(s), "FinisherBooklet");
    // Unlike the tray and font lookups, which answer kModelNotFound past the end, this one answers
    // kModelBad, so callers cannot treat the two alike.
    EXPECT_EQ(GetModelRecordString(query.get(), 3, &s), kModelBad);
    uint16_t word = 0;
    EXPECT_EQ(GetModelRecordExtWord(query.get(), &word), kModelOk);
    EXPECT_EQ(word, 0x400);
    EXPECT_EQ(As<ModelDeviceQuery>(Record(22, 4)).value_length, 4);  // value type 1

    ModelRecordPtr map = Record(23, 1);
    ASSERT_EQ(As<ModelTrayMap>(map).triples.size(), 6u);
    // Index 4 is the fifth triple and v[1] its second number; the size check above keeps the
    // access in range.
    EXPECT_EQ(As<ModelTrayMap>(map).triples[4].v[1], 4);

    ModelRecordPtr app = Record(24, 1);
    uint16_t count = 0, item = 0, length = 0, type = 0;
    const ModelValue* value = nullptr;
    ASSERT_EQ(GetAppPresetCount(app.get(), &count), kModelOk);
    EXPECT_EQ(count, 2);
    // The value is lent through the pointer and nothing here frees it; app stays in scope while it
    // is read.
    ASSERT_EQ(GetAppPresetEntry(app.get(), 2, &item, &length, &type, &value), kModelOk);
    EXPECT_EQ(item, 329);
    EXPECT_EQ(U8(value->text), "DRAFT");
    EXPECT_EQ(GetAppPresetEntry(app.get(), 3, &item, &length, &type, &value), kModelNotFound);
    EXPECT_EQ(U8(As<ModelPreset>(app).name), "TEXTEDIT*.EXE");
    EXPECT_EQ(As<ModelPreset>(Record(21, 1)).values.size(), 2u);
    EXPECT_EQ(U8(As<ModelTextPair>(Record(25, 1)).second), "White");
    EXPECT_EQ(As<ModelArray>(Record(20, 2)).count, 3);
}

}  // namespace
}  // namespace kelv::settings::testing
