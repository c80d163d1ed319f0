// The 32-bit kelvda as a 32-bit application binds it: every export, looked up by name
// in the built library, is called the way a caller that declares it with the standard
// Windows convention calls it (arguments pushed right to left, nothing removed after
// the call), and the stack pointer must be back where it was before the pushes: the
// callee removes its own arguments.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "settings/items/driver_devmode.h"
#include "settingsaccess/dma_api.h"
#include "settingsaccess/kelvdq.h"

static_assert(sizeof(void*) == 4, "the convention is checked in the 32-bit build");

// Pushes `count` 32-bit arguments right to left, calls `fn` and leaves the stack as
// the callee left it; answers the stack pointer after the call minus the one before
// the pushes (0: the callee removed its arguments) and the callee's result in *result.
extern "C" int32_t kelv_stdcall_drift(const void* fn, const uint32_t* args, uint32_t count, uint32_t* result);
asm(R"(
    .text
    .globl kelv_stdcall_drift
    .type kelv_stdcall_drift, @function
kelv_stdcall_drift:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 8(%ebp), %eax
    movl 12(%ebp), %edi
    movl 16(%ebp), %ecx
    movl %esp, %esi
1:  testl %ecx, %ecx
    jz 2f
    pushl -4(%edi,%ecx,4)
    decl %ecx
    jmp 1b
2:  call *%eax
    movl 20(%ebp), %ecx
    movl %eax, (%ecx)
    movl %esp, %eax
    subl %esi, %eax
    movl %esi, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
    .size kelv_stdcall_drift, .-kelv_stdcall_drift
)");

namespace {

using kelv::settings::DriverDevmode;
using kelv::settings::PrinterData;

struct Library {
    void* module = dlopen(KELV_KELVDA, RTLD_NOW | RTLD_LOCAL);
    ~Library() {
        if (module != nullptr) dlclose(module);
    }
};

uint32_t Arg(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

// Every export with its number of 32-bit arguments; null handles and buffers make the
// calls answer without touching memory.
struct Export {
    const char* name;
    uint32_t arguments;
};
constexpr Export kExports[] = {
    {"DMA_AccessibleData", 3},   {"DMA_ApplyData", 4},           {"DMA_DeleteData", 3},
    {"DMA_EnumDMAID_ByTargetInfo", 4}, {"DMA_ExtractDocProp", 9}, {"DMA_ExtractDocPropEx", 2},
    {"DMA_ExtractOneTime", 9},   {"DMA_ExtractOneTimeEx", 2},    {"DMA_GetFaxAddressNum", 2},
    {"DMA_GetLogFontData", 4},   {"DMA_GetNameFromInfo", 4},     {"DMA_GetStringData", 4},
    {"DMA_GetStringData_StrLength", 4}, {"DMA_GetUserSettingInfo", 3}, {"DMA_GetValue", 3},
    {"DMA_QueryStructSize", 1},  {"DMA_ReplaceDocProp", 2},      {"DMA_SetFaxAddressNum", 3},
    {"DMA_SetLogFontData", 4},   {"DMA_SetStringData", 4},       {"DMA_SetStringData_StrLength", 4},
    {"DMA_SetUserSettingInfo", 3}, {"DMA_SetValue", 3},          {"DllMain", 3},
};

TEST(DmaStack, EveryDmaExportRemovesItsArguments) {
    Library library;
    ASSERT_NE(library.module, nullptr) << dlerror();
    const uint32_t zeros[9] = {};
    for (const Export& e : kExports) {
        SCOPED_TRACE(e.name);
        const void* fn = dlsym(library.module, e.name);
        ASSERT_NE(fn, nullptr);
        uint32_t result = 0;
        EXPECT_EQ(kelv_stdcall_drift(fn, zeros, e.arguments, &result), 0);
    }
}

// The item engine's two exports, on a real DEVMODE and printer record: the read of the
// orientation and its write, each also through the pointer type the loaders declare.
TEST(DmaStack, ItemEngineExportsRemoveTheirArguments) {
    Library library;
    ASSERT_NE(library.module, nullptr) << dlerror();
    auto get = reinterpret_cast<DmaGetValueProc>(dlsym(library.module, kelv::settingsaccess::kGetValueExport));
    auto set = reinterpret_cast<DmaSetValueProc>(dlsym(library.module, kelv::settingsaccess::kSetValueExport));
    ASSERT_NE(get, nullptr);
    ASSERT_NE(set, nullptr);
    auto devmode = std::make_unique<DriverDevmode>();
    auto record = std::make_unique<PrinterData>();
    std::memset(devmode.get(), 0, sizeof *devmode);
    std::memset(record.get(), 0, sizeof *record);
    constexpr WORD kOrientation = 7;
    uint64_t slot = 2;  // landscape
    WORD type = 0, block = 0;
    LONG size = 0;

    const uint32_t set_args[] = {kOrientation, Arg(devmode.get()), Arg(record.get()), 2, 2, Arg(&slot)};
    uint32_t result = 1;
    EXPECT_EQ(kelv_stdcall_drift(reinterpret_cast<const void*>(set), set_args, 6, &result), 0);
    EXPECT_EQ(result & 0xFFFF, 0u);

    slot = 0;
    const uint32_t get_args[] = {kOrientation, Arg(devmode.get()), Arg(record.get()), Arg(&type),
                                 Arg(&size), Arg(&slot), Arg(&block)};
    result = 1;
    EXPECT_EQ(kelv_stdcall_drift(reinterpret_cast<const void*>(get), get_args, 7, &result), 0);
    EXPECT_EQ(result & 0xFFFF, 0u);
    EXPECT_EQ(slot & 0xFFFF, 2u);

    // Called through the declared pointer types the answers are the same.
    slot = 0;
    EXPECT_EQ(get(kOrientation, devmode.get(), record.get(), &type, &size, &slot, &block), 0);
    EXPECT_EQ(slot & 0xFFFF, 2u);
    slot = 1;
    EXPECT_EQ(set(kOrientation, devmode.get(), record.get(), type, size, &slot), 0);
}

}  // namespace
