// The outside authentication component of the print-time prompt, as a test double
// registered with the stand-in's COM class registry: it records the fields described
// to it and the names list it is asked with, and answers with a scripted reply.
#pragma once

#include <string>
#include <vector>

#include "win/ole.h"

namespace kelv::testing {

struct AuthComponentRecord {
    std::vector<std::string> names;         // each field described, in order
    std::vector<std::string> descriptions;  // its zero-separated texts, zeros as '|'
    std::string asked;                      // the names list of the question, zeros as '|'
};

// Registers the double under `clsid`; its question answers `result` with `reply`
// copied into the reply buffer (cut to its size).
void RegisterAuthComponentDouble(const CLSID& clsid, const std::string& reply, HRESULT result = 0);
void UnregisterAuthComponentDouble(const CLSID& clsid);
AuthComponentRecord TakeAuthComponentRecord();

}  // namespace kelv::testing
