// Document-property files: the settings-package file named by item 374 and the
// one-time fax file named by item 375, written from the caller's sections and read
// back. A name from the settings is only ever a plain file name in the user's temp
// folder, and a link in its place is not followed. Section lengths from a file are
// checked against the bytes left, never added to an offset, so nothing wraps in the
// 32-bit build.
#include <cstring>
#include <memory>
#include <string>

#include "settings/items/item_ids.h"
#include "settings/services/le_bytes.h"
#include "settingsaccess/dma_docprop.h"
#include "settingsaccess/dma_internal.h"
#include "win/fs.h"
#include "win/kernel.h"

namespace kelv::settingsaccess {
namespace {

// Writes the caller's document-property sections to a file in the user's temp folder and reads
// them back. The exported calls take the file name from the settings through ReadSettingsFileName,
// pass it through ConfineToTempFolder and only then open the file; an empty name ends the call
// with kDmaOk and no file. Package sections are stored back to back, in the order extension,
// tmbinfo, spinfo, fax, and ParseDocPropFile finds them by walking the same order. The sections it
// returns point into the bytes it was given, so DMA_ReplaceDocProp keeps those bytes until the
// copies are done.
constexpr size_t kTagBytes = 16;
// 16 tag bytes, a 4-byte version and a 4-byte length; the blob header has no version and so takes
// 20.
constexpr size_t kExtensionHeader = 24;
constexpr size_t kBlobHeader = 20;
constexpr size_t kFaxHeader = 1442;
constexpr size_t kFaxRecipient = 742;
constexpr uint32_t kExtensionVersion = 0x5238;
// The largest document-property file read: four sections of a few megabytes at most.
constexpr DWORD kMaxFileBytes = 64u << 20;

// Sixteen bytes are eight units, so a seven-character tag such as NDEV001 fits with its
// terminator; callers make sure those bytes exist.
bool TagIs(const uint8_t* at, const char16_t* tag) {
    return ReadWideField(at, kTagBytes) == tag;
}

bool IsPlainName(const std::u16string& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name) {
        // The colon matters as much as the separators: it would admit a drive prefix or a named
        // stream.
        if (c < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
            c == u'>' || c == u'|')
            return false;
    }
    return true;
}

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// The user's temp folder with a trailing backslash.
bool TempFolder(std::u16string* folder) {
    WCHAR buffer[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    // GetTempPathW returns the needed size, terminator included, when the buffer is too small, so
    // a count above MAX_PATH is no valid text length.
    if (n == 0 || n > MAX_PATH) return false;
    folder->assign(buffer, n);
    if (folder->back() != u'\\') folder->push_back(u'\\');
    return true;
}

}  // namespace

bool ConfineToTempFolder(const std::u16string& name, std::u16string* path) {
    std::u16string folder;
    if (!TempFolder(&folder)) return false;
    std::u16string file = name;
    if (name.size() > folder.size()) {
        bool same = true;
        for (size_t i = 0; i < folder.size() && same; ++i) same = Lower(name[i]) == Lower(folder[i]);
        if (same) file = name.substr(folder.size());
    }
    if (!IsPlainName(file)) return false;
    *path = folder + file;
    return true;
}

DMAResult ReadSettingsFileName(const DMAHandle* handle, DDMID item, std::u16string* name) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[settings::kValueSlotBytes] = {};
    WORD block = 0;
    // For these text items the slot receives an offset into the reported block, not the text, so
    // the pointer is formed below and the second lookup supplies the length that bounds the read.
    if (settings::dma_GetValue(item, handle->devmode, handle->printer_data, &type, &size, slot, &block) !=
        settings::kItemDone)
        return kDmaBadArgument;
    settings::ItemLocation at;
    if (settings::LookupItemLayout(item, handle->devmode, handle->printer_data, &at) != settings::kItemDone)
        return kDmaBadArgument;
    const uint8_t* text =
        ItemStoragePointer(block, static_cast<size_t>(settings::detail::get_le64(slot)), handle->devmode,
                           handle->printer_data);
    if (text == nullptr) return kDmaBadArgument;
    *name = ReadWideField(text, at.length);
    return kDmaOk;
}

DMAResult ParseDocPropFile(const uint8_t* data, size_t size, DocPropSections* out) {
    *out = DocPropSections{};
    // Too few bytes for a header mean an absent section, so even an empty file succeeds with no
    // sections.
    if (size < kExtensionHeader) return kDmaOk;
    size_t at = 0;
    // Extension: tag, version, length, data.
    if (!TagIs(data, u"NDEV001") || settings::detail::get_le32(data + kTagBytes) != kExtensionVersion)
        return kDmaFileMalformed;
    {
        const uint32_t length = settings::detail::get_le32(data + kTagBytes + 4);
        // The header is already known to fit, so the subtraction cannot wrap: a 100-byte file
        // allows a length of at most 76.
        if (length > size - kExtensionHeader) return kDmaFileMalformed;
        out->extension = {data, kExtensionHeader + length};
        at = kExtensionHeader + length;
    }
    // TMBINFO and SPINFO: tag, length, data.
    const char16_t* blob_tags[2] = {u"TMBINFO", u"SPINFO"};
    DocPropSection* blobs[2] = {&out->tmbinfo, &out->spinfo};
    for (int i = 0; i < 2; ++i) {
        if (size - at < kBlobHeader) return kDmaOk;
        if (!TagIs(data + at, blob_tags[i])) return kDmaFileMalformed;
        const uint32_t length = settings::detail::get_le32(data + at + kTagBytes);
        if (length > size - at - kBlobHeader) return kDmaFileMalformed;
        *blobs[i] = {data + at, kBlobHeader + length};
        at += kBlobHeader + length;
    }
    // The fax block: header and its recipients.
    if (size - at < kFaxHeader) return kDmaOk;
    if (!TagIs(data + at, u"TSND001")) return kDmaFileMalformed;
    const size_t count = settings::detail::get_le16(data + at + kTagBytes);
    // Dividing the bytes left keeps the product out of the test: 2926 bytes less the 1442-byte
    // header leave 1484, room for exactly 2 recipients.
    if (count > (size - at - kFaxHeader) / kFaxRecipient) return kDmaFileMalformed;
    out->fax = {data + at, kFaxHeader + count * kFaxRecipient};
    return kDmaOk;
}

}  // namespace kelv::settingsaccess

using namespace kelv::settingsaccess;

namespace {

// Creates the named file for writing, replacing an old one; null when refused.
HANDLE CreateDocPropFile(const std::u16string& name) {
    std::u16string path;
    if (!ConfineToTempFolder(name, &path)) return nullptr;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

bool WriteAll(HANDLE file, const BYTE* data, DWORD size) {
    DWORD written = 0;
    // A short write counts as failure even when WriteFile itself succeeds.
    return WriteFile(file, data, size, &written, nullptr) && written == size;
}

}  // namespace

DMA_EXPORT DMAResult DMA_CALL DMA_ExtractDocPropEx(DMAHandle* handle, const DMADocPropBuffers* buffers) {
    // The fax buffer is optional; the other three must be present even when their sizes are zero.
    if (handle == nullptr || buffers == nullptr || buffers->extension == nullptr || buffers->tmbinfo == nullptr ||
        buffers->spinfo == nullptr)
        return kDmaBadArgument;
    std::u16string name;
    if (DMAResult rc = ReadSettingsFileName(handle, kelv::settings::kItemSettingsPackageFile, &name);
        rc != kDmaOk)
        return rc;
    if (name.empty()) return kDmaOk;
    HANDLE file = CreateDocPropFile(name);
    if (file == nullptr) return kDmaFileOpen;
    // This must stay the order ParseDocPropFile walks; it differs from the buffer structure, where
    // fax precedes spinfo.
    const std::pair<const BYTE*, DWORD> sections[] = {{buffers->extension, buffers->extension_size},
                                                      {buffers->tmbinfo, buffers->tmbinfo_size},
                                                      {buffers->spinfo, buffers->spinfo_size},
                                                      {buffers->fax, buffers->fax_size}};
    DMAResult rc = kDmaOk;
    for (const auto& [data, size] : sections) {
        if (data == nullptr || size == 0) continue;
        if (!WriteAll(file, data, size)) {
            rc = kDmaFileWrite;
            break;
        }
    }
    CloseHandle(file);
    return rc;
}

DMA_EXPORT DMAResult DMA_CALL DMA_ExtractDocProp(DMAHandle* handle, BYTE* extension, DWORD extension_size,
                                                 BYTE* tmbinfo, DWORD tmbinfo_size, BYTE* fax, DWORD fax_size,
                                                 BYTE* spinfo, DWORD spinfo_size) {
    // Fax comes before spinfo here, and the pairs have the same types, so a swapped pair would
    // compile and write the wrong section.
    const DMADocPropBuffers buffers{extension, extension_size, tmbinfo, tmbinfo_size,
                                    fax,       fax_size,       spinfo,  spinfo_size};
    return DMA_ExtractDocPropEx(handle, &buffers);
}

DMA_EXPORT DMAResult DMA_CALL DMA_ExtractOneTimeEx(DMAHandle* handle, const DMADocPropBuffers* buffers) {
    if (handle == nullptr || buffers == nullptr || buffers->fax == nullptr) return kDmaBadArgument;
    std::u16string name;
    if (DMAResult rc = ReadSettingsFileName(handle, kelv::settings::kItemFaxListFile, &name); rc != kDmaOk)
        return rc;
    if (name.empty()) return kDmaOk;
    HANDLE file = CreateDocPropFile(name);
    if (file == nullptr) return kDmaOneTimeCreate;
    DMAResult rc = kDmaOk;
    // A zero size is no error and leaves the newly created file empty.
    if (buffers->fax_size != 0 && !WriteAll(file, buffers->fax, buffers->fax_size)) rc = kDmaOneTimeWrite;
    CloseHandle(file);
    return rc;
}

DMA_EXPORT DMAResult DMA_CALL DMA_ExtractOneTime(DMAHandle* handle, BYTE* extension, DWORD extension_size,
                                                 BYTE* tmbinfo, DWORD tmbinfo_size, BYTE* fax, DWORD fax_size,
                                                 BYTE* spinfo, DWORD spinfo_size) {
    const DMADocPropBuffers buffers{extension, extension_size, tmbinfo, tmbinfo_size,
                                    fax,       fax_size,       spinfo,  spinfo_size};
    return DMA_ExtractOneTimeEx(handle, &buffers);
}

// Sizes go in as capacities and come out as section lengths, so a first call with null buffers
// tells the caller what to allocate.
DMA_EXPORT DMAResult DMA_CALL DMA_ReplaceDocProp(DMAHandle* handle, DMADocPropBuffers* buffers) {
    if (handle == nullptr || buffers == nullptr) return kDmaBadArgument;
    std::u16string name;
    if (DMAResult rc = ReadSettingsFileName(handle, kelv::settings::kItemSettingsPackageFile, &name);
        rc != kDmaOk)
        return rc;
    if (name.empty()) return kDmaOk;
    std::u16string path;
    if (!ConfineToTempFolder(name, &path)) return kDmaFileOpen;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kDmaFileOpen;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    std::unique_ptr<BYTE[]> data;
    DWORD read = 0;
    // The high half must be zero, or the 32-bit size would describe only part of the file.
    bool ok = size != INVALID_FILE_SIZE && high == 0 && size <= kMaxFileBytes;
    if (ok) {
        // One byte is allocated for an empty file so the pointer is never null on success; nothrow
        // turns a failed allocation into kDmaFileRead.
        data.reset(new (std::nothrow) BYTE[size ? size : 1]);
        ok = data != nullptr && (size == 0 || (ReadFile(file, data.get(), size, &read, nullptr) && read == size));
    }
    CloseHandle(file);
    if (!ok) return kDmaFileRead;

    DocPropSections found;
    // A malformed file returns before any buffer or size of the caller is touched.
    if (DMAResult rc = ParseDocPropFile(data.get(), size, &found); rc != kDmaOk) return rc;
    auto fits = [](const DocPropSection& section, const BYTE* buffer, DWORD capacity) {
        return section.size == 0 || (buffer != nullptr && section.size <= capacity);
    };
    // Decided before the loop below, because that loop overwrites the capacities with the section
    // lengths.
    const bool all_fit = buffers->extension != nullptr && buffers->tmbinfo != nullptr &&
                         buffers->spinfo != nullptr && fits(found.extension, buffers->extension, buffers->extension_size) &&
                         fits(found.tmbinfo, buffers->tmbinfo, buffers->tmbinfo_size) &&
                         fits(found.spinfo, buffers->spinfo, buffers->spinfo_size) &&
                         fits(found.fax, buffers->fax, buffers->fax_size);
    const std::pair<const DocPropSection*, std::pair<BYTE*, DWORD*>> outputs[] = {
        {&found.extension, {buffers->extension, &buffers->extension_size}},
        {&found.tmbinfo, {buffers->tmbinfo, &buffers->tmbinfo_size}},
        {&found.spinfo, {buffers->spinfo, &buffers->spinfo_size}},
        {&found.fax, {buffers->fax, &buffers->fax_size}}};
    for (const auto& [section, target] : outputs) {
        // All sections are copied or none is, while the lengths are stored either way. With null
        // buffers and a file of one 100-byte extension, the call stores 100 and three zeros and
        // returns kDmaBufferTooSmall.
        if (all_fit && section->size != 0) std::memcpy(target.first, section->data, section->size);
        *target.second = static_cast<DWORD>(section->size);
    }
    return all_fit ? kDmaOk : kDmaBufferTooSmall;
}
