// Test support for the model reader: compiles small model sources into the test's
// root (C:\models\), installs the sample model from the build, and keeps a pair of
// readers that are released after each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "settings/model/model_reader.h"
#include "settings/model/model_records.h"
#include "testing/model_sources.h"
#include "testing/root_fixture.h"

namespace kelv::settings::testing {

inline constexpr char kModelFolder[] = "c/models/";
inline const std::u16string kModelFolderWin = u"C:\\models\\";

class ModelFileTest : public kelv::testing::RootTest {
  protected:
    void TearDown() override {
        ReleaseModelReaders(&main_, &linked_);
        RootTest::TearDown();
    }

    // Compiles a model source into C:\models\ and answers the Windows path of its file.
    std::u16string Install(const std::string& yaml) {
        const std::vector<kelv::testing::CompiledModelFile> files = kelv::testing::CompileModelSource(yaml);
        if (files.empty()) return u"";
        for (const auto& f : files)
            WriteHostFile(kModelFolder + f.name, std::string(f.bytes.begin(), f.bytes.end()));
        return kModelFolderWin + kelv::testing::U16(files.front().name);
    }

    // Bytes of a compiled source's main file (for byte patches).
    static std::vector<uint8_t> Compile(const std::string& yaml) {
        std::vector<kelv::testing::CompiledModelFile> files = kelv::testing::CompileModelSource(yaml);
        return files.empty() ? std::vector<uint8_t>() : std::move(files.front().bytes);
    }

    std::u16string WriteModel(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteHostFile(kModelFolder + name, std::string(bytes.begin(), bytes.end()));
        return kModelFolderWin + kelv::testing::U16(name);
    }

    // The sample model as the build made it: both files and the string modules.
    std::u16string InstallSample(bool with_string_modules = true) {
        static const char* kFiles[] = {"KVC5500.DDD", "KVC5500L.DDD", "kvc5500m.xrs", "kvc5500a.xrs",
                                       "kvc5500l.xrs"};
        for (const char* f : kFiles) {
            const std::string name(f);
            if (!with_string_modules && name.ends_with(".xrs")) continue;
            std::ifstream in(std::filesystem::path(BuildOut()) / name, std::ios::binary);
            EXPECT_TRUE(in.good()) << "missing build output " << name;
            std::ostringstream bytes;
            bytes << in.rdbuf();
            WriteHostFile(kModelFolder + name, bytes.str());
        }
        return kModelFolderWin + u"KVC5500.DDD";
    }

    ModelResult Load(const std::u16string& path) { return LoadModelFiles(path.c_str(), &main_, &linked_); }

    // A record by kind and id (full parse), owned by the test.
    ModelRecordPtr Record(uint16_t kind, uint16_t id, bool full = true) {
        ModelRecord* rec = nullptr;
        EXPECT_EQ(GetModelRecord(full, &main_, &linked_, kind, id, 0, &rec), kModelOk)
            << "kind " << kind << " id " << id;
        return ModelRecordPtr(rec);
    }

    template <class T>
    static const T& As(const ModelRecordPtr& p) {
        return *static_cast<const T*>(p.get());
    }

    ModelReader main_;
    ModelReader linked_;
};

inline std::string U8(const std::optional<std::u16string>& s) {
    return s ? kelv::testing::U8(*s) : "<none>";
}
inline std::string U8(const std::u16string& s) {
    return kelv::testing::U8(s);
}

}  // namespace kelv::settings::testing
