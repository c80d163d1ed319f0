// Canonical Windows paths and the test that a path is one of our own temporary files,
// so that the clean-up of stale files never deletes anything else.
#include <vector>

#include "device/output/driver_io.h"

namespace kelv::device {

namespace {

// Folds ASCII letters only; any other letter has to match exactly.
char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Tests whether `b` stands in `a` at `at`; `a` may go on after it, which is what makes this serve
// as a prefix test. An `a` that ends too early is no match.
bool EqualNoCase(const std::u16string& a, size_t at, const char16_t* b) {
    for (size_t i = 0; b[i] != 0; ++i) {
        if (at + i >= a.size() || Upper(a[at + i]) != Upper(b[i])) return false;
    }
    return true;
}

}  // namespace

// Works on the text alone and never asks the file system. `out` is empty whenever the answer is
// false.
bool CanonicalPath(const char16_t* path, std::u16string& out) {
    out.clear();
    if (path == nullptr) return false;
    std::u16string p(path);
    for (char16_t& c : p) {
        if (c == u'/') c = u'\\';
    }
    // Only "X:\..." absolute paths: no UNC, device or drive-relative forms.
    if (p.size() < 3 || !((p[0] >= u'a' && p[0] <= u'z') || (p[0] >= u'A' && p[0] <= u'Z')) || p[1] != u':' ||
        p[2] != u'\\') {
        return false;
    }
    std::vector<std::u16string> parts;
    size_t i = 3;
    // The `<=` lets `i` equal the size, as for "C:\" or after a closing backslash. substr then
    // gives an empty part, which is dropped, and the next `i` ends the loop.
    while (i <= p.size()) {
        size_t j = p.find(u'\\', i);
        if (j == std::u16string::npos) j = p.size();
        std::u16string part = p.substr(i, j - i);
        if (part == u"..") {
            // A .. that would climb above the drive root is refused, not ignored.
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != u".") {
            for (char16_t c : part) {
                if (c < 0x20 || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' ||
                    c == u'|') {
                    return false;
                }
            }
            parts.push_back(part);
        }
        i = j + 1;
    }
    out = std::u16string{Upper(p[0]), u':', u'\\'};
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k != 0) out += u'\\';
        out += parts[k];
    }
    // A bare root already ends with its backslash, so only a path with parts gets the closing one
    // back.
    if (p.back() == u'\\' && !parts.empty()) out += u'\\';
    return true;
}

// Expects a path from CanonicalPath. The folder must end with a backslash, or C:\Temp would also
// match C:\TempX.
bool IsOwnTempFile(const std::u16string& path, const std::u16string& folder, const char16_t* prefix) {
    if (folder.empty() || folder.back() != u'\\' || path.size() <= folder.size()) return false;
    if (!EqualNoCase(path, 0, folder.c_str())) return false;
    const std::u16string name = path.substr(folder.size());
    if (name.find(u'\\') != std::u16string::npos) return false;  // directly inside, no subfolder
    if (!EqualNoCase(name, 0, prefix)) return false;
    // The length test keeps `size() - 4` from wrapping below zero. For QZP1.tmp the size is 8 and
    // the comparison starts at 4.
    return name.size() > 4 && EqualNoCase(name, name.size() - 4, u".tmp");
}

}  // namespace kelv::device
