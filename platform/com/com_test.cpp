// The COM stand-in: apartments, creation through the class registry, and its errors.
#include <gtest/gtest.h>

#include "platform/com_registry.h"
#include "win/ole.h"

namespace {

// Exercises creation by class id with an object that counts its live instances. The fixture
// registers a factory for kClass whose objects raise live_ when built and lower it on their last
// Release, so live_ shows whether a call left an object behind. Tests open apartments themselves,
// and TearDown closes those still open because the count belongs to the thread, not the fixture.
const CLSID kClass = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const IID kWanted = {0x87654321, 0x3333, 0x4444, {8, 7, 6, 5, 4, 3, 2, 1}};

// A counted object answering IUnknown and kWanted.
struct Counted final : IUnknown {
    int* live;
    // The creator holds this first reference until the factory releases it.
    ULONG refs = 1;
    explicit Counted(int* l) : live(l) { ++*live; }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, kWanted)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        if (--refs != 0) return refs;
        // Must come before the delete, since the pointer is a member of the object.
        --*live;
        delete this;
        return 0;
    }
};

class ComTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kelv::platform::RegisterComClass(kClass, CLSCTX_INPROC_SERVER, [this](REFIID iid, void** object) {
            auto* o = new Counted(&live_);
            const HRESULT hr = o->QueryInterface(iid, object);
            // On success the count goes 1, 2, 1 and the caller owns what remains. On E_NOINTERFACE
            // it goes 1, 0 and the object deletes itself.
            o->Release();
            return hr;
        });
    }
    void TearDown() override {
        // The factory captures this fixture, so it must not stay registered after the fixture is
        // gone.
        kelv::platform::ClearComClasses();
        while (kelv::platform::ComInitCount() > 0) CoUninitialize();
    }
    int live_ = 0;
};

TEST_F(ComTest, CreatesRegisteredClassInsideAnApartment) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // The count is now 2, which TearDown brings back to 0.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    void* object = nullptr;
    ASSERT_EQ(
        CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, kWanted, &object),
        S_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(live_, 1);
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(live_, 0);
}

TEST_F(ComTest, ErrorsLeaveNoObject) {
    const CLSID other = {1, 2, 3, {0}};
    const IID unknown_iid = {9, 9, 9, {9}};
    struct Row {
        const char* what;
        bool init;
        const CLSID* clsid;
        DWORD context;
        const IID* iid;
        HRESULT expected;
    } rows[] = {
        {"no apartment", false, &kClass, CLSCTX_INPROC_SERVER, &kWanted, CO_E_NOTINITIALIZED},
        {"class not registered", true, &other, CLSCTX_INPROC_SERVER, &kWanted, REGDB_E_CLASSNOTREG},
        {"context not served", true, &kClass, CLSCTX_LOCAL_SERVER, &kWanted, REGDB_E_CLASSNOTREG},
        {"interface not offered", true, &kClass, CLSCTX_INPROC_SERVER, &unknown_iid, E_NOINTERFACE},
    };
    for (const Row& r : rows) {
        if (r.init) {
            ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        }
        // A non-null start value proves that the failing call itself clears the pointer.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(*r.clsid, nullptr, r.context, *r.iid, &object), r.expected) << r.what;
        EXPECT_EQ(object, nullptr) << r.what;
        EXPECT_EQ(live_, 0) << r.what;
        // Keeps the count at 0 between rows.
        if (r.init) CoUninitialize();
    }
    // No apartment is open here, yet E_POINTER is returned because the null check comes first.
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kWanted, nullptr), E_POINTER);
}

TEST_F(ComTest, UnregisteredClassIsGone) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    kelv::platform::UnregisterComClass(kClass);
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kWanted, &object), REGDB_E_CLASSNOTREG);
    CoUninitialize();
    EXPECT_EQ(kelv::platform::ComInitCount(), 0);
}

}  // namespace
