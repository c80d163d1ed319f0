// What the command tests share: a root with the sample model's printer "Demo", files
// written into it, and the reader of a control's line in a `kelv ui` snapshot.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testing/root_fixture.h"
#include "testing/template_root.h"

namespace kelv::testing {

class SamplePrinterCommand : public RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        const auto add = AddPrinterFromTemplate(root(), "Demo", "KVC5500.DDD");
        ASSERT_EQ(add.status, 0) << add.out;
    }
    // Writes `text` as `name` in the root; its host path.
    std::string WriteFile(const std::string& name, const std::string& text) {
        WriteHostFile(name, text);
        return root() + "/" + name;
    }
};

// The line of control `id` in snapshot `name` of a run's output; empty when that snapshot
// has no such control.
inline std::string SnapshotLine(const std::string& out, const std::string& name, int id) {
    const size_t from = out.find("snapshot " + name + ":");
    if (from == std::string::npos) return "";
    const size_t at = out.find("id=" + std::to_string(id) + " ", from);
    const size_t next = out.find("\nsnapshot ", from + 1);
    if (at == std::string::npos || (next != std::string::npos && at > next)) return "";
    return out.substr(at, out.find('\n', at) - at);
}

}  // namespace kelv::testing
