// Stand-ins of the rendering services that the job flow calls until the rendering
// side builds them: each keeps its documented result codes and can be made to fail.
#include <atomic>
#include <new>

#include "graphics/render_services.h"

namespace kelv::graphics {
namespace {

std::atomic<RenderServiceFault> g_fault{RenderServiceFault::kNone};

struct BandStore {
    uint8_t compression;
};
struct BandList {
    uint32_t count;
};

bool Fails(RenderServiceFault fault) { return g_fault.load() == fault; }

}  // namespace

void SetRenderServiceFault(RenderServiceFault fault) { g_fault = fault; }

int CreateBandStore(void** band_state, void** band_list, int compression_type, HMODULE) {
    if (band_state == nullptr || band_list == nullptr) return -1;
    *band_state = *band_list = nullptr;
    if (Fails(RenderServiceFault::kBandStore)) return -1;
    if (Fails(RenderServiceFault::kBandStoreMemory)) return -2;
    auto* store = new (std::nothrow) BandStore{static_cast<uint8_t>(compression_type == 1   ? 8
                                                                    : compression_type == 2 ? 4
                                                                                            : 1)};
    auto* list = new (std::nothrow) BandList{0};
    if (store == nullptr || list == nullptr) {
        delete store;
        delete list;
        return -2;
    }
    *band_state = store;
    *band_list = list;
    return 0;
}

int DestroyBandStore(void** band_state, void** band_list) {
    if (band_state == nullptr || band_list == nullptr) return -1;
    delete static_cast<BandStore*>(*band_state);
    delete static_cast<BandList*>(*band_list);
    *band_state = *band_list = nullptr;
    return 0;
}

int FlushBands(Pdev*, int) { return Fails(RenderServiceFault::kFlushBands) ? -1 : 0; }

RotateBuffer* CreateRotateBuffer() {
    if (Fails(RenderServiceFault::kRotateBuffer)) return nullptr;
    return new (std::nothrow) RotateBuffer{0, nullptr};
}

int FreeRotateBuffer(RotateBuffer* buffer) {
    if (buffer == nullptr) return 0;
    const int result = buffer->capacity != 0 && buffer->data == nullptr ? 1 : 0;
    ::operator delete(buffer->data, std::nothrow);
    delete buffer;
    return result;
}


}  // namespace kelv::graphics
