// The escapes on the sample printer, this process acting as the graphics module: every
// fixed-size record one byte short, exact and one byte long with the result and
// whether the device context changed; the data-push lock; the support answers and the
// edge cases of copies, two-step reads, application settings and stored data.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/escapes/driver_escapes.h"
#include "device/escapes/escape_test_support.h"
#include "device/jobs/job_flow.h"
#include "device/jobs/sample_model_test_support.h"
#include "model_compiler.h"
#include "settings/items/item_access.h"
#include "settings/model/model_locale.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics::testing {
namespace {

// One call's outcome. out keeps the 0xEE fill wherever the escape wrote nothing, so a test can
// tell a zero that was written from a byte left alone.
struct Answer {
    LONG result;
    Bytes out;
};

// Base fixture for the cases below. It holds one device context at a time in pdev_, and the
// helpers that send escapes, take snapshots or build settings records read that pointer, so
// EnableA4 has to succeed first.
class DriverEscapeTest : public A4PrinterTest {
  protected:
    // The device context goes before the base fixture tears down what it was enabled on. The null
    // check covers a case that stopped because EnableA4 failed.
    void TearDown() override {
        if (pdev_ != nullptr) DisablePdev(reinterpret_cast<DHPDEV>(pdev_));
        pdev_ = nullptr;
        A4PrinterTest::TearDown();
    }

    // The device context the escapes of a case go to.
    Pdev* EnableA4() {
        // Hides the base method of the same name to remember the pointer for the helpers and
        // TearDown. A second call overwrites pdev_, so a case that wants a fresh context must
        // disable the old one first.
        pdev_ = A4PrinterTest::EnableA4();
        return pdev_;
    }

    // Stores a numeric item. The item's type and size are read first and passed back to the write,
    // so the caller needs only the id and value. The value travels in the 64-bit slot itself,
    // which is why strings go through SetText instead. A failed assertion returns from this helper
    // only; the calling test goes on.
    void Set(DDMID id, int64_t value) {
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        ASSERT_EQ(settings::GetItemValue(id, &pdev_->devmode, pdev_->printer_data, &type, &size, &slot),
                  settings::kItemDone);
        ASSERT_EQ(settings::SetItemValueDirect(&pdev_->devmode, pdev_->printer_data, id, type, size,
                                               static_cast<uint64_t>(value)),
                  0);
    }

    // The escape with buffers of exactly the sizes given (no buffer for size 0).
    Answer Escape(uint16_t code, const Bytes& in, size_t out_size = 0) {
        Answer a;
        // A fill other than zero matters: the document state and annotation cases expect zeros
        // from refused calls, and a zeroed buffer would pass those checks even if the escape wrote
        // nothing.
        a.out.assign(out_size, 0xEE);
        // The copy gives ServeEscape a buffer of its own, so rows that are sent more than once,
        // such as the held rows of the lock test, keep their bytes.
        Bytes input = in;
        a.result = ServeEscape(pdev_, code, static_cast<ULONG>(input.size()), input.empty() ? nullptr : input.data(),
                               static_cast<ULONG>(out_size), out_size == 0 ? nullptr : a.out.data());
        return a;
    }

    // Everything an escape may change, as bytes.
    Bytes Snapshot() {
        // Two snapshots are compared for equality only. State that is left out here can change
        // without a test noticing, so a new field that an escape writes has to be added for the
        // changed and unchanged checks to cover it.
        Bytes s;
        auto add = [&s](const void* p, size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            s.insert(s.end(), b, b + n);
        };
        add(&pdev_->devmode, sizeof pdev_->devmode);
        add(pdev_->printer_data, sizeof(PrinterData));
        add(&pdev_->job_options, sizeof pdev_->job_options);
        add(&pdev_->doc_page.page_flag, sizeof(DWORD));
        add(&pdev_->doc_page.overlay_page, sizeof(DWORD));
        add(&pdev_->app_escape, sizeof pdev_->app_escape);
        add(&pdev_->geometry, sizeof pdev_->geometry);
        add(&pdev_->copies, sizeof pdev_->copies);
        add(&pdev_->keep_job, sizeof pdev_->keep_job);
        if (const auto* e = static_cast<const EscapeState*>(pdev_->escapes)) {
            // Takes 16 bytes starting at data_push, so the fields that follow it in EscapeState
            // are covered too. Reordering that structure changes what this line compares.
            add(&e->data_push, 16);
            for (const KeptBlock* b : {&e->tmb_info, &e->id_table, &e->sp_info, &e->job_names}) {
                // The size goes in ahead of the bytes, so bytes moving from one block to its
                // neighbour still give a different snapshot. An empty block adds just its four
                // size bytes.
                add(&b->size, 4);
                add(b->bytes, b->size);
            }
        }
        for (const KeptBlock* b : {AppDataBlock(pdev_), ExtraDataBlock(pdev_)}) {
            // The comma joins both calls into one statement under the if; split into two
            // statements without braces, the second would read through a null block.
            if (b != nullptr) add(&b->size, 4), add(b->bytes, b->size);
        }
        if (const auto* h = static_cast<const ReadyJobHeaders*>(pdev_->job_headers)) add(h->bytes.data(), h->bytes.size());
        if (const auto* a = static_cast<const AnnotationParts*>(pdev_->annotations)) {
            // Byte sizes of the five parts in the order of the 768-byte annotation record: 128 at
            // 16, 64 at 144, 522 at 208, 22 at 732 and 12 at 754. The word at 730, between the
            // third and fourth part, is the page number and belongs to no part.
            const size_t sizes[5] = {128, 64, 522, 22, 12};
            for (size_t i = 0; i < 5; ++i)
                if (a->parts[i] != nullptr) add(a->parts[i], sizes[i]);
        }
        // Records only whether a fax list is kept. Replacing one list by another leaves the
        // snapshot equal, so a test of that needs its own check.
        s.push_back(pdev_->fax_data != nullptr ? 1 : 0);
        return s;
    }

    // Starts from the DEVMODE of the open device context, so size, version and model fields match
    // what kEscSetDevmode checks and the copy count alone differs. A test that wants a refusal
    // then spoils one byte of it.
    Bytes DevmodeRecord(int copies) {
        DriverDevmode d = pdev_->devmode;
        d.dm.dmCopies = static_cast<short>(copies);
        Bytes b(sizeof d);
        std::memcpy(b.data(), &d, sizeof d);
        return b;
    }
    Bytes PrinterRecord(uint8_t marker) {
        PrinterData p = *pdev_->printer_data;
        // XOR makes the record differ from the current settings whatever byte 100 holds, as long
        // as marker is not 0. In the size test the record is built on one device context and sent
        // to later ones, so it relies on fresh contexts starting with the same data.
        p.settings_a[100] ^= marker;
        Bytes b(sizeof p);
        std::memcpy(b.data(), &p, sizeof p);
        return b;
    }

    // Starts from an empty vector and relies on Put16 to grow it; the result is exactly 2 bytes,
    // which the size checks depend on.
    static Bytes Word(uint16_t v) {
        Bytes b;
        Put16(b, 0, v);
        return b;
    }
    static Bytes Dword(uint32_t v) {
        Bytes b;
        Put32(b, 0, v);
        return b;
    }
    // Eight bytes: the record's own length as a DWORD, then two words. The length is checked by
    // the escape: the application control test changes it to 9 and gets -4.
    static Bytes Request(uint16_t sub, uint16_t arg) {
        Bytes b;
        Put32(b, 0, 8), Put16(b, 4, sub), Put16(b, 6, arg);
        return b;
    }
    // Adds no terminator, so u"Q" is 2 bytes and the size test sends 1, 2 and 3 bytes of it. The
    // escape has to end the name itself.
    static Bytes Utf16(const std::u16string& text) {
        Bytes b;
        for (size_t i = 0; i < text.size(); ++i) Put16(b, i * 2, text[i]);
        return b;
    }
    // A job header block of two headers in 64-byte slots.
    static Bytes HeaderBlock() {
        // The layout is 16 bytes of lead, two 64-byte slots and a table of one DWORD per header,
        // 152 bytes in all. The lead holds the count 2, the slot size 64, the offset 16 of the
        // first slot and the offset 144 of the table. The table stays zero here, and such a block
        // is accepted.
        Bytes b(16 + 2 * (64 + 4), 0);
        Put32(b, 0, 2), Put32(b, 4, 64), Put32(b, 8, 16), Put32(b, 12, 16 + 2 * 64);
        for (uint32_t i = 0; i < 2; ++i) {
            // A slot starts with the length of its text, 10, and the text follows 4 bytes later.
            // The rest of the slot stays zero.
            Put32(b, 16 + i * 64, 10);
            std::memcpy(b.data() + 16 + i * 64 + 4, "@PJL JOB\n\n", 10);
        }
        return b;
    }
    // Annotation parts: first text, owner, document name, date and time.
    static Bytes Annotation() {
        // The zero fill ends each text, since the lambda writes no terminator. The first 16 bytes
        // and the page word at 730 stay zero on the way in; the read side fills them from the
        // device context.
        Bytes b(768, 0);
        auto text = [&b](size_t at, const std::u16string& t) {
            for (size_t i = 0; i < t.size(); ++i) Put16(b, at + i * 2, t[i]);
        };
        text(16, u"Hello"), text(144, u"Own"), text(208, u"Doc.txt"), text(732, u"2026/12/15"), text(754, u"01:02");
        return b;
    }
    // A fax send list of one recipient.
    static Bytes FaxList() {
        Bytes b = Utf16(u"TSND001");
        // A list is 1442 bytes of head plus 742 for each recipient, so one recipient makes 2184.
        // The resize also puts the zero behind the 14-byte tag, and the count goes in at byte 16.
        b.resize(1442 + 742, 0);
        Put16(b, 16, 1);
        return b;
    }

    // Null until EnableA4 succeeds and again after TearDown. Tests write through it directly to
    // set up state that no escape sets.
    Pdev* pdev_ = nullptr;
};

// ---- sizes --------------------------------------------------------------------------------------

// Each record one byte short, exact and one byte long: the answer, and whether the device
// context changed. Records read from the caller and records written back run apart.
class DriverEscapeSizeTest : public DriverEscapeTest {
  protected:
    void CheckSizes(bool inputs) {
        // Enabled before the table is built, because DevmodeRecord and PrinterRecord copy from the
        // open device context.
        ASSERT_NE(EnableA4(), nullptr);
        enum Side { kIn, kOut };
        struct Row {
            uint16_t code;
            Bytes in;    // the whole record of the sized side (or the input of an output row)
            size_t out;  // the output size of an input row (or the record size of an output row)
            Side side;
            LONG results[3];  // at size - 1, size, size + 1
            // Compared through Snapshot, so it speaks for the state listed there, not for the
            // caller's output buffer. The get escapes therefore expect false even at their right
            // size.
            bool changed[3];
        };
        // A length of 8 and eight bytes of data. One byte short, the input holds 7 of the 8 bytes
        // claimed and gets -4; one byte long, it still holds all 8 and is accepted.
        Bytes store_data = Dword(8);
        store_data.resize(12, 0x41);
        Bytes names(2112, 0x42);
        Bytes id_mask = Dword(0xF0);
        Put32(id_mask, 4, 3);
        Bytes app_state;
        // The 12-byte application state: two DWORDs and two words. The page paper record below is
        // five words, 10 bytes.
        Put32(app_state, 0, 1), Put32(app_state, 4, 1), Put16(app_state, 8, 2), Put16(app_state, 10, 0);
        Bytes paper;
        Put16(paper, 0, 77), Put16(paper, 2, 50), Put16(paper, 4, 51), Put16(paper, 6, 52),
            Put16(paper, 8, 53);
        Bytes placement = Dword(600);
        Put32(placement, 4, 1200);
        // The middle column tells the kinds of record apart. Results of -1, 1, 1 mean a minimum
        // size, where extra bytes are ignored; -1, 1, -1 mean the size has to match exactly. A new
        // escape needs a row here, and a second one if it both reads and writes a record.
        const Row rows[] = {
            {kEscSetCopyCount, Dword(3), 4, kIn, {-1, 1, 1}, {false, true, true}},
            {kEscSetCopyCount, Dword(2), 4, kOut, {-1, 1, 1}, {false, true, true}},
            {kEscGetTechnology, {}, 4, kOut, {0, 1, 1}, {false, false, false}},
            {kEscAppControl, Request(1, 0), 0, kIn, {-4, 1, -4}, {false, true, false}},
            {kEscAppStoreData, store_data, 0, kIn, {-4, 1, 1}, {false, true, true}},
            {kEscGetDevmode, {}, 5896, kOut, {-1, 1, -1}, {false, false, false}},
            {kEscSetDevmode, DevmodeRecord(3), 0, kIn, {-1, 1, -1}, {false, true, false}},
            {kEscGetFaxFlag, {}, 4, kOut, {0, 1, 1}, {false, false, false}},
            {kEscGetPageCount, {}, 4, kOut, {-1, 1, 1}, {false, false, false}},
            {kEscSetPrinterData, PrinterRecord(0x10), 0, kIn, {-1, 1, -1}, {false, true, false}},
            {kEscGetPrinterData, {}, 6148, kOut, {-1, 1, -1}, {false, false, false}},
            {kEscGetPageNumber, {}, 4, kOut, {-1, 1, 1}, {false, false, false}},
            {kEscSetPagePaper, paper, 0, kIn, {-1, 1, -1}, {false, true, false}},
            {kEscDataPush, Word(0), 0, kIn, {-1, 1, 1}, {false, true, true}},
            {kEscDataPush, Word(1), 0, kIn, {-1, 1, 1}, {false, true, true}},
            {kEscSetDocumentName, Utf16(u"Q"), 0, kIn, {-1, 1, 1}, {false, true, true}},
            {kEscSetFaxList, FaxList(), 0, kIn, {-1, 1, 1}, {false, true, true}},
            {kEscSetJobHeaders, HeaderBlock(), 0, kIn, {-1, 1, 1}, {false, true, true}},
            {kEscGetAppState, {}, 12, kOut, {-1, 1, -1}, {false, false, false}},
            {kEscSetAppState, app_state, 0, kIn, {-1, 1, -1}, {false, true, false}},
            {kEscSetWarningShown, Dword(1), 0, kIn, {-1, 1, -1}, {false, true, false}},
            {kEscSetJobNames, names, 0, kIn, {-1, 1, -1}, {false, true, false}},
            {kEscGetAppData, Word(0), 4, kIn, {-1, 1, -1}, {false, false, false}},
            {kEscGetExtraData, Word(0), 4, kIn, {-1, 1, -1}, {false, false, false}},
            {kEscSetIdMask, id_mask, 0, kIn, {-1, 1, -1}, {false, true, false}},
            {kEscPageFlag, Dword(1), 0, kIn, {-1, 1, -1}, {false, true, false}},
            {kEscPageFlag, {}, 4, kOut, {-1, 1, -1}, {false, false, false}},
            {kEscOverlayPage, Dword(5), 0, kIn, {-1, 1, -1}, {false, true, false}},
            {kEscGetJobId, {}, 4, kOut, {-1, 1, 1}, {false, false, false}},
            {kEscQuerySupport, Word(kEscGetDevmode), 0, kIn, {-1, 1, 1}, {false, false, false}},
            {kEscGetOverlayInfo, {}, 44, kOut, {-1, 1, -1}, {false, false, false}},
            {kEscGetAnnotation, {}, 768, kOut, {-1, -1, -1}, {false, false, false}},  // no parts kept yet
            {kEscSetAnnotation, Annotation(), 0, kIn, {-1, 1, -1}, {false, true, false}},
            {kEscWatermarkPass, {}, 4, kOut, {-1, 1, -1}, {false, false, false}},
            {kEscAnnotationPass, Dword(1), 0, kIn, {-1, -1, -1}, {false, false, false}},  // no page open
            // Two placement values; other sizes do nothing, and outside a document the page
            // cannot start.
            {kEscSetOverlayPlacement, placement, 0, kIn, {1, -1, 1}, {false, false, false}},
        };
        for (const Row& row : rows) {
            // Skips the rows of the other side, so that each of the two tests runs its own half of
            // the table.
            if ((row.side == kIn) != inputs) continue;
            const size_t size = row.side == kIn ? row.in.size() : row.out;
            for (int k = 0; k < 3; ++k) {
                // Each case starts from a fresh device context.
                DisablePdev(reinterpret_cast<DHPDEV>(pdev_));
                ASSERT_NE(EnableA4(), nullptr);
                Bytes in = row.in;
                size_t out = row.out;
                if (row.side == kIn) {
                    // Steps through size - 1, size and size + 1 as k goes 0, 1, 2. Shrinking drops
                    // the last byte and growing appends a zero. The sized side is at least 2 bytes
                    // in each row, so the subtraction cannot wrap.
                    in.resize(size - 1 + static_cast<size_t>(k), 0);
                } else {
                    out = size - 1 + static_cast<size_t>(k);
                }
                // Taken after the device context is enabled and right before the call, so a
                // difference can come only from this one escape.
                const Bytes before = Snapshot();
                const Answer a = Escape(row.code, in, out);
                const std::string where = "escape 0x" + std::to_string(row.code) +
                                          (row.side == kIn ? " in " : " out ") +
                                          std::to_string(row.side == kIn ? in.size() : out);
                // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the
                // message names the escape, side and size that failed.
                EXPECT_EQ(a.result, row.results[k]) << where;
                EXPECT_EQ(Snapshot() != before, row.changed[k]) << where;
            }
        }
    }
};

TEST_F(DriverEscapeSizeTest, EveryInputRecordOneShortExactAndOneLong) {
    CheckSizes(true);
}

TEST_F(DriverEscapeSizeTest, EveryOutputRecordOneShortExactAndOneLong) {
    CheckSizes(false);
}

// Sizes no buffer backs, and codes no row serves.
TEST_F(DriverEscapeTest, MissingBuffersAndUnknownCodes) {
    ASSERT_NE(EnableA4(), nullptr);
    Bytes tiny = {1};
    // A right size with a null pointer is answered like a wrong size, on the input side and on the
    // output side.
    EXPECT_EQ(ServeEscape(pdev_, kEscSetDevmode, 5896, nullptr, 0, nullptr), -1);
    EXPECT_EQ(ServeEscape(pdev_, kEscGetDevmode, 0, nullptr, 5896, nullptr), -1);
    EXPECT_EQ(ServeEscape(pdev_, kEscQuerySupport, 1, tiny.data(), 0, nullptr), -1);
    EXPECT_EQ(ServeEscape(pdev_, kEscQuerySupport, 2, nullptr, 0, nullptr), -1);
    // A code with no handler answers 0, which callers can tell from the -1 of a known escape that
    // got a bad buffer.
    EXPECT_EQ(Escape(0x5022, {}).result, 0);
    EXPECT_EQ(Escape(0x1075, {}).result, 0);
    // Codes compare as 16-bit values.
    EXPECT_EQ(Escape(static_cast<uint16_t>(0x10000 + kEscGetJobId), {}, 4).result, 1);
    // Without a valid device context: ERROR_INVALID_PARAMETER and 0, but the support
    // query still answers.
    SetLastError(0);
    // The call has to give up before it touches the output: tiny backs one byte while the size
    // claims four.
    EXPECT_EQ(ServeEscape(nullptr, kEscGetJobId, 0, nullptr, 4, tiny.data()), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    const Bytes asked = Word(kEscGetTechnology);
    EXPECT_EQ(ServeEscape(nullptr, kEscQuerySupport, 2, asked.data(), 0, nullptr), 0x1071);
}

// ---- support answers and Windows escapes ------------------------------------------------------

TEST_F(DriverEscapeTest, SupportAnswersAndCopyCount) {
    ASSERT_NE(EnableA4(), nullptr);
    EXPECT_EQ(Escape(kEscQuerySupport, Word(kEscSetCopyCount)).result, 999);
    EXPECT_EQ(Escape(kEscQuerySupport, Word(kEscGetTechnology)).result, 0x1071);
    // Support for drawing an image depends on state. It reads 0 until the application control
    // request 1 below enables the escapes, then 1.
    EXPECT_EQ(Escape(kEscQuerySupport, Word(kEscAppDrawImage)).result, 0);  // not enabled
    EXPECT_EQ(Escape(kEscQuerySupport, Word(0x5022)).result, 0);
    EXPECT_EQ(Escape(kEscAppControl, Request(1, 0)).result, 1);
    EXPECT_EQ(Escape(kEscQuerySupport, Word(kEscAppDrawImage)).result, 1);

    // The limit is taken from the model's section value rather than written as a number, and only
    // its low 16 bits count.
    const uint32_t maximum = settings::GetModelSectionValue(pdev_->main_reader, 4, 2, 0) & 0xFFFF;
    // With a limit of 1 the rows could not tell cutting to the maximum from raising to the
    // minimum, and the row asking for 2 would fail.
    ASSERT_GT(maximum, 1u);
    struct Row {
        uint32_t requested;
        uint32_t expected;
    };
    // 0xFFFFFFFF has to count as -1 and be raised to 1; read as unsigned, it would be cut to the
    // maximum. The row of 2 stays last because the refusal below checks that the copy count is
    // still 2.
    const Row rows[] = {{5000, maximum}, {0, 1}, {0xFFFFFFFF, 1}, {2, 2}};
    for (const Row& row : rows) {
        const Answer a = Escape(kEscSetCopyCount, Dword(row.requested), 4);
        EXPECT_EQ(a.result, 1);
        EXPECT_EQ(Get32(a.out), row.expected) << row.requested;
        EXPECT_EQ(pdev_->devmode.dm.dmCopies, static_cast<short>(row.expected));
    }
    // Item 1333 switches the copy escape off: the support query drops from 999 to 0, and setting
    // the count is refused without changing the DEVMODE.
    Set(1333, 1);
    EXPECT_EQ(Escape(kEscQuerySupport, Word(kEscSetCopyCount)).result, 0);
    EXPECT_EQ(Escape(kEscSetCopyCount, Dword(3), 4).result, -1);
    EXPECT_EQ(pdev_->devmode.dm.dmCopies, 2);

    const Answer tech = Escape(kEscGetTechnology, {}, 4);
    EXPECT_EQ(tech.out, (Bytes{'M', 'R', 'Q', 0}));
    EXPECT_EQ(Escape(kEscPassThrough, Bytes(16, 1)).result, 0);
}

// ---- settings records --------------------------------------------------------------------------

TEST_F(DriverEscapeTest, SettingsRecordsKeepTheirIdentityAndHidePasscodes) {
    ASSERT_NE(EnableA4(), nullptr);
    // 1604 is the offset at which the extension version starts, so a buffer for just the part
    // before it is refused; callers have to take the whole 5896 bytes.
    EXPECT_EQ(Escape(kEscGetDevmode, {}, 1604).result, -1);
    const Answer devmode = Escape(kEscGetDevmode, {}, 5896);
    ASSERT_EQ(devmode.result, 1);
    EXPECT_EQ(std::memcmp(devmode.out.data(), &pdev_->devmode, 5896), 0);

    // Records of another driver, version or model are refused and change nothing.
    struct Row {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    // Each row spoils one byte of an otherwise acceptable record. Offset 220 is the first byte
    // behind the DEVMODEW, and 1604 is the start of the extension.
    const Row rows[] = {{"dmSize", offsetof(DEVMODEW, dmSize), 0x10},
                        {"dmSpecVersion", offsetof(DEVMODEW, dmSpecVersion), 0x99},
                        {"version word", 220, 0x11},
                        {"model name", 224, u'X'},
                        {"extension version", 1604, 0}};
    for (const Row& row : rows) {
        // The copy count of 7 differs from the current one, so a record that was wrongly taken
        // over would show in the snapshot as well as in the result.
        Bytes record = DevmodeRecord(7);
        record[row.offset] = row.value;
        const Bytes before = Snapshot();
        EXPECT_EQ(Escape(kEscSetDevmode, record).result, -1) << row.what;
        EXPECT_EQ(Snapshot(), before) << row.what;
    }
    // The same record without a spoiled byte is accepted, which shows that the refusals above came
    // from the one byte changed.
    EXPECT_EQ(Escape(kEscSetDevmode, DevmodeRecord(7)).result, 1);
    EXPECT_EQ(pdev_->devmode.dm.dmCopies, 7);
    // Flips one bit in each of the first bytes at offsets 0, 2 and 4 of the printer data; a
    // mismatch in any of these places refuses the record.
    for (size_t at : {size_t{0}, size_t{2}, size_t{4}}) {
        Bytes record = PrinterRecord(1);
        record[at] ^= 0x40;
        EXPECT_EQ(Escape(kEscSetPrinterData, record).result, -1) << at;
    }

    // The copy handed out carries no passcode; the device context keeps its own.
    const std::u16string secret = u"S3CRET";
    // The string size counts the terminator: six characters and the zero make 14 bytes.
    ASSERT_EQ(settings::SetItemValueDirect(&pdev_->devmode, pdev_->printer_data, 5159, settings::kTypeString,
                                           static_cast<LONG>((secret.size() + 1) * 2),
                                           reinterpret_cast<uint64_t>(secret.c_str())),
              0);
    const Answer record = Escape(kEscGetPrinterData, {}, 6148);
    ASSERT_EQ(record.result, 1);
    // Searches the raw bytes for the 12-byte text, so a passcode left at any offset of the record
    // is found, not only one in its own field.
    const std::string bytes(record.out.begin(), record.out.end());
    const std::string wide(reinterpret_cast<const char*>(secret.data()), secret.size() * 2);
    EXPECT_EQ(bytes.find(wide), std::string::npos);
    const auto* own = reinterpret_cast<const char*>(pdev_->printer_data);
    // Without this check the search above would also pass if the passcode had never been stored.
    EXPECT_NE(std::string(own, 6148).find(wide), std::string::npos);
}

// ---- data push, kept blocks and small values ---------------------------------------------------

TEST_F(DriverEscapeTest, DataPushLockHoldsTheSettingsButNotTheBlocks) {
    ASSERT_NE(EnableA4(), nullptr);
    Bytes annotation(768, 0);
    // Word 0 takes the lock and word 1 releases it; other values, such as the 2 at the end, are
    // refused.
    ASSERT_EQ(Escape(kEscDataPush, Word(0)).result, 1);
    ASSERT_TRUE(IsDataPushLocked(pdev_));
    struct Row {
        uint16_t code;
        Bytes in;
    };
    // All six answer 1 while the lock holds, so a caller cannot learn from the result that its
    // record was dropped. The same rows run again after the release.
    const Row held[] = {{kEscSetDevmode, DevmodeRecord(9)},
                        {kEscSetPrinterData, PrinterRecord(2)},
                        {kEscSetDocumentName, Utf16(u"Locked")},
                        {kEscSetFaxList, FaxList()},
                        {kEscSetJobHeaders, HeaderBlock()},
                        {kEscSetAnnotation, Annotation()}};
    for (const Row& row : held) {
        const Bytes before = Snapshot();
        EXPECT_EQ(Escape(row.code, row.in).result, 1) << row.code;
        EXPECT_EQ(Snapshot(), before) << row.code;
    }
    // Blocks are kept whatever the lock.
    EXPECT_EQ(Escape(kEscSetExtraData, Bytes{1, 2, 3}).result, 1);
    ASSERT_NE(ExtraDataBlock(pdev_), nullptr);
    EXPECT_EQ(ExtraDataBlock(pdev_)->size, 3u);

    ASSERT_EQ(Escape(kEscDataPush, Word(1)).result, 1);
    EXPECT_FALSE(IsDataPushLocked(pdev_));
    // Releasing does not return to the starting state: data_push stays at kDataPushed, which no
    // longer counts as locked.
    EXPECT_EQ(static_cast<EscapeState*>(pdev_->escapes)->data_push, kDataPushed);
    for (const Row& row : held) {
        const Bytes before = Snapshot();
        EXPECT_EQ(Escape(row.code, row.in).result, 1) << row.code;
        // Each row now changes the snapshot, which shows that the lock, and not a useless record,
        // kept it equal before.
        EXPECT_NE(Snapshot(), before) << row.code;
    }
    EXPECT_EQ(pdev_->devmode.dm.dmCopies, 9);
    EXPECT_EQ(std::u16string(pdev_->job_options.document_name), u"Locked");
    EXPECT_EQ(Escape(kEscDataPush, Word(2)).result, -1);
}

TEST_F(DriverEscapeTest, KeptBlocksReadBackInTwoSteps) {
    ASSERT_NE(EnableA4(), nullptr);
    struct Row {
        uint16_t set;
        uint16_t get;
    };
    // Both blocks follow one protocol: word 0 asks for the size in a 4-byte buffer, word 1 fetches
    // the bytes into a buffer of exactly that size. With 5 bytes kept, buffers of 4 and 6 are both
    // refused, and so is word 2.
    for (const Row& row : {Row{kEscSetAppData, kEscGetAppData}, Row{kEscSetExtraData, kEscGetExtraData}}) {
        EXPECT_EQ(Get32(Escape(row.get, Word(0), 4).out), 0u);
        EXPECT_EQ(Escape(row.get, Word(1), 4).result, -1);  // nothing kept
        const Bytes block = {9, 8, 7, 6, 5};
        ASSERT_EQ(Escape(row.set, block).result, 1);
        const Answer size = Escape(row.get, Word(0), 4);
        EXPECT_EQ(size.result, 1);
        EXPECT_EQ(Get32(size.out), 5u);
        EXPECT_EQ(Escape(row.get, Word(0), 5).result, -1);
        EXPECT_EQ(Escape(row.get, Word(1), 4).result, -1);
        EXPECT_EQ(Escape(row.get, Word(1), 6).result, -1);
        const Answer data = Escape(row.get, Word(1), 5);
        EXPECT_EQ(data.result, 1);
        EXPECT_EQ(data.out, block);
        EXPECT_EQ(Escape(row.get, Word(2), 5).result, -1);
    }
    // Stored data: its length and header inside the input; 1 to 3 bytes clear the block.
    ASSERT_EQ(Escape(kEscAppControl, Request(1, 0)).result, 1);
    // The length matches the three bytes that follow, so the -1 is for the small length itself and
    // not for a short input.
    Bytes data = Dword(3);
    data.insert(data.end(), {0x61, 0x62, 0x63});
    EXPECT_EQ(Escape(kEscAppStoreData, data).result, -1);
    EXPECT_EQ(AppDataBlock(pdev_)->size, 0u);
    Bytes two = Dword(2);
    two.insert(two.end(), {1, 2});
    // Three bytes are kept first so that the clearing shows: the call is refused with -1, yet the
    // size drops from 3 to 0.
    ASSERT_EQ(Escape(kEscSetAppData, Bytes{4, 4, 4}).result, 1);
    EXPECT_EQ(Escape(kEscAppStoreData, two).result, -1);
    EXPECT_EQ(AppDataBlock(pdev_)->size, 0u);
    // The buffer really holds the 0xFFFD bytes claimed, so the refusal is for the length. With the
    // 4-byte header the record is 65537 bytes.
    Bytes big = Dword(0xFFFD);
    big.resize(4 + 0xFFFD);
    EXPECT_EQ(Escape(kEscAppStoreData, big).result, -4);
    // Claims 100 bytes, but only 46 follow the header.
    Bytes claims = Dword(100);
    claims.resize(50);
    EXPECT_EQ(Escape(kEscAppStoreData, claims).result, -4);
    EXPECT_EQ(Escape(kEscAppStoreData, Dword(0)).result, 1);
    // Stored data lands in the same block that kEscGetAppData reads, without its length header: 10
    // bytes go in and 6 come back.
    Bytes six = Dword(6);
    six.insert(six.end(), {'k', 'e', 'p', 't', '!', '!'});
    ASSERT_EQ(Escape(kEscAppStoreData, six).result, 1);
    EXPECT_EQ(Escape(kEscGetAppData, Word(1), 6).out, (Bytes{'k', 'e', 'p', 't', '!', '!'}));
}

TEST_F(DriverEscapeTest, SmallValuesAndFlags) {
    ASSERT_NE(EnableA4(), nullptr);
    pdev_->job_id = 42;
    pdev_->doc_page.page_number = 3;
    pdev_->doc_page.physical_sides = 5;
    EXPECT_EQ(Get32(Escape(kEscGetJobId, {}, 4).out), 42u);
    EXPECT_EQ(Get32(Escape(kEscGetPageNumber, {}, 4).out), 3u);
    // The page count is read from physical_sides. The 8-byte buffer is accepted because this
    // escape asks only for a minimum of 4.
    EXPECT_EQ(Get32(Escape(kEscGetPageCount, {}, 8).out), 5u);
    // The document state answers by the keep flag.
    struct Row {
        DWORD keep;
        DWORD open;
        LONG result;
        uint32_t value;
    };
    // The value is 1 when exactly one of keep and open is set. With neither, the result is -1 but
    // a 0 is still written, which the 0xEE fill makes visible.
    for (const Row& row : {Row{0, 0, -1, 0}, Row{0, 1, 1, 1}, Row{1, 0, 1, 1}, Row{1, 1, 1, 0}}) {
        pdev_->keep_job = row.keep;
        pdev_->doc_page.document_open = row.open;
        const Answer a = Escape(kEscQueryDocState, {}, 4);
        EXPECT_EQ(a.result, row.result) << row.keep << row.open;
        EXPECT_EQ(Get32(a.out), row.value) << row.keep << row.open;
    }
    // The last row leaves keep_job at 1; it is cleared so that the next escape is seen to set it.
    pdev_->doc_page.document_open = 0;
    pdev_->keep_job = 0;
    EXPECT_EQ(Escape(kEscSetResetKeep, {}).result, 1);
    EXPECT_EQ(pdev_->keep_job, 1u);
    // Page flag: written before set; 1 stores 1, anything else 0.
    EXPECT_EQ(Escape(kEscPageFlag, Dword(1), 4).out, Dword(0));
    // The reply is the 1 stored by the call before, while the new value 7 is stored as 0. The
    // overlay page below differs: it keeps 7 as given.
    EXPECT_EQ(Escape(kEscPageFlag, Dword(7), 4).out, Dword(1));
    EXPECT_EQ(pdev_->doc_page.page_flag, 0u);
    EXPECT_EQ(Escape(kEscOverlayPage, Dword(7)).result, 1);
    EXPECT_EQ(Escape(kEscOverlayPage, {}, 4).out, Dword(7));
    // The document name is cut at 260 units and always ends.
    EXPECT_EQ(Escape(kEscSetDocumentName, Utf16(std::u16string(300, u'n'))).result, 1);
    EXPECT_EQ(std::u16string(pdev_->job_options.document_name), std::u16string(260, u'n'));
    // Three bytes are one whole character, a zero and half a character. The name becomes "a"
    // although 260 characters were there before, so the end has to be written anew each time.
    EXPECT_EQ(Escape(kEscSetDocumentName, Bytes{'a', 0, 'b'}).result, 1);
    EXPECT_EQ(std::u16string(pdev_->job_options.document_name), u"a");
    // A fax list shorter than its recipients, or without its tag, is refused.
    Bytes fax = FaxList();
    // Two recipients need 1442 + 2 * 742 = 2926 bytes, and the list still has 2184.
    Put16(fax, 16, 2);
    EXPECT_EQ(Escape(kEscSetFaxList, fax).result, -1);
    fax = FaxList();
    fax[0] = 'X';
    EXPECT_EQ(Escape(kEscSetFaxList, fax).result, -1);
    EXPECT_EQ(pdev_->fax_data, nullptr);
    // A job header whose placeholder has no room in its header is refused; the block kept.
    ASSERT_EQ(Escape(kEscSetJobHeaders, HeaderBlock()).result, 1);
    Bytes headers = HeaderBlock();
    // This is the second entry of the table, at 144 + 4 = 148. The block accepted just before has
    // to survive the refusal, so the new one must be checked in full before the old one is
    // replaced.
    Put32(headers, 16 + 2 * 64 + 4, 5);  // header 1 is 10 bytes: no room for a tag at 5
    EXPECT_EQ(Escape(kEscSetJobHeaders, headers).result, -1);
    EXPECT_EQ(static_cast<ReadyJobHeaders*>(pdev_->job_headers)->bytes, HeaderBlock());
}

// ---- application escapes ----------------------------------------------------------------------

TEST_F(DriverEscapeTest, ApplicationControlModeAndJobSettings) {
    ASSERT_NE(EnableA4(), nullptr);
    // Kept so that the version can be changed for the capability checks and put back before the
    // job settings.
    const DWORD version = pdev_->app_escape.pdl_version;
    ASSERT_GE(version, kPdlFloor);
    // Capability reply: 18 bytes {18, escape, A, B, C}.
    Answer reply = Escape(kEscAppControl, Request(3, 4353), 18);
    ASSERT_EQ(reply.result, 1);
    EXPECT_EQ(Get32(reply.out, 0), 18u);
    EXPECT_EQ(Get16(reply.out, 4), 0x1071);
    // The fields are packed: the second one is a word, so the DWORDs behind it sit at 6, 10 and 14
    // and are not aligned.
    EXPECT_EQ(Get32(reply.out, 6), 0x8Fu);
    EXPECT_EQ(Get32(reply.out, 10), 0xFF00u);
    // Each kind of failure has its own result: -4 for a wrong size, -1 for no output buffer, -3
    // for an unknown capability and -2 for an unknown request.
    EXPECT_EQ(Escape(kEscAppControl, Request(3, 4353), 17).result, -4);
    EXPECT_EQ(Escape(kEscAppControl, Request(3, 4353)).result, -1);
    EXPECT_EQ(Escape(kEscAppControl, Request(3, 4999), 18).result, -3);
    EXPECT_EQ(Escape(kEscAppControl, Request(9, 0)).result, -2);
    const Answer id = Escape(kEscAppControl, Request(0x6585, 0), 4);
    EXPECT_EQ(id.out, (Bytes{'E', 'P', 'Z', 'Q'}));
    Bytes wrong = Request(1, 0);
    wrong[0] = 9;
    EXPECT_EQ(Escape(kEscAppControl, wrong).result, -4);

    // The image capability follows the PDL version; item 1333 refuses it.
    pdev_->app_escape.pdl_version = 0x01010650;
    EXPECT_EQ(Get32(Escape(kEscAppControl, Request(3, 4354), 18).out, 6), 0x10u);
    pdev_->app_escape.pdl_version = 0x01020014;  // above the ceiling: no row applies
    EXPECT_EQ(Escape(kEscAppControl, Request(3, 4353), 18).result, -3);
    pdev_->app_escape.pdl_version = version;

    // Job settings need the escapes enabled.
    Bytes set_duplex;
    Put32(set_duplex, 0, 8), Put16(set_duplex, 4, 4866), Put16(set_duplex, 6, 4882);
    EXPECT_EQ(Escape(kEscAppJobSetting, set_duplex).result, 0);
    ASSERT_EQ(Escape(kEscAppControl, Request(1, 0)).result, 1);
    // 0x1000 is DM_DUPLEX. While the DEVMODE does not mark the duplex field as present, the
    // request is refused with -6; the bit goes back on before the next try.
    pdev_->devmode.dm.dmFields &= ~0x1000u;
    EXPECT_EQ(Escape(kEscAppJobSetting, set_duplex).result, -6);
    pdev_->devmode.dm.dmFields |= 0x1000u;
    EXPECT_EQ(Escape(kEscAppJobSetting, set_duplex).result, 1);
    EXPECT_EQ(pdev_->app_escape.duplex, 2);
    struct Row {
        uint16_t operation;
        uint16_t value;
        size_t out;
        LONG result;
    };
    // A value that an operation does not take gives -5, an unknown operation -3. Operation 4865
    // needs 2 bytes of output, so 0 and 1 are refused. The accepted value 4 for 4868 is the one
    // checked below, which shows that the refused 3 left nothing behind.
    const Row rows[] = {{4866, 4885, 0, -5}, {4868, 3, 0, -5}, {4868, 4, 0, 1}, {4869, 0, 0, -3},
                        {4865, 0, 0, -1},    {4865, 0, 1, -1}, {4867, 0, 0, -1}, {4865, 0, 2, 1}};
    for (const Row& row : rows) {
        Bytes request;
        Put32(request, 0, 8), Put16(request, 4, row.operation), Put16(request, 6, row.value);
        EXPECT_EQ(Escape(kEscAppJobSetting, request, row.out).result, row.result) << row.operation << " " << row.value;
    }
    EXPECT_EQ(pdev_->app_escape.nup_value, 4);
    EXPECT_EQ(pdev_->app_escape.nup_order, 3);
    // The requests reach the DEVMODE at the end of the document.
    WriteBackAppSettings(pdev_);
    EXPECT_EQ(pdev_->devmode.dm.dmDuplex, 2);
    EXPECT_EQ(GetPdevSettingValue(pdev_, 295), 4u);
    EXPECT_EQ(pdev_->app_escape.changed, 0u);

    // Mode codes: start and stop only before the document.
    pdev_->app_escape.color_model = 1;
    pdev_->color_mode_enforced = 0;
    // The mode steps run only where the device context permits them; a refusal by CheckAppEscape
    // skips them instead of failing the test.
    const LONG allowed = CheckAppEscape(pdev_, 4355, nullptr) == 0 ? 1 : 0;
    if (allowed) {
        // The order matters: 4611 is refused while no mode is started, and 4612 takes effect after
        // 4609 has started one. Once the document start is flagged, 4610 is refused too.
        EXPECT_EQ(Escape(kEscAppMode, Word(4611)).result, -6);
        EXPECT_EQ(Escape(kEscAppMode, Word(4609)).result, 1);
        EXPECT_EQ(Escape(kEscAppMode, Word(4612)).result, 1);
        EXPECT_EQ(pdev_->app_escape.mode_variant, 2);
        EXPECT_EQ(Escape(kEscAppMode, Word(4614)).result, -3);
        pdev_->flags |= kPdevSawStartDoc;
        EXPECT_EQ(Escape(kEscAppMode, Word(4610)).result, -6);
        pdev_->flags &= ~kPdevSawStartDoc;
    }
    // With the colour mode enforced, the start code that worked above answers 0, while a one-byte
    // input is still refused with -1.
    pdev_->color_mode_enforced = 1;
    EXPECT_EQ(Escape(kEscAppMode, Word(4609)).result, 0);
    EXPECT_EQ(Escape(kEscAppMode, Bytes{1}).result, -1);

    // Application state read and written as a 12-byte record.
    const Answer state = Escape(kEscGetAppState, {}, 12);
    EXPECT_EQ(Get32(state.out, 0), 1u);
}

TEST_F(DriverEscapeTest, PaperFamilyOfTheProcessRefillsADefaultSelection) {
    ASSERT_NE(EnableA4(), nullptr);
    EXPECT_EQ(Escape(kEscSetPaperFamily, Word(3)).result, -1);
    EXPECT_EQ(Escape(kEscSetPaperFamily, Bytes{1}).result, -1);
    ASSERT_EQ(Escape(kEscSetPaperFamily, Word(2)).result, 1);
    EXPECT_EQ(settings::GetLocalePaperFamily(0), 2);
    // A selection showing the default paper, its record pointer not ours to read.
    PaperSelection shown{};
    shown.default_paper = 1;
    // An address that cannot be read: the test would crash if the escape followed the pointer from
    // the caller's record. The refilled record carries null instead.
    shown.paper = reinterpret_cast<settings::ModelRecord*>(uintptr_t{0x10});
    Bytes out(sizeof shown);
    std::memcpy(out.data(), &shown, sizeof shown);
    Bytes family = Word(1);
    // One byte short, the selection is refused and the family stays 2, so the output size has to
    // be checked before the process-wide value changes.
    EXPECT_EQ(ServeEscape(pdev_, kEscSetPaperFamily, 2, family.data(), static_cast<ULONG>(out.size() - 1), out.data()),
              -1);
    EXPECT_EQ(settings::GetLocalePaperFamily(0), 2);
    ASSERT_EQ(ServeEscape(pdev_, kEscSetPaperFamily, 2, family.data(), static_cast<ULONG>(out.size()), out.data()), 1);
    EXPECT_EQ(settings::GetLocalePaperFamily(0), 1);
    PaperSelection refilled{};
    std::memcpy(&refilled, out.data(), sizeof refilled);
    EXPECT_EQ(refilled.paper, nullptr);
    EXPECT_GT(refilled.width, 0);
    EXPECT_NE(refilled.form_name[0], 0);
    // The paper family belongs to the process and not to the device context, so TearDown would
    // leave the value for the tests that follow.
    settings::ResetLocalePaperCache();
}

TEST_F(DriverEscapeTest, AnnotationPartsKeptTerminatedAndReadByPlacement) {
    ASSERT_NE(EnableA4(), nullptr);
    pdev_->doc_page.physical_sides = 4;
    pdev_->doc_page.page_number = 9;
    Answer none = Escape(kEscGetAnnotation, {}, 768);
    EXPECT_EQ(none.result, -1);
    // The refused read still fills the record. Its page word is 4, from physical_sides, while the
    // successful read further down expects 9, from page_number; the two fields are set apart so
    // that the source shows.
    EXPECT_EQ(Get16(none.out, 730), 4);
    EXPECT_EQ(Get32(none.out, 0), 0u);

    Bytes in = Annotation();
    // 64 characters fill the 128 bytes of the first part completely. The last one has to give way
    // to the terminator, so 63 are expected back.
    for (size_t i = 0; i < 64; ++i) Put16(in, 16 + i * 2, u'x');  // a first text without its end
    ASSERT_EQ(Escape(kEscSetAnnotation, in).result, 1);
    JobOptions& o = pdev_->job_options;
    o.annotations = 1;
    // One placement for each part plus one more, returned at bytes 4 to 15. The -1 in second place
    // turns the owner off, while 0 in first place leaves the text on.
    const SHORT placements[6] = {0, -1, 1, 2, 3, 4};
    std::memcpy(o.annotation_values, placements, sizeof placements);
    std::memcpy(o.document_name, u"Report", sizeof u"Report");
    const Answer got = Escape(kEscGetAnnotation, {}, 768);
    ASSERT_EQ(got.result, 1);
    // Built from zeros and compared whole, so stray bytes behind a text or in the empty owner part
    // fail the test. "Report" at 208 replaces the "Doc.txt" that was sent in.
    Bytes expected(768, 0);
    Put32(expected, 0, 1);
    for (int i = 0; i < 6; ++i) Put16(expected, 4 + i * 2, static_cast<uint16_t>(placements[i]));
    for (size_t i = 0; i < 63; ++i) Put16(expected, 16 + i * 2, u'x');
    // The owner part is off; the document name comes from the job.
    const std::u16string name = u"Report", date = u"2026/12/15", time = u"01:02";
    for (size_t i = 0; i < name.size(); ++i) Put16(expected, 208 + i * 2, name[i]);
    Put16(expected, 730, 9);
    for (size_t i = 0; i < date.size(); ++i) Put16(expected, 732 + i * 2, date[i]);
    for (size_t i = 0; i < time.size(); ++i) Put16(expected, 754 + i * 2, time[i]);
    EXPECT_EQ(got.out, expected);
}

// ---- the owner text -------------------------------------------------------------------------

struct OwnerRow {
    // Items set in order before the escape runs. Items a row does not name keep the value of the
    // fresh device context.
    std::vector<std::pair<DDMID, int64_t>> items;
    const char16_t* stored_5121;
    std::u16string owner;
};

// The owner part kept by ESC_SET_ANNOTATION for each row, on a fresh device context.
class OwnerTextTest : public DriverEscapeTest {
  protected:
    void Check(const std::vector<OwnerRow>& rows) {
        for (const OwnerRow& row : rows) {
            const size_t n = static_cast<size_t>(&row - rows.data());
            // Releases the context of the row before; the last one is left to TearDown.
            if (pdev_ != nullptr) DisablePdev(reinterpret_cast<DHPDEV>(pdev_));
            ASSERT_NE(EnableA4(), nullptr);
            for (const auto& [id, value] : row.items) Set(id, value);
            // The three stored texts and the "Own" sent with the annotation all differ, so the
            // resulting owner shows which source was chosen.
            SetText(5121, row.stored_5121);
            SetText(5150, u"Account");
            SetText(5174, u"Login");
            ASSERT_EQ(Escape(kEscSetAnnotation, Annotation()).result, 1) << n;
            const auto* parts = static_cast<const AnnotationParts*>(pdev_->annotations);
            ASSERT_NE(parts, nullptr);
            ASSERT_NE(parts->parts[1], nullptr) << n;
            std::u16string owner;
            // Reads at most the 32 characters of the 64-byte part and stops at the first zero one.
            // Both bytes are tested together, so a character with one zero byte, like plain Latin
            // letters, does not end the text.
            for (size_t i = 0; i < 32 && (parts->parts[1][2 * i] | parts->parts[1][2 * i + 1]) != 0; ++i)
                owner.push_back(static_cast<char16_t>(parts->parts[1][2 * i] | parts->parts[1][2 * i + 1] << 8));
            EXPECT_EQ(owner, row.owner) << "row " << n;
        }
    }
    // The size includes the terminator, so "Login" is passed as 12 bytes. Unlike Set, the value is
    // a pointer to the text.
    void SetText(DDMID id, const std::u16string& text) {
        ASSERT_EQ(settings::SetItemValueDirect(&pdev_->devmode, pdev_->printer_data, id, settings::kTypeString,
                                               static_cast<LONG>((text.size() + 1) * 2),
                                               static_cast<const void*>(text.c_str())),
                  settings::kItemDone);
    }
};

// The sample model lacks the user-text capability (0x2000000).
TEST_F(OwnerTextTest, UserTextsReplaceTheOwnerWithoutTheCapability) {
    // Item 5163 picks the source: 0 takes the text of 5121 if 5127 is not 0, and 1 takes 5150 if
    // 5178 is not 0. With 2, or when the item tested is 0, the application's owner stays.
    Check({
        {{{5163, 0}, {5127, 7}}, u"Printer user", u"Printer user"},
        {{{5163, 0}, {5127, 0}}, u"Printer user", u"Own"},
        {{{5163, 0}, {5127, 7}}, u"", u"Own"},  // no stored text: the application's
        {{{5163, 1}, {5178, 7}}, u"Printer user", u"Account"},
        {{{5163, 2}, {5178, 7}}, u"Printer user", u"Own"},
        {{{5163, 1}, {5178, 0}, {5165, 1}}, u"Printer user", u"Own"},
    });
}

// The same model with the capability.
class OwnerTextCapableTest : public OwnerTextTest {
  protected:
    std::string ModelFile() override {
        // The first edit turns 0x00470000 into 0x02470000, which adds just the capability bit
        // 0x2000000. The second gives the compiled model its own file name.
        const auto main_file = kelv::graphics::testing::CompileEditedSample(
            {{"26: 0x00470000", "26: 0x02470000"}, {"file: KVC5500.DDD", "file: KVTEST.DDD"}});
        // A failed compile hands back a name for which nothing was written here.
        if (!main_file) return "absent";
        WriteHostFile("host-models/" + main_file->name, main_file->bytes);
        return root() + "/host-models/" + main_file->name;
    }
};

TEST_F(OwnerTextCapableTest, UserTextsReplaceTheOwnerWithTheCapability) {
    // With the capability, 5165 and 5164 choose between two texts: for 5163 at 1, 5165 picks
    // "Login" over "Account"; for 5163 at 0, 5164 picks "Login" over the text of 5121. In the rows
    // where 5178 or 5127 is 0 the application's owner stays, as without the capability.
    Check({
        {{{5163, 1}, {5165, 1}, {5178, 7}}, u"Printer user", u"Login"},
        {{{5163, 1}, {5165, 0}, {5178, 7}}, u"Printer user", u"Account"},
        {{{5163, 1}, {5165, 0}, {5178, 0}}, u"Printer user", u"Own"},
        {{{5163, 0}, {5164, 1}, {5127, 7}}, u"Printer user", u"Login"},
        {{{5163, 0}, {5164, 0}, {5127, 7}}, u"Printer user", u"Printer user"},
        {{{5163, 0}, {5164, 0}, {5127, 0}}, u"Printer user", u"Own"},
    });
}

}  // namespace
}  // namespace kelv::graphics::testing
