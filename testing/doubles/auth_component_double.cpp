// The authentication component double (see testing/auth_component_double.h). Its
// virtual table is the component interface kelvui calls.
#include "testing/auth_component_double.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/com_registry.h"
#include "ui/printtime/print_prompt.h"

namespace kelv::testing {
namespace {

// Plays an authentication component whose answers a test scripts and whose calls it can inspect
// afterwards. Registering stores the reply and result and clears the record; DescribeField and Ask
// then fill the record, and taking it empties it. The objects are made by the registered factory,
// out of the test's reach, so they all share this one state, and its lock is held wherever the
// fields are used. Unregistering leaves the record alone, so it can still be taken later.
struct State {
    std::mutex lock;
    std::string reply;
    HRESULT result = 0;
    AuthComponentRecord record;
};

State& Shared() {
    static State s;
    return s;
}

// A zero-separated list ending in two zeros, zeros shown as '|'.
std::string List(const char* text) {
    // The bytes a 0 b 0 0 become "a|b|", while a null pointer gives an empty string. The byte
    // after each zero is read, so the text must really end in two zeros.
    std::string out;
    if (text == nullptr) return out;
    for (const char* p = text;; ++p) {
        if (*p == 0) {
            out += '|';
            if (p[1] == 0) break;
        } else {
            out += *p;
        }
    }
    return out;
}

struct Component : ui::printtime::IPromptComponent {
    // The creator holds the first reference, so an object made by the factory needs no AddRef
    // before its first Release.
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = this;
        ++refs;
        return 0;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        const ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT Reserved3() override { return 0; }
    HRESULT Reserved4() override { return 0; }
    HRESULT DescribeField(const char* name, const char* description) override {
        State& s = Shared();
        std::lock_guard<std::mutex> guard(s.lock);
        s.record.names.emplace_back(name != nullptr ? name : "");
        s.record.descriptions.push_back(List(description));
        return 0;
    }
    HRESULT Ask(HWND, const char* names, char* reply, ULONG size) override {
        State& s = Shared();
        std::lock_guard<std::mutex> guard(s.lock);
        s.record.asked = List(names);
        if (reply != nullptr && size > 0) {
            // Clearing the whole buffer first leaves zeros after a shorter reply. The copy goes by
            // length, so zeros inside the scripted reply survive, and the buffer is filled even
            // when the scripted result is a failure.
            std::memset(reply, 0, size);
            std::memcpy(reply, s.reply.data(), std::min<size_t>(size, s.reply.size()));
        }
        return s.result;
    }

  protected:
    // Protected, so outside code cannot delete the object directly and its life ends through
    // Release.
    virtual ~Component() = default;
};

}  // namespace

void RegisterAuthComponentDouble(const CLSID& clsid, const std::string& reply, HRESULT result) {
    {
        // The inner block gives the lock back before the platform is called.
        State& s = Shared();
        std::lock_guard<std::mutex> guard(s.lock);
        s.reply = reply;
        s.result = result;
        s.record = {};
    }
    platform::RegisterComClass(clsid, CLSCTX_INPROC_SERVER, [](REFIID, void** object) {
        *object = static_cast<IUnknown*>(new Component);
        return static_cast<HRESULT>(0);
    });
}

void UnregisterAuthComponentDouble(const CLSID& clsid) { platform::UnregisterComClass(clsid); }

AuthComponentRecord TakeAuthComponentRecord() {
    State& s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    // The exchange leaves an empty record, so a second call returns just what was noted since the
    // first.
    return std::exchange(s.record, {});
}

}  // namespace kelv::testing
