// Device class rules and the capability-driven rules: fax jobs, the print-time prompt,
// the resolution limit of long papers, the raised copies limit and the probe of the
// print-time prompt component through a registered COM double.
#include "settings/model/device_class.h"

#include <gtest/gtest.h>

#include <memory>

#include "settings/model/model_test_support.h"
#include "platform/com_registry.h"
#include "settings/items/item_access.h"
#include "win/ole.h"

namespace kelv::settings::testing {
namespace {

// Holds one devmode, one set of printer data and the two model readers for a test. The rows of a
// test share them, so each row sets the items it depends on.
class DeviceClassTest : public ModelFileTest {
  protected:
    void SetUp() override {
        ModelFileTest::SetUp();
        devmode_ = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
        printer_ = std::make_unique<PrinterData>();
    }
    void TearDown() override {
        FreeDevmodeBuffer(devmode_);
        // Class registrations outlive a test, so they are cleared here to keep the prompt
        // component from staying registered for the next one.
        kelv::platform::ClearComClasses();
        ModelFileTest::TearDown();
    }
    // A model with the given sections (YAML flow mapping body).
    void LoadModel(const std::string& sections, const std::string& extra = "") {
        // A test may load several models in turn; the readers of the previous one are released
        // before they are filled again.
        ReleaseModelReaders(&main_, &linked_);
        // The counter gives each model a file name of its own, so that no row installs over the
        // file of an earlier one.
        static int n = 0;
        const std::string source = "file: DC" + std::to_string(n++) +
                                   ".DDD\nversion: \"D:1.0.1\"\nformat_version: 0x2000\nsections: {" +
                                   sections + "}\n" + extra;
        ASSERT_EQ(Load(Install(source)), kModelOk);
    }
    // Reads the item first only to learn its type and size, which the write then repeats. The
    // caller can so pass a plain number without knowing how wide the item is.
    void Set(DDMID item, uint64_t value, bool printer_item = false) {
        WORD type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        PrinterData* pd = printer_item ? printer_.get() : nullptr;
        ASSERT_EQ(GetItemValue(item, devmode_, pd, &type, &size, slot), kItemDone) << item;
        // Fills four bytes even for a narrower item; the size passed to the write tells how many
        // of them count.
        for (int i = 0; i < 4; ++i) slot[i] = static_cast<uint8_t>(value >> (8 * i));
        ASSERT_EQ(SetItemValue(item, devmode_, pd, type, size, slot), kItemDone) << item;
    }
    uint64_t Get(DDMID item) {
        WORD type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and can't be
        // used in a function that returns one.
        EXPECT_EQ(GetItemValue(item, devmode_, printer_.get(), &type, &size, slot), kItemDone) << item;
        uint64_t v = 0;
        for (LONG i = 0; i < size && i < 4; ++i) v |= static_cast<uint64_t>(slot[i]) << (8 * i);
        return v;
    }
    DriverDevmode* devmode_ = nullptr;
    std::unique_ptr<PrinterData> printer_;
};

TEST_F(DeviceClassTest, ClassFromSection23) {
    struct Row {
        int byte;
        DeviceClass device_class;
        bool class3or4;
        bool fax_plain;     // IsFaxJob with JobType 0
        bool fax_job_type;  // IsFaxJob with JobType 5
    } rows[] = {
        {0, 1, false, false, false}, {1, 2, false, true, true},   {2, 3, true, false, false},
        {3, 4, true, false, true},   {7, 0, false, false, false},
    };
    for (const Row& r : rows) {
        LoadModel("23: " + std::to_string(r.byte));
        EXPECT_EQ(GetModelDeviceClass(&main_), r.device_class) << r.byte;
        EXPECT_EQ(IsDeviceClass3Or4(&main_) != FALSE, r.class3or4) << r.byte;
        // The same model is asked with both job types. The answer changes only for byte 3, the
        // class that consults the item.
        Set(334, 0);
        EXPECT_EQ(IsFaxJob(&main_, devmode_) != FALSE, r.fax_plain) << r.byte;
        Set(334, 5);
        EXPECT_EQ(IsFaxJob(&main_, devmode_) != FALSE, r.fax_job_type) << r.byte;
    }
    EXPECT_EQ(GetModelDeviceClass(nullptr), kDeviceClassNone);
    // A reader that never loaded a model has to answer like a null one.
    ModelReader unloaded;
    EXPECT_EQ(GetModelDeviceClass(&unloaded), kDeviceClassNone);
}

TEST_F(DeviceClassTest, UserPromptRule) {
    struct Row {
        int mode, kind;  // items 5204 and 4367
        bool plain, fax;
    } rows[] = {
        {0, 3, false, false}, {0, 0, true, true}, {1, 0, true, false},
        {2, 3, true, false},  {2, 1, true, true}, {1, 3, true, false},
    };
    // The rows with mode 1 or 2 that differ between the two columns show the stricter fax rule: a
    // print job prompts and a fax job does not.
    for (const Row& r : rows) {
        Set(5204, r.mode, true);
        Set(4367, r.kind, true);
        EXPECT_EQ(IsUserPromptNeeded(devmode_, printer_.get(), FALSE) != FALSE, r.plain)
            << r.mode << "," << r.kind;
        EXPECT_EQ(IsUserPromptNeeded(devmode_, printer_.get(), TRUE) != FALSE, r.fax)
            << r.mode << "," << r.kind;
    }
    EXPECT_FALSE(IsUserPromptNeeded(nullptr, printer_.get(), FALSE));
    EXPECT_FALSE(IsUserPromptNeeded(devmode_, nullptr, FALSE));
}

TEST_F(DeviceClassTest, ResolutionCappedForLongPapers) {
    struct Row {
        int width, length, quality;
        bool ok;
        int after;
    } rows[] = {
        {2100, 12000, 600, true, 300},   // limit 592
        {2100, 36000, 600, false, 600},  // limit 197
        {2100, 11000, 1200, true, 600},  // limit 646
        {2100, 2970, 1200, true, 1200},  // fits
        {23000, 2100, 600, true, 300},   // the longer side may be the width (limit 309)
        {0, 0, 600, false, 600},        {2100, 30000, 600, true, 200},  // limit 237
    };
    for (const Row& r : rows) {
        // Items 10 and 9 are the width and the length in tenths of a millimetre; 20 and 21 are the
        // two resolutions, which the rule has to lower together.
        Set(10, r.width);
        Set(9, r.length);
        Set(20, r.quality);
        Set(21, r.quality);
        // The refused rows must leave both resolutions as they were. For 36000 the limit is
        // 7112000 / 36000 = 197, below the lowest step, so 600 stays.
        EXPECT_EQ(CapResolutionForPaper(devmode_) != FALSE, r.ok) << r.width << "x" << r.length;
        EXPECT_EQ(Get(20), static_cast<uint64_t>(r.after)) << r.width << "x" << r.length;
        EXPECT_EQ(Get(21), static_cast<uint64_t>(r.after)) << r.width << "x" << r.length;
    }
}

TEST_F(DeviceClassTest, CopiesLimitRaisedOnlyBelowTheModelDefault) {
    // Id 32794 is 0x801A, the pseudo-item the rule looks up, and its default option supplies the
    // model's value of 50.
    const std::string copies_feature =
        "features:\n  - id: 32794\n    name: \"Copies base\"\n    default: 1\n    options:\n"
        "      - {name: \"Base\", value: {type: u16, value: 50}}\n";
    struct Row {
        // The first word of section 39 holds capability bits 32 to 63, so bit 62 is its bit 30, or
        // 0x40000000.
        const char* capabilities;
        int printer_value;
        DWORD expected;
    } rows[] = {
        {"39: [0x40000000, 0]", 10, 999},  // bit 62 set, 10 < 50
        {"39: [0x40000000, 0]", 50, 250},  // equal: untouched
        {"39: [0, 0]", 10, 250},           // no capability
    };
    for (const Row& r : rows) {
        LoadModel(r.capabilities, copies_feature);
        Set(4365, r.printer_value, true);
        // Stands for the limit the caller already has; 250 afterwards means that the rule did not
        // write it, although it returned TRUE.
        DWORD limit = 250;
        EXPECT_TRUE(GetCopiesLimitOverride(devmode_, printer_.get(), &main_, &linked_, &limit))
            << r.printer_value;
        EXPECT_EQ(limit, r.expected) << r.capabilities << " " << r.printer_value;
    }
    DWORD limit = 0;
    EXPECT_FALSE(GetCopiesLimitOverride(devmode_, printer_.get(), nullptr, &linked_, &limit));
    EXPECT_FALSE(GetCopiesLimitOverride(devmode_, printer_.get(), &main_, &linked_, nullptr));
}

// The print-time prompt component's double: counts live objects.
struct PromptDouble final : IUnknown {
    static inline int live = 0;
    // A new object starts with one reference, which belongs to whoever created it.
    ULONG refs = 1;
    PromptDouble() { ++live; }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        // COM requires the output to be null when an interface is refused, so the caller never
        // sees a stale pointer.
        if (!IsEqualGUID(iid, kAuthComponentInterface) && !IsEqualGUID(iid, IID_IUnknown)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        ++refs;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // No member may be touched once the object has deleted itself, so the live count is lowered
    // first and the last return is a plain 0.
    ULONG Release() override {
        if (--refs != 0) return refs;
        --live;
        delete this;
        return 0;
    }
};

TEST_F(DeviceClassTest, PromptComponentProbe) {
    // Bit 43 is bit 11 of the same first word, or 0x800.
    LoadModel("39: [0x800, 0]");  // capability bit 43
    // Starts at 7 so that the 0 expected below has to come from the probe.
    DWORD available = 7;
    ASSERT_TRUE(ProbeAuthComponent(&main_, &available));
    EXPECT_EQ(available, 0u);  // not registered
    kelv::platform::RegisterComClass(kAuthComponentClass, CLSCTX_INPROC_SERVER,
                                     [](REFIID iid, void** object) {
                                         // The query raises the count to 2 and the release takes
                                         // it back to 1, the caller's reference. If the query
                                         // refuses the interface, the same release deletes the
                                         // object.
                                         auto* o = new PromptDouble();
                                         const HRESULT hr = o->QueryInterface(iid, object);
                                         o->Release();
                                         return hr;
                                     });
    ASSERT_TRUE(ProbeAuthComponent(&main_, &available));
    EXPECT_EQ(available, 1u);
    EXPECT_EQ(PromptDouble::live, 0);              // released at once
    EXPECT_EQ(kelv::platform::ComInitCount(), 0);  // apartment closed again

    // The class is still registered at this point, so the 0 can only come from the missing
    // capability.
    LoadModel("39: [0, 0]");  // without the capability the component is not asked for
    ASSERT_TRUE(ProbeAuthComponent(&main_, &available));
    EXPECT_EQ(available, 0u);
    EXPECT_FALSE(ProbeAuthComponent(nullptr, &available));
    EXPECT_FALSE(ProbeAuthComponent(&main_, nullptr));
}

}  // namespace
}  // namespace kelv::settings::testing
