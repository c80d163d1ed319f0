// The font files of the root's C:\Windows\Fonts folder with what the font mapper and the
// font enumeration need of each face. A file's faces are read once per version of the
// file (its identity, size and times), through a few reads of the tables the font
// library asks for rather than a mapping of the whole file, and kept for the user's
// next processes; every listing looks at the folder again, so a font added, rewritten
// or removed shows at the next look.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "win/gdi.h"

namespace kelv::platform::gfx {

// The process's font library, used one thread at a time.
struct FreeType {
    std::recursive_mutex lock;
    FT_Library library = nullptr;
};
FreeType& Library();
// The library, started on first use; null when it cannot start. Call with its lock held.
FT_Library StartedLibrary();

// Why the printer DC cannot download a face's outlines, or null when it can.
const char* RefusalOf(FT_Face face);
inline constexpr char kPostScriptRefusal[] =
    "its outlines are PostScript outlines, which the printer DC does not download";
inline constexpr char kNoOutlinesRefusal[] = "it has no outlines";

// One installed face as the font enumeration hands it out; the character set fields
// are filled per record.
struct EnumeratedFace {
    std::u16string family;
    ENUMLOGFONTEXW names{};
    NEWTEXTMETRICEXW metrics{};
    DWORD font_type = 0;
    std::vector<size_t> charsets;  // rows of the enumeration's character set table
};
// The rows of that table.
inline constexpr size_t kCharsetRows = 16;
// Reads one face for the enumeration; false when it is no scalable sfnt face.
bool ReadEnumeratedFace(FT_Face face, EnumeratedFace* out);

// What one face of a file tells.
struct FontFace {
    std::string family;  // as the font library names it
    FT_Long style_flags = 0;
    const char* refusal = nullptr;  // RefusalOf
    std::optional<EnumeratedFace> enumerated;
};

// What tells one version of a file from another: its identity, size and times.
struct FileStamp {
    uint64_t device = 0, inode = 0;
    int64_t size = 0;
    int64_t modified_s = 0, modified_ns = 0, changed_s = 0, changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
    std::string Text() const;
};

struct FontFile {
    std::string path;  // host path
    FileStamp stamp;   // of the version read
    bool link = false;  // a symbolic link in the folder, to a regular file
    // The faces the font library reads, the file's first face first; empty when it
    // cannot read that one.
    std::shared_ptr<const std::vector<FontFace>> faces;
};

// The regular files of the folder (links followed), by name, each with its faces.
std::vector<FontFile> ListFontFolder();

}  // namespace kelv::platform::gfx
