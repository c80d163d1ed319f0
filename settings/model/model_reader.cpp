// The model data file reader: file copy, header, sections, directory and the two text
// forms. What is hard: the file has no section directory (sections are found by
// walking their prefixes), texts may be references into string modules that live
// beside the model, and nothing in the file can be trusted, so every step is bounded.
#include "settings/model/model_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "settings/services/module_services.h"
#include "settings/services/text_conversion.h"

namespace kelv::settings {

const std::array<ModelSectionShape, kModelSectionCount> kModelSectionTable = {{
    {1, 4},  // 0  byte size S of sections 1-41
    {1, 2},  // 1  id of the model picture (kind 12)
    {1, 4},  // 2  read by the job header writer
    {0, 2},  // 3
    {1, 2},  // 4  read by device capabilities
    {1, 1},  // 5  colour class
    {1, 4},  // 6  glyph download memory
    {1, 1},  // 7
    {1, 4},  // 8
    {1, 4},  // 9
    {1, 2},  // 10
    {1, 4},  // 11
    {1, 4},  // 12 installable options marked by the model
    {1, 0},  // 13 colour profile file name
    {0, 1},  // 14
    {1, 4},  // 15
    {1, 2},  // 16 read by device capabilities
    {1, 0},  // 17 user-interface string 0
    {1, 0},  // 18 user-interface string 1
    {1, 0},  // 19 user-interface string 2
    {1, 0},  // 20 user-interface string 3
    {1, 0},  // 21 user-interface string 4
    {1, 0},  // 22 user-interface string 5
    {1, 1},  // 23 device class
    {1, 2},  // 24 read by the job header writer
    {1, 2},  // 25 read by the job header writer and the fax dialogs
    {1, 4},  // 26 capability word 0
    {0, 2},  // 27
    {0, 0},  // 28
    {1, 0},  // 29 document opened by a dialog button
    {1, 0},  // 30 registry base key 0
    {1, 0},  // 31 about page text
    {1, 0},  // 32 about page text
    {1, 0},  // 33 registry base key 1
    {0, 2},  // 34
    {0, 0},  // 35 file names of the string modules
    {0, 0},  // 36 user-interface strings 6-11, 14-22, 24, 25
    {1, 0},  // 37 text for the device query
    {1, 0},  // 38 about page text
    {0, 4},  // 39 capability words 1 and 2
    {1, 2},  // 40
    {1, 2},  // 41 read when the paper list is built
}};

namespace {

constexpr uint32_t kSectionAreaOffset = kModelHeaderSize;  // section 0 starts here
constexpr int kStringModuleSection = 35;
constexpr int kModuleStringChars = 512;
constexpr size_t kModuleReferenceTail = 5;  // module, string id, zero byte
constexpr size_t kMinScratch = 1024;
constexpr DWORD kDataOnlyLoad = DONT_RESOLVE_DLL_REFERENCES | LOAD_WITH_ALTERED_SEARCH_PATH;
// Refused before it is read: the largest model is a few MB, and a longer file would only
// keep its reader busy for minutes.
constexpr uint64_t kMaxModelFileBytes = 256ull << 20;

uint32_t g_process_format_version = 0;  // guarded by the model cache lock

bool Loaded(const ModelReader* r) {
    return r != nullptr && r->open_marker != nullptr;
}

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Bytes at an absolute offset, or null when they do not all lie in the file.
const uint8_t* At(const ModelReader* r, uint64_t offset, uint64_t n) {
    if (!Loaded(r) || offset > r->size || n > r->size - offset) return nullptr;
    return r->open_marker + offset;
}

// Restores the read position when a helper read has to look elsewhere mid-record.
class PositionGuard {
  public:
    explicit PositionGuard(ModelReader* r) : r_(r), saved_(r->position) {}
    ~PositionGuard() { r_->position = saved_; }
    PositionGuard(const PositionGuard&) = delete;
    PositionGuard& operator=(const PositionGuard&) = delete;

  private:
    ModelReader* r_;
    uint32_t saved_;
};

// A scratch buffer of the pair's string state.
class ScratchBuffer {
  public:
    ScratchBuffer(ModelStringState* state, size_t size) {
        if (state == nullptr) return;
        for (auto& slot : state->scratch) {
            if (slot.in_use) continue;
            try {
                if (slot.buffer.size() < size) slot.buffer.resize(std::max(size, kMinScratch));
            } catch (const std::bad_alloc&) {
                return;
            }
            slot.in_use = true;
            slot_ = &slot;
            return;
        }
    }
    ~ScratchBuffer() {
        if (slot_ != nullptr) slot_->in_use = false;
    }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    uint8_t* data() { return slot_ != nullptr ? slot_->buffer.data() : nullptr; }

  private:
    ModelStringState::Scratch* slot_ = nullptr;
};

// ANSI text (of at most `n` bytes, cut at its first zero byte) to UTF-16.
ModelResult AnsiToWide(const uint8_t* bytes, size_t n, std::u16string* out) {
    try {
        // The text ends at its first NUL.
        if (const void* nul = std::memchr(bytes, 0, n)) n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes);
        // Bytes below 0x80 are the same characters in every ANSI code page.
        if (std::all_of(bytes, bytes + n, [](uint8_t c) { return c < 0x80; })) {
            // Widened in place: assigning the byte range would build a string first.
            out->resize(n);
            std::copy(bytes, bytes + n, out->begin());
            return kModelOk;
        }
        const std::string text(reinterpret_cast<const char*>(bytes), n);
        int count = 0;
        WCHAR* wide = NarrowToWideCopy(0, text.c_str(), &count);
        if (wide == nullptr) return kModelNoMemory;
        out->assign(wide, static_cast<size_t>(std::max(count, 0)));
        out->resize(std::char_traits<char16_t>::length(out->c_str()));
        GlobalFree(wide);
        return kModelOk;
    } catch (const std::bad_alloc&) {
        return kModelNoMemory;
    }
}

// A file over the size a model data file may be.
bool TooLarge(const std::u16string& file) {
    HANDLE h = CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    const bool large = GetFileSizeEx(h, &size) && static_cast<uint64_t>(size.QuadPart) > kMaxModelFileBytes;
    CloseHandle(h);
    return large;
}

// A file name from the model must name a file in the model's own folder.
bool IsPlainFileName(const std::u16string& name) {
    if (name.empty() || name.size() >= MAX_PATH) return false;
    if (name.find(u"..") != std::u16string::npos) return false;
    return name.find_first_of(u"\\/:") == std::u16string::npos;
}

std::u16string FolderOf(const std::u16string& path) {
    size_t cut = path.find_last_of(u"\\/");
    return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut + 1);
}

// Steps over section `key` starting at `*pos`.
bool StepOverSection(const ModelReader* r, int key, uint64_t* pos) {
    const ModelSectionShape shape = kModelSectionTable[static_cast<size_t>(key)];
    uint32_t count = shape.count;
    if (count == 0) {
        const uint8_t* p = At(r, *pos, 2);
        if (p == nullptr) return false;
        count = Le16(p);
        *pos += 2;
    }
    if (shape.element_size != 0) {
        const uint64_t bytes = static_cast<uint64_t>(count) * shape.element_size;
        if (At(r, *pos, bytes) == nullptr) return false;
        *pos += bytes;
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = At(r, *pos, 2);
        if (p == nullptr || At(r, *pos + 2, Le16(p)) == nullptr) return false;
        *pos += 2u + Le16(p);
    }
    return true;
}

// Finds every section and checks that the directory lies in the file.
ModelResult CheckModelLayout(ModelReader* r) {
    uint64_t pos = kSectionAreaOffset;
    for (int key = 0; key < kModelSectionCount; ++key) {
        r->section_offset[static_cast<size_t>(key)] = static_cast<uint32_t>(pos);
        if (!StepOverSection(r, key, &pos)) return kModelBad;
    }
    const uint8_t* s = At(r, kSectionAreaOffset, 4);
    if (s == nullptr) return kModelBad;
    if (At(r, uint64_t{kSectionAreaOffset} + 4 + Le32(s), kModelDirectorySize) == nullptr) return kModelBad;
    r->layout_checked = true;
    return kModelOk;
}

// Position of element `index` of a section whose elements carry a size prefix.
bool SectionElementAt(ModelReader* r, int key, uint16_t index, uint64_t* pos) {
    if (!Loaded(r) || !r->layout_checked || key < 0 || key >= kModelSectionCount) return false;
    const ModelSectionShape shape = kModelSectionTable[static_cast<size_t>(key)];
    uint64_t p = r->section_offset[static_cast<size_t>(key)];
    uint32_t count = shape.count;
    if (count == 0) {
        const uint8_t* c = At(r, p, 2);
        if (c == nullptr) return false;
        count = Le16(c);
        p += 2;
    }
    if (index >= count) return false;
    for (uint16_t i = 0; i < index; ++i) {
        if (shape.element_size != 0) {
            p += shape.element_size;
            continue;
        }
        const uint8_t* n = At(r, p, 2);
        if (n == nullptr) return false;
        p += 2u + Le16(n);
    }
    *pos = p;
    return true;
}

// A string-module file name from section 35 (always a complemented text: a module
// reference here would point at itself).
bool ReadModuleFileName(ModelReader* r, uint16_t index, std::u16string* name) {
    uint64_t pos = 0;
    if (!SectionElementAt(r, kStringModuleSection, index, &pos)) return false;
    const uint8_t* n = At(r, pos, 2);
    if (n == nullptr || Le16(n) == 0) return false;
    const uint8_t* bytes = At(r, pos + 2, Le16(n));
    if (bytes == nullptr) return false;
    std::string plain(bytes, bytes + Le16(n));
    for (char& c : plain) c = static_cast<char>(~static_cast<unsigned char>(c));
    return AnsiToWide(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), name) == kModelOk;
}

HMODULE LoadStringModule(const ModelReader* r, const std::u16string& name) {
    if (!IsPlainFileName(name)) return nullptr;
    std::u16string path = r->folder + name;
    if (path.size() >= MAX_PATH) return nullptr;
    return LoadLibraryExW(path.c_str(), nullptr, kDataOnlyLoad);
}

// Resolves a module reference; false when it cannot be resolved (the caller then
// reads the bytes as a complemented text).
bool ResolveModuleReference(ModelReader* r, uint16_t module, uint16_t string_id, std::u16string* out) {
    ModelStringState* state = r->strings.get();
    if (state == nullptr) return false;
    auto load_string = [&](HMODULE h) {
        std::u16string buffer(kModuleStringChars, u'\0');
        int n = LoadStringW(h, string_id, buffer.data(), kModuleStringChars);
        buffer.resize(static_cast<size_t>(std::clamp(n, 0, kModuleStringChars - 1)));
        *out = std::move(buffer);
    };
    if (module == 1) {
        if (state->module1 == nullptr) {
            ModelReader* main = r->partner != nullptr ? r->partner : r;
            PositionGuard keep(main);
            std::u16string name;
            if (ReadModuleFileName(main, 0, &name)) state->module1 = LoadStringModule(main, name);
            if (state->module1 == nullptr) {
                state->module_references = false;
                return false;
            }
        }
        load_string(state->module1);
        return true;
    }
    std::u16string name;
    {
        PositionGuard keep(r);
        if (!ReadModuleFileName(r, static_cast<uint16_t>(module - 1), &name)) return false;
    }
    HMODULE h = LoadStringModule(r, name);
    if (h == nullptr) return false;
    load_string(h);
    FreeLibrary(h);
    return true;
}

}  // namespace

ModelStringState::~ModelStringState() {
    if (module1 != nullptr) FreeLibrary(module1);
}

const uint8_t* ModelValue::Bytes() const {
    if (type == 6 && owned) return reinterpret_cast<const uint8_t*>(text.c_str());
    if (owned) return block.empty() ? nullptr : block.data();
    return data;
}

// ---- bounded reads ----------------------------------------------------------------

const uint8_t* ModelTake(ModelReader* r, uint32_t n) {
    const uint8_t* p = At(r, r != nullptr ? r->position : 0, n);
    if (p != nullptr) r->position += n;
    return p;
}
bool ModelRead8(ModelReader* r, uint8_t* v) {
    const uint8_t* p = ModelTake(r, 1);
    if (p != nullptr) *v = p[0];
    return p != nullptr;
}
bool ModelRead16(ModelReader* r, uint16_t* v) {
    const uint8_t* p = ModelTake(r, 2);
    if (p != nullptr) *v = Le16(p);
    return p != nullptr;
}
bool ModelRead32(ModelReader* r, uint32_t* v) {
    const uint8_t* p = ModelTake(r, 4);
    if (p != nullptr) *v = Le32(p);
    return p != nullptr;
}
bool ModelSkip(ModelReader* r, uint32_t n) {
    return ModelTake(r, n) != nullptr || n == 0;
}

// ---- loading ------------------------------------------------------------------------

ModelResult OpenModelReader(const WCHAR* path, ModelReader* reader, ModelReader* partner) {
    if (path == nullptr || path[0] == 0 || reader == nullptr) return kModelBad;
    ReleaseModelReader(reader);
    try {
        if (partner != nullptr) {
            reader->strings = partner->strings;
        } else {
            reader->strings = std::make_shared<ModelStringState>();
        }
        reader->has_strings = reader->strings != nullptr ? 1 : 0;
        reader->partner = partner;
        reader->folder = FolderOf(path);
    } catch (const std::bad_alloc&) {
        return kModelNoMemory;
    }
    ModelResult result = kModelOk;
    {
        ModuleLockGuard lock(kLockModelCache);
        HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            result = kModelBad;
        } else {
            // The file's bytes as they stand; a file unchanged since another module of the
            // process read it is not read again.
            std::shared_ptr<const platform::FileCopy> copy = platform::ReadFileCopy(file, kMaxModelFileBytes);
            const DWORD error = GetLastError();
            CloseHandle(file);
            if (copy == nullptr) {
                result = error == ERROR_NOT_ENOUGH_MEMORY ? kModelNoMemory : kModelBad;
            } else if (copy->size == 0) {
                result = kModelBad;
            } else {
                reader->size = static_cast<uint32_t>(copy->size);
                reader->position = 0;
                reader->loaded = 1;
                reader->open_marker = copy->bytes;
                reader->file = std::move(copy);
            }
        }
    }
    if (result != kModelOk) ReleaseModelReader(reader);
    return result;
}

ModelResult ReleaseModelReader(ModelReader* reader) {
    if (reader == nullptr) return kModelBad;
    const bool was_loaded = reader->open_marker != nullptr;
    reader->file.reset();
    reader->open_marker = nullptr;
    reader->loaded = 0;
    reader->size = 0;
    reader->position = 0;
    reader->layout_checked = false;
    reader->section_offset.fill(0);
    for (auto& index : reader->id_index) index.clear();
    for (auto& positions : reader->id_positions) positions.clear();
    reader->id_index_built.fill(false);
    reader->kind_table_state.fill(0);
    reader->option_by_value.clear();
    reader->feature_options.clear();
    // The main reader's notes may hold records read from this (linked) file.
    if (reader->partner != nullptr) {
        reader->partner->option_by_value.clear();
        reader->partner->feature_options.clear();
    }
    reader->strings.reset();  // the main reader's state goes with its last holder
    reader->has_strings = 0;
    reader->partner = nullptr;
    reader->linked_reader = nullptr;
    return was_loaded ? kModelOk : kModelBad;
}

ModelResult ReleaseModelReaders(ModelReader* main, ModelReader* linked) {
    return static_cast<ModelResult>(ReleaseModelReader(linked) | ReleaseModelReader(main));
}

bool ParseModelVersionText(const char* text, size_t size, uint16_t* major, uint16_t* minor, uint16_t* build) {
    const char* end = static_cast<const char*>(std::memchr(text, 0, size));
    const char* stop = end != nullptr ? end : text + size;
    const char* p = static_cast<const char*>(std::memchr(text, ':', static_cast<size_t>(stop - text)));
    if (p == nullptr) return false;
    ++p;
    uint32_t numbers[3] = {0, 0, 0};
    const uint32_t limits[3] = {255, 255, 65535};
    for (int i = 0; i < 3; ++i) {
        if (p >= stop || *p < '0' || *p > '9') return false;
        while (p < stop && *p >= '0' && *p <= '9') {
            numbers[i] = numbers[i] * 10 + static_cast<uint32_t>(*p - '0');
            if (numbers[i] > limits[i]) return false;
            ++p;
        }
        if (i < 2) {
            if (p >= stop) return false;
            ++p;  // the separator
        }
    }
    *major = static_cast<uint16_t>(numbers[0]);
    *minor = static_cast<uint16_t>(numbers[1]);
    *build = static_cast<uint16_t>(numbers[2]);
    return true;
}

ModelResult ReadModelHeader(ModelReader* reader, ModelHeader** header) {
    if (header == nullptr) return kModelBad;
    *header = nullptr;
    if (!Loaded(reader)) return kModelBad;
    const uint8_t* h = At(reader, 0, kModelHeaderSize);
    if (h == nullptr) return kModelBad;
    auto* rec = static_cast<ModelHeader*>(AllocModelRecord(reader, 1));
    if (rec == nullptr) return kModelNoMemory;
    ModelRecordPtr owner(rec);
    if (!ParseModelVersionText(reinterpret_cast<const char*>(h + kModelVersionTextOffset),
                               kModelVersionTextSize, &rec->major, &rec->minor, &rec->build))
        return kModelBad;
    const uint8_t* fv = h + kModelFormatVersionOffset;
    rec->header_format_version = static_cast<uint32_t>(fv[0]) << 24 | static_cast<uint32_t>(fv[1]) << 16 |
                                 static_cast<uint32_t>(fv[2]) << 8 | fv[3];
    rec->format_version = rec->header_format_version;
    ModelResult r = AnsiToWide(h + kModelTitleOffset, kModelTitleSize, &rec->title);
    if (r == kModelOk) r = AnsiToWide(h + kModelNameOffset, kModelNameSize, &rec->model_name);
    if (r == kModelOk) r = AnsiToWide(h + kModelLinkedNameOffset, kModelLinkedNameSize, &rec->linked_name);
    if (r != kModelOk) return r;
    reader->position = kModelHeaderSize;
    *header = static_cast<ModelHeader*>(owner.release());
    return kModelOk;
}

ModelResult ReadModelVersion(ModelReader* reader) {
    ModelHeader* header = nullptr;
    ModelResult r = ReadModelHeader(reader, &header);
    if (r != kModelOk) return r;
    reader->packed_version = static_cast<uint32_t>(header->major) << 24 |
                             static_cast<uint32_t>(header->minor) << 16 | header->build;
    reader->format_version = header->header_format_version;
    ModelRecord* rec = header;
    ReleaseModelRecord(&rec, -1);
    return kModelOk;
}

ModelResult LoadModelFiles(const WCHAR* path, ModelReader* main, ModelReader* linked) {
    if (path == nullptr || main == nullptr || linked == nullptr || main == linked) return kModelBad;
    std::u16string p(path);
    size_t dot = p.rfind(u'.');
    if (dot == std::u16string::npos || _wcsicmp(p.c_str() + dot + 1, u"DDD") != 0) return kModelBad;
    ReleaseModelReaders(main, linked);

    ModelResult r = OpenModelReader(path, main, nullptr);
    if (r != kModelOk) return r;
    main->role = kModelRoleMain;
    linked->role = kModelRoleLinked;
    r = ReadModelVersion(main);
    if (r == kModelOk) r = CheckModelLayout(main);
    std::u16string linked_name;
    if (r == kModelOk)
        r = AnsiToWide(main->open_marker + kModelLinkedNameOffset, kModelLinkedNameSize, &linked_name);
    if (r == kModelOk && !linked_name.empty()) {
        std::u16string linked_path = main->folder + linked_name;
        if (!IsPlainFileName(linked_name) || linked_path.size() >= MAX_PATH) {
            r = kModelBad;
        } else {
            r = OpenModelReader(linked_path.c_str(), linked, main);
            linked->role = kModelRoleLinked;
            if (r == kModelOk) r = ReadModelVersion(linked);
            if (r == kModelOk) r = CheckModelLayout(linked);
        }
    }
    if (r != kModelOk) {
        ReleaseModelReaders(main, linked);
        return r;
    }
    main->linked_reader = linked;
    ModuleLockGuard lock(kLockModelCache);
    g_process_format_version = main->format_version;
    return kModelOk;
}

std::u16string DescribeModelFilesFault(const WCHAR* path) {
    if (path == nullptr || path[0] == 0) return u"the printer names no model data file";
    const std::u16string main_path(path);
    // The first of the two files that does not load, and why: a reader that holds no
    // bytes could not read the file (or it is empty), one that does found them wrong.
    auto fault = [](const ModelReader& reader, const std::u16string& file, const char16_t* role,
                    ModelResult r) -> std::u16string {
        const std::u16string named = std::u16string(role) + u" " + file;
        if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return named + u" is missing";
        if (r == kModelNoMemory) return u"there is not enough memory to read " + named;
        if (TooLarge(file)) return named + u" is larger than 256 MB, the most a model data file may be";
        if (reader.loaded == 0) return named + u" cannot be read, or is empty";
        return named + u" is not a model data file, or its data is malformed";
    };
    ModelReader main, linked;
    ModelResult r = OpenModelReader(path, &main, nullptr);
    if (r == kModelOk) r = ReadModelVersion(&main);
    if (r == kModelOk) r = CheckModelLayout(&main);
    std::u16string linked_name;
    if (r == kModelOk) r = AnsiToWide(main.open_marker + kModelLinkedNameOffset, kModelLinkedNameSize, &linked_name);
    if (r != kModelOk) {
        std::u16string text = fault(main, main_path, u"the model data file", r);
        (void)ReleaseModelReader(&main);
        return text;
    }
    std::u16string text;
    if (!linked_name.empty()) {
        const std::u16string linked_path = main.folder + linked_name;
        if (!IsPlainFileName(linked_name) || linked_path.size() >= MAX_PATH) {
            text = u"the model data file " + main_path + u" names a linked file that is no plain file name (" +
                   linked_name + u")";
        } else {
            r = OpenModelReader(linked_path.c_str(), &linked, &main);
            if (r == kModelOk) r = ReadModelVersion(&linked);
            if (r == kModelOk) r = CheckModelLayout(&linked);
            if (r != kModelOk) text = fault(linked, linked_path, u"the linked model data file", r);
        }
    }
    (void)ReleaseModelReaders(&main, &linked);
    return text;
}

uint32_t GetProcessModelFormatVersion() {
    ModuleLockGuard lock(kLockModelCache);
    return g_process_format_version;
}

// ---- sections ---------------------------------------------------------------------------

uint16_t GetModelSectionCount(ModelReader* reader, int key) {
    if (!Loaded(reader) || !reader->layout_checked || key < 0 || key >= kModelSectionCount) return 0;
    const ModelSectionShape shape = kModelSectionTable[static_cast<size_t>(key)];
    if (shape.count != 0) return shape.count;
    const uint8_t* c = At(reader, reader->section_offset[static_cast<size_t>(key)], 2);
    return c != nullptr ? Le16(c) : 0;
}

ModelResult ReadModelSectionElement(ModelReader* reader, int key, uint16_t element_size, uint16_t index,
                                    void* buffer) {
    if (buffer == nullptr || key < 0 || key >= kModelSectionCount) return kModelBad;
    const ModelSectionShape shape = kModelSectionTable[static_cast<size_t>(key)];
    // Only fixed-size sections, read with their own element size.
    if (shape.element_size == 0 || element_size != shape.element_size) return kModelBad;
    uint64_t pos = 0;
    if (!SectionElementAt(reader, key, index, &pos)) return kModelBad;
    const uint8_t* p = At(reader, pos, element_size);
    if (p == nullptr) return kModelBad;
    std::memcpy(buffer, p, element_size);
    return kModelOk;
}

uint32_t GetModelSectionValue(ModelReader* reader, int key, uint16_t element_size, uint16_t index) {
    if (element_size != 1 && element_size != 2 && element_size != 4) return 0;
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (ReadModelSectionElement(reader, key, element_size, index, bytes) != kModelOk) return 0;
    return Le32(bytes);
}

ModelResult GetModelSectionString(ModelReader* reader, int key, uint16_t index, std::u16string* out) {
    if (out == nullptr) return kModelBad;
    out->clear();
    if (key < 0 || key >= kModelSectionCount ||
        kModelSectionTable[static_cast<size_t>(key)].element_size != 0)
        return kModelBad;
    uint64_t pos = 0;
    if (!SectionElementAt(reader, key, index, &pos)) return kModelBad;
    const uint8_t* n = At(reader, pos, 2);
    if (n == nullptr || Le16(n) == 0) return kModelBad;
    PositionGuard keep(reader);
    reader->position = static_cast<uint32_t>(pos + 2);
    std::optional<std::u16string> text;
    ModelResult r = ReadModelText(reader, &text, Le16(n));
    if (r != kModelOk) return r;
    if (!text) return kModelBad;
    *out = std::move(*text);
    return kModelOk;
}

std::optional<std::u16string> GetModelSectionText(ModelReader* reader, int key, uint16_t index) {
    std::u16string s;
    if (GetModelSectionString(reader, key, index, &s) != kModelOk) return std::nullopt;
    return s;
}

ModelResult GetModelUiString(ModelReader* reader, int index, std::u16string* out) {
    if (index >= 0 && index <= 5) return GetModelSectionString(reader, 17 + index, 0, out);
    if (index >= 6 && index <= 11)
        return GetModelSectionString(reader, 36, static_cast<uint16_t>(index - 6), out);
    if (index >= 14 && index <= 22)
        return GetModelSectionString(reader, 36, static_cast<uint16_t>(index - 8), out);
    if (index == 24 || index == 25)
        return GetModelSectionString(reader, 36, static_cast<uint16_t>(index - 9), out);
    if (out != nullptr) out->clear();
    return kModelBad;
}

ModelResult GetModelRegistryKey(ModelReader* reader, int selector, std::u16string* out) {
    if (selector == 0) return GetModelSectionString(reader, 30, 0, out);
    if (selector == 1) return GetModelSectionString(reader, 33, 0, out);
    if (out != nullptr) out->clear();
    return kModelBad;
}

// ---- texts and values -------------------------------------------------------------------

ModelResult ReadModelText(ModelReader* reader, std::optional<std::u16string>* out, uint16_t length) {
    if (out == nullptr || !Loaded(reader)) return kModelBad;
    out->reset();
    if (length == 0) return kModelOk;
    const uint8_t* stored = ModelTake(reader, length);
    if (stored == nullptr) return kModelBad;
    ModelStringState* state = reader->strings.get();
    ScratchBuffer scratch(state, length + 1u);
    if (scratch.data() == nullptr) return kModelNoMemory;
    try {
        if (state->module_references && length > kModuleReferenceTail && stored[length - 1] == 0) {
            const uint16_t module = Le16(stored + length - 5);
            const uint16_t string_id = Le16(stored + length - 3);
            std::u16string resolved;
            if (module != 0 && string_id != 0 &&
                ResolveModuleReference(reader, module, string_id, &resolved)) {
                *out = std::move(resolved);
                return kModelOk;
            }
        }
        // Complemented text: exactly the stored bytes, never beyond them.
        uint8_t* plain = scratch.data();
        for (uint16_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(~stored[i]);
        plain[length] = 0;
        std::u16string text;
        ModelResult r = AnsiToWide(plain, length, &text);
        if (r != kModelOk) return r;
        *out = std::move(text);
        return kModelOk;
    } catch (const std::bad_alloc&) {
        return kModelNoMemory;
    }
}

ModelResult ReadModelValue(ModelReader* reader, ModelValue* value) {
    if (value == nullptr) return kModelBad;
    *value = ModelValue();
    uint8_t type = 0;
    uint16_t length = 0;
    if (!ModelRead8(reader, &type) || !ModelRead16(reader, &length)) return kModelBad;
    value->type = type;
    value->length = length;
    if (length == 0) return kModelOk;
    try {
        if (type == 6) {
            std::optional<std::u16string> text;
            ModelResult r = ReadModelText(reader, &text, length);
            if (r != kModelOk) return r;
            value->text = text.value_or(std::u16string());
            value->owned = true;
            value->length = static_cast<uint16_t>(std::min<size_t>((value->text.size() + 1) * 2, 0xFFFE));
            return kModelOk;
        }
        const uint8_t* p = ModelTake(reader, length);
        if (p == nullptr) return kModelBad;
        if (type == 1) {
            value->block.assign(4, 0);
            value->block[0] = p[0] != 0 ? 1 : 0;
            value->length = 4;
            value->owned = true;
        } else if (type == 10) {
            if (length < 4) return kModelBad;
            value->block.assign(p, p + 4);
            value->length = 4;
            value->owned = true;
        } else {
            value->data = p;
        }
        return kModelOk;
    } catch (const std::bad_alloc&) {
        return kModelNoMemory;
    }
}

// ---- directory and records ----------------------------------------------------------------

namespace {

// A kind's ids go to a table by id when the largest is at most this many times the
// count of its entries (the table then takes at most that many 2-byte rows per entry).
constexpr uint32_t kDenseIdSlack = 4;
constexpr uint16_t kNoPosition = 0xFFFF;  // positions run below the 16-bit count

// The slot of an id in an open table of `slots` (a power of two) slots.
size_t IdSlot(uint16_t id, size_t slots) {
    return static_cast<size_t>((uint32_t{id} * 0x9E3779B1u) >> 7) & (slots - 1);
}

// The slot of each record kind in the directory's order, kNoSlot for a kind without one.
constexpr uint8_t kNoSlot = 0xFF;
constexpr size_t kKindSlotsSize = 32;
constexpr std::array<uint8_t, kKindSlotsSize> kKindSlots = [] {
    std::array<uint8_t, kKindSlotsSize> slots{};
    slots.fill(kNoSlot);
    for (size_t k = 0; k < kModelKindOrder.size(); ++k) slots[kModelKindOrder[k]] = static_cast<uint8_t>(k);
    return slots;
}();

// The table of a kind in the directory: its entries and their count. A table whose
// stored count runs past the end of the file counts only the whole entries inside it,
// so the count and the lookups agree. kModelNotFound when the kind has no table.
ModelResult KindTable(ModelReader* reader, uint16_t kind, size_t* slot_index, const uint8_t** entries,
                      uint16_t* count) {
    if (kind >= kKindSlots.size() || kKindSlots[kind] == kNoSlot) return kModelNotFound;
    const size_t k = kKindSlots[kind];
    *slot_index = k;
    // The file does not change while it is loaded: a table is found once.
    if (reader->kind_table_state[k] == 1) {
        *count = reader->kind_table_count[k];
        *entries = reader->open_marker + reader->kind_table_first[k];
        return kModelOk;
    }
    if (reader->kind_table_state[k] == 2) return kModelNotFound;
    const uint8_t* s = At(reader, kSectionAreaOffset, 4);
    if (s == nullptr) return kModelBad;
    const uint64_t entry_at =
        uint64_t{kSectionAreaOffset} + 4 + Le32(s) + 6 + static_cast<uint64_t>(*slot_index) * kModelDirectoryEntrySize;
    const uint8_t* entry = At(reader, entry_at, kModelDirectoryEntrySize);
    if (entry == nullptr) return kModelBad;
    const uint32_t table = Le32(entry + 3);
    if (table == 0) {  // the kind has no table
        reader->kind_table_state[k] = 2;
        return kModelNotFound;
    }
    const uint8_t* head = At(reader, table, 6);
    if (head == nullptr) return kModelBad;
    const uint64_t first = uint64_t{table} + 6;
    const uint64_t fit = (reader->size - first) / kModelDirectoryEntrySize;
    *count = static_cast<uint16_t>(std::min<uint64_t>(Le16(head + 4), fit));
    *entries = reader->open_marker + first;
    reader->kind_table_first[k] = static_cast<uint32_t>(first);
    reader->kind_table_count[k] = *count;
    reader->kind_table_state[k] = 1;
    return kModelOk;
}

}  // namespace

ModelResult FindModelDirectoryEntry(ModelReader* reader, uint16_t kind, bool by_id, uint16_t number,
                                    ModelDirectoryEntry* out) {
    if (out == nullptr || !Loaded(reader) || !reader->layout_checked) return kModelBad;
    size_t k = 0;
    const uint8_t* entries = nullptr;
    uint16_t count = 0;
    const ModelResult found = KindTable(reader, kind, &k, &entries, &count);
    if (found != kModelOk) return found;
    auto take = [&](const uint8_t* e) {
        out->file = e[0];
        out->id = Le16(e + 1);
        out->offset = Le32(e + 3);
        return kModelOk;
    };
    if (!by_id) {
        if (number == 0 || number > count) return kModelNotFound;
        return take(entries + (number - 1u) * kModelDirectoryEntrySize);
    }
    // By id: the first entry with that id, through a table by id where the ids leave few
    // gaps, else an open table keyed by the ids (twice as many slots as entries, each id
    // at its first entry): most lookups of a print ask for ids no entry has, and a probe
    // or two answers them.
    auto& index = reader->id_index[k];
    auto& positions = reader->id_positions[k];
    if (!reader->id_index_built[k]) {
        try {
            uint16_t largest = 0;
            for (uint16_t i = 0; i < count; ++i)
                largest = std::max(largest, Le16(entries + i * kModelDirectoryEntrySize + 1));
            if (count > 0 && largest <= kDenseIdSlack * count) {
                positions.assign(size_t{largest} + 1, kNoPosition);
                for (uint16_t i = 0; i < count; ++i) {
                    const uint16_t id = Le16(entries + i * kModelDirectoryEntrySize + 1);
                    if (positions[id] == kNoPosition) positions[id] = i;
                }
            } else if (count > 0) {
                size_t slots = 16;
                while (slots < 2u * size_t{count}) slots <<= 1;
                index.assign(slots, {0, kNoPosition});
                for (uint16_t i = 0; i < count; ++i) {
                    const uint16_t id = Le16(entries + i * kModelDirectoryEntrySize + 1);
                    size_t at = IdSlot(id, slots);
                    while (index[at].second != kNoPosition && index[at].first != id) at = (at + 1) & (slots - 1);
                    if (index[at].second == kNoPosition) index[at] = {id, i};
                }
            }
        } catch (const std::bad_alloc&) {
            index.clear();
            positions.clear();
            return kModelNoMemory;
        }
        reader->id_index_built[k] = true;
    }
    if (!positions.empty()) {
        if (number >= positions.size() || positions[number] == kNoPosition) return kModelNotFound;
        return take(entries + size_t{positions[number]} * kModelDirectoryEntrySize);
    }
    if (index.empty()) return kModelNotFound;
    for (size_t at = IdSlot(number, index.size());; at = (at + 1) & (index.size() - 1)) {
        if (index[at].second == kNoPosition) return kModelNotFound;
        if (index[at].first == number) return take(entries + size_t{index[at].second} * kModelDirectoryEntrySize);
    }
}

uint16_t GetModelRecordCount(ModelReader* reader, uint16_t kind) {
    if (!Loaded(reader) || !reader->layout_checked) return 0;
    size_t k = 0;
    const uint8_t* entries = nullptr;
    uint16_t count = 0;
    return KindTable(reader, kind, &k, &entries, &count) == kModelOk ? count : 0;
}

namespace {

ModelReader* ReaderOfEntry(const ModelDirectoryEntry& e, ModelReader* main, ModelReader* linked) {
    ModelReader* r = e.file == kModelFileMain ? main : linked;
    return Loaded(r) ? r : nullptr;
}

ModelResult ParseEntry(bool full, const ModelDirectoryEntry& e, uint16_t kind, ModelReader* main,
                       ModelReader* linked, ModelRecord** out) {
    ModelReader* src = ReaderOfEntry(e, main, linked);
    if (src == nullptr) return kModelBad;
    ModelResult r = ParseModelRecord(full, src, kind, e.offset, out);
    if (r == kModelOk) (*out)->source = e.file;
    return r;
}

// Entry of the n-th option of a feature (kinds 3 and 4), read in place.
ModelResult FindOptionEntry(const ModelDirectoryEntry& feature, uint16_t kind, uint16_t n, ModelReader* main,
                            ModelReader* linked, ModelDirectoryEntry* option) {
    ModelReader* src = ReaderOfEntry(feature, main, linked);
    if (src == nullptr) return kModelBad;
    PositionGuard keep(src);
    src->position = feature.offset;
    uint16_t name_length = 0, count = 0, option_id = 0;
    if (!ModelSkip(src, 4 + 2) || !ModelRead16(src, &name_length) || !ModelSkip(src, name_length) ||
        !ModelSkip(src, 1 + 2 + 2 + 4) || !ModelRead16(src, &count))
        return kModelBad;
    if (n > count) return kModelNotFound;
    if (!ModelSkip(src, (n - 1u) * 2u) || !ModelRead16(src, &option_id)) return kModelBad;
    return FindModelDirectoryEntry(main, kind == 3 ? 13 : 14, true, option_id, option);
}

}  // namespace

ModelResult GetModelRecordAt(bool full, ModelReader* main, ModelReader* linked, uint16_t kind, uint16_t index,
                             ModelRecord** out) {
    if (out == nullptr) return kModelBad;
    *out = nullptr;
    if (index == 0) return kModelBad;
    ModelDirectoryEntry e;
    ModelResult r = FindModelDirectoryEntry(main, kind, false, index, &e);
    if (r != kModelOk) return r;
    return ParseEntry(full, e, kind, main, linked, out);
}

ModelResult FetchModelRecord(bool full, ModelReader* main, ModelReader* linked, uint16_t kind, uint16_t id,
                             uint16_t option, ModelRecord** out) {
    if (out == nullptr) return kModelBad;
    *out = nullptr;
    ModelDirectoryEntry e;
    ModelResult r = FindModelDirectoryEntry(main, kind, true, id, &e);
    if (r != kModelOk) return r;
    if (option != 0 && (kind == 3 || kind == 4)) {
        ModelDirectoryEntry o;
        r = FindOptionEntry(e, kind, option, main, linked, &o);
        if (r != kModelOk) return r;
        return ParseEntry(full, o, kind == 3 ? 13 : 14, main, linked, out);
    }
    return ParseEntry(full, e, kind, main, linked, out);
}

ModelResult GetModelRecord(bool full, ModelReader* main, ModelReader* linked, uint16_t kind, uint16_t id,
                           uint16_t option, ModelRecord** out) {
    return FetchModelRecord(full, main, linked, kind, id, option, out);
}

namespace {

// A text of a record stepped over: its length and bytes, checked as reading it checks them.
bool SkipText(ModelReader* r) {
    uint16_t n = 0;
    return ModelRead16(r, &n) && (n == 0 || ModelTake(r, n) != nullptr);
}

// An id list stepped over (its ids kept when `ids` is given), checked as reading it checks
// it: the stated length inside the file and room in it for the stated count.
bool SkipIdList(ModelReader* r, std::vector<uint16_t>* ids) {
    uint32_t length = 0;
    uint16_t count = 0;
    if (!ModelRead32(r, &length)) return false;
    const uint64_t end = uint64_t{r->position} + length;
    if (length < 2 || end > r->size || !ModelRead16(r, &count) || uint64_t{count} * 2 > length - 2u) return false;
    if (ids == nullptr) return ModelSkip(r, uint32_t{count} * 2u);
    ids->resize(count);
    for (uint16_t& v : *ids)
        if (!ModelRead16(r, &v)) return false;
    return true;
}

}  // namespace

ModelResult ReadFeatureShape(ModelReader* main, ModelReader* linked, uint16_t kind, uint16_t id,
                             uint8_t* list_kind, std::vector<uint16_t>* option_ids, uint16_t* option_count) {
    if (kind != 3 && kind != 4) return kModelBad;
    ModelDirectoryEntry e;
    ModelResult r = FindModelDirectoryEntry(main, kind, true, id, &e);
    if (r != kModelOk) return r;
    ModelReader* src = ReaderOfEntry(e, main, linked);
    if (src == nullptr) return kModelBad;
    PositionGuard keep(src);
    src->position = e.offset;
    // Id, name, list kind, default position, reference id, the three id lists, icon id
    // and, from format 1024, the second name.
    uint8_t shape = 0;
    std::vector<uint16_t> ids;
    try {
        if (!ModelSkip(src, 4 + 2) || !SkipText(src) || !ModelRead8(src, &shape) || !ModelSkip(src, 2 + 2) ||
            !SkipIdList(src, &ids) || !SkipIdList(src, nullptr) || !SkipIdList(src, nullptr) || !ModelSkip(src, 2) ||
            (src->format_version >= kFormatV1024 && !SkipText(src)))
            return kModelBad;
    } catch (const std::bad_alloc&) {
        return kModelNoMemory;
    }
    if (list_kind != nullptr) *list_kind = shape;
    if (option_count != nullptr) *option_count = static_cast<uint16_t>(ids.size());
    if (option_ids != nullptr) *option_ids = std::move(ids);
    return kModelOk;
}

ModelResult ReadOptionValueAt(ModelReader* main, ModelReader* linked, uint16_t kind, uint16_t index,
                              ModelValue* value, bool* text) {
    if (value == nullptr || text == nullptr || (kind != 13 && kind != 14)) return kModelBad;
    *text = false;
    if (index == 0) return kModelBad;
    ModelDirectoryEntry e;
    ModelResult r = FindModelDirectoryEntry(main, kind, false, index, &e);
    if (r != kModelOk) return r;
    ModelReader* src = ReaderOfEntry(e, main, linked);
    if (src == nullptr) return kModelBad;
    PositionGuard keep(src);
    src->position = e.offset;
    // Id, name, target kind and id, reference id, the two id lists (stepped over by their
    // stated lengths), then the value and the icon id.
    uint32_t list1 = 0, list2 = 0;
    uint8_t type = 0;
    if (!ModelSkip(src, 4 + 2) || !SkipText(src) || !ModelSkip(src, 2 + 2 + 2) || !ModelRead32(src, &list1) ||
        !ModelSkip(src, list1) || !ModelRead32(src, &list2) || !ModelSkip(src, list2))
        return kModelBad;
    const uint32_t value_at = src->position;
    if (!ModelRead8(src, &type)) return kModelBad;
    if (type == 6) {
        *text = true;
        return kModelOk;
    }
    src->position = value_at;
    r = ReadModelValue(src, value);
    if (r != kModelOk) return r;
    uint16_t icon = 0;
    return ModelRead16(src, &icon) ? kModelOk : kModelBad;
}

ModelResult ReadModelRecordName(ModelReader* main, ModelReader* linked, uint16_t kind, uint16_t id,
                                uint16_t option, std::u16string* out) {
    if (out == nullptr) return kModelBad;
    out->clear();
    static constexpr uint16_t kNamed[] = {3, 4, 5, 6, 10, 11, 13, 14};
    if (std::find(std::begin(kNamed), std::end(kNamed), kind) == std::end(kNamed)) return kModelBad;
    ModelDirectoryEntry e;
    ModelResult r = FindModelDirectoryEntry(main, kind, true, id, &e);
    if (r != kModelOk) return r;
    if (option != 0 && (kind == 3 || kind == 4)) {
        ModelDirectoryEntry o;
        r = FindOptionEntry(e, kind, option, main, linked, &o);
        if (r != kModelOk) return r;
        e = o;
    }
    ModelReader* src = ReaderOfEntry(e, main, linked);
    if (src == nullptr) return kModelBad;
    PositionGuard keep(src);
    src->position = e.offset;
    uint16_t n = 0;
    if (!ModelSkip(src, 4 + 2) || !ModelRead16(src, &n)) return kModelBad;
    if (n == 0) return kModelNotFound;
    std::optional<std::u16string> text;
    r = ReadModelText(src, &text, n);
    if (r != kModelOk) return r;
    *out = text.value_or(std::u16string());
    return kModelOk;
}

}  // namespace kelv::settings
