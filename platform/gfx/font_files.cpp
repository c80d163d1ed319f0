// The font files of the root's Fonts folder (see font_files.h). Hard parts: a file may be
// rewritten while it is read (what was read is kept only when the file's stamp is the
// same before and after), and a name in the folder may be a link, a folder or a pipe
// (only regular files are opened, without waiting on one). What was read is also kept
// for the next processes of the same user, in a file of that user's own: it is trusted
// only when it is the user's, whole and of this very build, and an entry only for a
// file version whose stamp no later change can repeat.
#include "font_files.h"

#include <dirent.h>
#include <elf.h>
#include <link.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include FT_FONT_FORMATS_H

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <type_traits>

#include "core/core.h"
#include "win/kernel.h"

// The ELF header of the library this code is linked into, as the linker defines it.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace kelv::platform::gfx {
namespace {

constexpr char16_t kFontsFolder[] = u"C:\\Windows\\Fonts";

FileStamp StampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified_s = st.st_mtim.tv_sec;
    stamp.modified_ns = st.st_mtim.tv_nsec;
    stamp.changed_s = st.st_ctim.tv_sec;
    stamp.changed_ns = st.st_ctim.tv_nsec;
    return stamp;
}

// Reads of an open file for the font library. The library asks for its tables in many
// small pieces, mostly near each other: they are served from a few aligned blocks read
// whole, a larger piece or one across two blocks is read as it is.
class FileReader {
  public:
    static constexpr unsigned long kBlock = 16384;
    static constexpr size_t kBlocks = 4;
    // `bytes` holds kBlock * kBlocks bytes.
    FileReader(int fd, unsigned long size, unsigned char* bytes) : fd_(fd), size_(size), bytes_(bytes) {}
    FT_StreamRec Stream() {
        FT_StreamRec stream{};
        stream.size = size_;
        stream.descriptor.pointer = this;
        stream.read = &Read;
        return stream;
    }

  private:
    struct Block {
        unsigned long start = 0;
        unsigned long length = 0;
        unsigned long used = 0;  // when it was last read from; 0: never filled
    };
    static unsigned long Read(FT_Stream stream, unsigned long offset, unsigned char* to,
                              unsigned long count) {
        auto* self = static_cast<FileReader*>(stream->descriptor.pointer);
        if (count == 0) return offset > self->size_ ? 1 : 0;  // a seek: 0 when it is within the file
        const unsigned long start = offset / kBlock * kBlock;
        if (count > kBlock || offset - start + count > kBlock) return self->ReadAt(offset, to, count);
        size_t slot = 0;
        while (slot < kBlocks && !(self->blocks_[slot].used != 0 && self->blocks_[slot].start == start))
            ++slot;
        if (slot == kBlocks) {
            // The block used longest ago is read over.
            slot = 0;
            for (size_t i = 1; i < kBlocks; ++i)
                if (self->blocks_[i].used < self->blocks_[slot].used) slot = i;
            self->blocks_[slot].start = start;
            self->blocks_[slot].length = self->ReadAt(start, &self->bytes_[slot * kBlock], kBlock);
        }
        Block& block = self->blocks_[slot];
        block.used = ++self->uses_;
        const unsigned long at = offset - start;
        const unsigned long got = block.length > at ? std::min(count, block.length - at) : 0;
        std::memcpy(to, &self->bytes_[slot * kBlock + at], got);
        return got;
    }
    // Up to `count` bytes at `offset`, none past the file's end.
    unsigned long ReadAt(unsigned long offset, unsigned char* to, unsigned long count) const {
        if (offset >= size_) return 0;
        count = std::min(count, size_ - offset);
        unsigned long done = 0;
        while (done < count) {
            const ssize_t got = pread(fd_, to + done, count - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<unsigned long>(got);
        }
        return done;
    }
    int fd_;
    unsigned long size_;
    unsigned char* bytes_;
    Block blocks_[kBlocks];
    unsigned long uses_ = 0;
};

FontFace FactsOf(FT_Face face) {
    FontFace facts;
    facts.family = face->family_name != nullptr ? face->family_name : "";
    facts.style_flags = face->style_flags;
    facts.refusal = RefusalOf(face);
    EnumeratedFace enumerated;
    if (ReadEnumeratedFace(face, &enumerated)) facts.enumerated = std::move(enumerated);
    return facts;
}

// The faces of an open regular file, read with the library's lock held.
std::vector<FontFace> ReadFaces(FT_Library library, int fd, unsigned long size, unsigned char* blocks) {
    std::vector<FontFace> faces;
    FileReader reader(fd, size, blocks);
    FT_Long count = 1;
    for (FT_Long index = 0; index < count; ++index) {
        FT_StreamRec stream = reader.Stream();
        FT_Open_Args args{};
        args.flags = FT_OPEN_STREAM;
        args.stream = &stream;
        FT_Face face = nullptr;
        if (FT_Open_Face(library, &args, index, &face) != 0) {
            if (index == 0) break;  // not a font file the library reads
            continue;
        }
        if (index == 0) count = face->num_faces;
        faces.push_back(FactsOf(face));
        FT_Done_Face(face);
    }
    return faces;
}

struct KnownFile {
    FileStamp stamp;
    std::shared_ptr<const std::vector<FontFace>> faces;
    // Whether the next processes may take the faces from the kept file (see Settled).
    bool settled = false;
};

// The files read so far by host path, as they were at that stamp.
std::map<std::string, KnownFile>& KnownFiles() {
    static std::map<std::string, KnownFile> known;
    return known;
}

// The kept faces of this process's user: the entries of the kept file as loaded (or as
// last written) for the root of `path`.
struct KeptFaces {
    std::string path;  // the kept file; empty when the user has no place for one
    std::map<std::string, KnownFile> entries;
    bool loaded = false;
    bool changed = false;  // the folder no longer matches what the file holds
};
KeptFaces& Kept() {
    static KeptFaces kept;
    return kept;
}

constexpr char kKeptMagic[8] = {'K', 'E', 'L', 'V', 'F', 'A', 'C', 'E'};
constexpr uint32_t kKeptFormat = 1;
// A larger file is no file of ours: it is left unread.
constexpr size_t kKeptLargest = 16u << 20;
constexpr uint32_t kLongestText = 4096;
constexpr uint32_t kMostFaces = 65536;
constexpr char kKeptName[] = "font-faces.cache";

static_assert(std::is_trivially_copyable_v<ENUMLOGFONTEXW> && std::is_trivially_copyable_v<NEWTEXTMETRICEXW>);

// The build identity of the library holding this code, from its own ELF notes (no
// call into the loader); empty when it has none.
std::string OwnBuildId() {
    const auto* header = &__ehdr_start;
    // The program headers and notes follow the header in the same mapping, but the
    // compiler knows the header as an object of its own size: the address is taken out
    // of its sight before anything past the header is read.
    const char* image = reinterpret_cast<const char*>(header);
    asm("" : "+r"(image));
    const auto* phdrs = reinterpret_cast<const ElfW(Phdr)*>(image + header->e_phoff);
    // The header is mapped where the segment holding file offset 0 is.
    const char* base = nullptr;
    for (int i = 0; i < header->e_phnum; ++i)
        if (phdrs[i].p_type == PT_LOAD && phdrs[i].p_offset == 0) base = image - phdrs[i].p_vaddr;
    if (base == nullptr) return {};
    for (int i = 0; i < header->e_phnum; ++i) {
        if (phdrs[i].p_type != PT_NOTE) continue;
        const char* at = base + phdrs[i].p_vaddr;
        const char* end = at + phdrs[i].p_memsz;
        while (static_cast<size_t>(end - at) >= sizeof(ElfW(Nhdr))) {
            ElfW(Nhdr) note;
            std::memcpy(&note, at, sizeof note);
            const size_t name = (note.n_namesz + 3) & ~size_t{3}, desc = (note.n_descsz + 3) & ~size_t{3};
            const char* text = at + sizeof note;
            if (static_cast<size_t>(end - text) < name + desc) break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(text, "GNU", 4) == 0) {
                static constexpr char kHex[] = "0123456789abcdef";
                std::string id;
                for (size_t k = 0; k < note.n_descsz; ++k) {
                    const auto byte = static_cast<unsigned char>(text[name + k]);
                    id += kHex[byte >> 4];
                    id += kHex[byte & 15];
                }
                return id;
            }
            at = text + name + desc;
        }
    }
    return {};
}

// The build that reads faces: this library's build and the font library's version; empty
// when the build cannot be told (nothing is kept then).
const std::string& BuildIdentity() {
    static const std::string identity = [] {
        const std::string build = OwnBuildId();
        if (build.empty()) return std::string();
        return std::to_string(kKeptFormat) + "|" + std::to_string(sizeof(ENUMLOGFONTEXW)) + "|" +
               std::to_string(sizeof(NEWTEXTMETRICEXW)) + "|" + build + "|freetype " +
               std::to_string(FREETYPE_MAJOR) + "." + std::to_string(FREETYPE_MINOR) + "." +
               std::to_string(FREETYPE_PATCH);
    }();
    return identity;
}

// The time file changes are stamped with, read past any clock a test or tool puts in
// front of the process's own.
bool FileClockNow(struct timespec* now) {
    return syscall(SYS_clock_gettime, CLOCK_REALTIME_COARSE, now) == 0;
}

// Whether a file whose stamp was taken after `now` can change again only under another
// stamp: its last change came before `now`, at a time the file system told apart from
// it (one that keeps whole seconds alone may give two changes of one second one stamp).
bool Settled(const FileStamp& stamp, const struct timespec& now) {
    const int64_t margin_s = stamp.changed_ns == 0 ? 2 : 0;
    const int64_t s = stamp.changed_s + margin_s;
    return s < now.tv_sec || (s == now.tv_sec && stamp.changed_ns < now.tv_nsec);
}

// Tells a file cut short or garbled by accident (not one made to mislead: only the
// user's own file is read); taken eight bytes at a time.
uint64_t Checksum(const char* bytes, size_t size) {
    uint64_t hash = 14695981039346656037ull ^ size;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        hash = (hash ^ word) * 1099511628211ull;
        hash ^= hash >> 29;
    }
    for (; i < size; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
    return hash;
}

class Writer {
  public:
    void Raw(const void* bytes, size_t size) { out.append(static_cast<const char*>(bytes), size); }
    template <class T>
    void Value(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        Raw(&value, sizeof value);
    }
    void Text(const std::string& text) {
        Value(static_cast<uint32_t>(text.size()));
        Raw(text.data(), text.size());
    }
    void Text(const std::u16string& text) {
        Value(static_cast<uint32_t>(text.size()));
        Raw(text.data(), text.size() * sizeof(char16_t));
    }
    std::string out;
};

// Reads what Writer wrote; every read fails past the end.
class Reader {
  public:
    Reader(const char* bytes, size_t size) : at_(bytes), end_(bytes + size) {}
    bool Raw(void* to, size_t size) {
        if (static_cast<size_t>(end_ - at_) < size) return false;
        std::memcpy(to, at_, size);
        at_ += size;
        return true;
    }
    template <class T>
    bool Value(T* value) {
        return Raw(value, sizeof *value);
    }
    bool Text(std::string* text) {
        uint32_t size = 0;
        if (!Value(&size) || size > kLongestText || static_cast<size_t>(end_ - at_) < size) return false;
        text->assign(at_, size);
        at_ += size;
        return true;
    }
    bool Text(std::u16string* text) {
        uint32_t size = 0;
        if (!Value(&size) || size > kLongestText || static_cast<size_t>(end_ - at_) / 2 < size) return false;
        text->resize(size);
        return Raw(text->data(), size * sizeof(char16_t));
    }
    bool AtEnd() const { return at_ == end_; }

  private:
    const char* at_;
    const char* end_;
};

// The codes of the refusals a face may carry in the kept file.
const char* const kRefusals[] = {nullptr, kPostScriptRefusal, kNoOutlinesRefusal};

void WriteFace(Writer& w, const FontFace& face) {
    w.Text(face.family);
    w.Value(static_cast<int64_t>(face.style_flags));
    uint8_t refusal = 0;
    while (refusal < std::size(kRefusals) && kRefusals[refusal] != face.refusal) ++refusal;
    w.Value(refusal);
    w.Value(static_cast<uint8_t>(face.enumerated ? 1 : 0));
    if (!face.enumerated) return;
    const EnumeratedFace& e = *face.enumerated;
    w.Text(e.family);
    w.Value(e.names);
    w.Value(e.metrics);
    w.Value(e.font_type);
    w.Value(static_cast<uint32_t>(e.charsets.size()));
    for (size_t row : e.charsets) w.Value(static_cast<uint8_t>(row));
}

template <size_t N>
bool Terminated(const WCHAR (&field)[N]) {
    return std::find(field, field + N, u'\0') != field + N;
}

// One face as the kept file tells it; false when it could not be so read.
bool ReadFace(Reader& r, FontFace* face) {
    int64_t style_flags = 0;
    uint8_t refusal = 0, enumerated = 0;
    if (!r.Text(&face->family) || !r.Value(&style_flags) || !r.Value(&refusal) || !r.Value(&enumerated) ||
        refusal >= std::size(kRefusals) || enumerated > 1)
        return false;
    face->style_flags = static_cast<FT_Long>(style_flags);
    face->refusal = kRefusals[refusal];
    if (enumerated == 0) return true;
    EnumeratedFace e;
    uint32_t rows = 0;
    if (!r.Text(&e.family) || !r.Value(&e.names) || !r.Value(&e.metrics) || !r.Value(&e.font_type) ||
        !r.Value(&rows) || rows > kCharsetRows)
        return false;
    // The records go to callbacks as they stand: their names must end within them, and
    // the family is the record's face name.
    const LOGFONTW& lf = e.names.elfLogFont;
    if (!Terminated(lf.lfFaceName) || !Terminated(e.names.elfFullName) || !Terminated(e.names.elfStyle) ||
        !Terminated(e.names.elfScript) ||
        e.family != std::u16string_view(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0') -
                                                            lf.lfFaceName))
        return false;
    for (uint32_t i = 0; i < rows; ++i) {
        uint8_t row = 0;
        if (!r.Value(&row) || row >= kCharsetRows) return false;
        e.charsets.push_back(row);
    }
    face->enumerated = std::move(e);
    return true;
}

// The entries of the kept file at `path`: none when it is not this user's alone to
// write, is cut short or garbled, or is of another build.
std::map<std::string, KnownFile> LoadKept(const std::string& path) {
    std::map<std::string, KnownFile> entries;
    const std::string& identity = BuildIdentity();
    if (identity.empty()) return entries;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return entries;
    struct stat st;
    std::string bytes;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0 &&
        st.st_size >= 0 && static_cast<size_t>(st.st_size) <= kKeptLargest) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        bytes.resize(done);
    } else {
        const std::string note = path + " is refused: it is another user's, or others may change it\n";
        OutputDebugStringA(note.c_str());
    }
    close(fd);
    uint64_t sum = 0;
    if (bytes.size() < sizeof kKeptMagic + sizeof sum ||
        std::memcmp(bytes.data(), kKeptMagic, sizeof kKeptMagic) != 0)
        return entries;
    const size_t body = bytes.size() - sizeof sum;
    std::memcpy(&sum, bytes.data() + body, sizeof sum);
    if (sum != Checksum(bytes.data(), body)) return entries;
    Reader r(bytes.data() + sizeof kKeptMagic, body - sizeof kKeptMagic);
    std::string build;
    uint32_t count = 0;
    if (!r.Text(&build) || build != identity || !r.Value(&count)) return entries;
    for (uint32_t i = 0; i < count; ++i) {
        std::string file;
        KnownFile entry;
        uint32_t faces = 0;
        if (!r.Text(&file) || !r.Value(&entry.stamp) || !r.Value(&faces) || faces > kMostFaces) return {};
        std::vector<FontFace> read(faces);
        for (FontFace& face : read)
            if (!ReadFace(r, &face)) return {};
        entry.faces = std::make_shared<const std::vector<FontFace>>(std::move(read));
        entry.settled = true;
        entries[file] = std::move(entry);
    }
    if (!r.AtEnd()) return {};
    return entries;
}

// The place of this user's kept file in the root: the root itself for its owner (as
// the store's machine part), the user's own folder for another user.
std::string KeptPath() {
    const std::string root = RootFolder();
    struct stat st;
    if (stat(root.c_str(), &st) != 0) return {};
    const uid_t me = geteuid();
    if (me == 0 || st.st_uid == me) return root + "/" + kKeptName;
    const DWORD saved = GetLastError();
    WCHAR name[257] = {};
    DWORD size = 257;
    const bool named = GetUserNameW(name, &size) != FALSE && name[0] != u'\0';
    SetLastError(saved);
    if (!named) return {};
    return root + "/users/" + UserFolderName(name) + "/" + kKeptName;
}

// Writes the entries as this user's kept file: whole or not at all, under a name of its
// own first, which replaces the file at once.
void SaveKept(const std::string& path, const std::map<std::string, KnownFile>& entries) {
    const std::string& identity = BuildIdentity();
    if (identity.empty()) return;
    // Another user keeps theirs in a folder that is theirs alone, made as the store makes it.
    const std::string folder = path.substr(0, path.rfind('/'));
    if (folder != RootFolder()) {
        const std::string users = folder.substr(0, folder.rfind('/'));
        if (mkdir(users.c_str(), 0777) == 0) chmod(users.c_str(), 01777);
        if (mkdir(folder.c_str(), 0700) == 0) chmod(folder.c_str(), 0700);
        struct stat st;
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
            (st.st_mode & 077) != 0)
            return;
    }
    Writer w;
    w.Raw(kKeptMagic, sizeof kKeptMagic);
    w.Text(identity);
    w.Value(static_cast<uint32_t>(entries.size()));
    for (const auto& [file, entry] : entries) {
        w.Text(file);
        w.Value(entry.stamp);
        w.Value(static_cast<uint32_t>(entry.faces->size()));
        for (const FontFace& face : *entry.faces) WriteFace(w, face);
    }
    w.Value(Checksum(w.out.data(), w.out.size()));
    const std::string temp = path + ".new." + std::to_string(getpid());
    unlink(temp.c_str());  // left by a process of this id that was stopped midway
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    size_t done = 0;
    while (done < w.out.size()) {
        const ssize_t put = write(fd, w.out.data() + done, w.out.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<size_t>(put);
    }
    const bool whole = close(fd) == 0 && done == w.out.size();
    if (!whole || rename(temp.c_str(), path.c_str()) != 0) unlink(temp.c_str());
}

// The faces of the file `name` of the open folder at the version `stamp`, read when
// that version has not been (through `blocks`, made when first needed); the stamp of
// what was read goes to `stamp`. False when the name is no longer a regular file.
bool FacesOf(int folder, const std::string& path, const char* name, FileStamp* stamp,
             std::unique_ptr<unsigned char[]>* blocks, std::shared_ptr<const std::vector<FontFace>>* faces) {
    std::map<std::string, KnownFile>& known = KnownFiles();
    if (auto it = known.find(path); it != known.end() && it->second.stamp == *stamp) {
        *faces = it->second.faces;
        return true;
    }
    KeptFaces& kept = Kept();
    if (auto it = kept.entries.find(path); it != kept.entries.end()) {
        if (it->second.stamp == *stamp) {
            known[path] = it->second;
            *faces = it->second.faces;
            return true;
        }
        kept.changed = true;
    }
    struct timespec now {};
    const bool clock = FileClockNow(&now);
    const int fd = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat before, after;
    if (fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
        close(fd);
        return false;
    }
    *stamp = StampOf(before);
    const std::string note = "font folder: " + path + ": its faces read\n";
    OutputDebugStringA(note.c_str());
    std::vector<FontFace> read;
    if (FT_Library library = StartedLibrary()) {
        constexpr size_t kBytes = FileReader::kBlock * FileReader::kBlocks;
        if (*blocks == nullptr) *blocks = std::make_unique_for_overwrite<unsigned char[]>(kBytes);
        read = ReadFaces(library, fd, static_cast<unsigned long>(before.st_size), blocks->get());
    }
    const bool steady = fstat(fd, &after) == 0 && StampOf(after) == *stamp;
    close(fd);
    *faces = std::make_shared<const std::vector<FontFace>>(std::move(read));
    // A file written while it was read is read again at the next look.
    if (!steady) {
        known.erase(path);
        return true;
    }
    const bool settled = clock && Settled(*stamp, now);
    known[path] = KnownFile{*stamp, *faces, settled};
    if (settled) kept.changed = true;
    return true;
}

}  // namespace

std::string FileStamp::Text() const {
    return std::to_string(device) + ":" + std::to_string(inode) + "|" + std::to_string(size) + "|" +
           std::to_string(modified_s) + "." + std::to_string(modified_ns) + "|" + std::to_string(changed_s) +
           "." + std::to_string(changed_ns);
}

FreeType& Library() {
    static FreeType ft;
    return ft;
}

FT_Library StartedLibrary() {
    FreeType& ft = Library();
    if (ft.library == nullptr && FT_Init_FreeType(&ft.library) != 0) ft.library = nullptr;
    return ft.library;
}

const char* RefusalOf(FT_Face face) {
    const char* format = FT_Get_Font_Format(face);
    if (format != nullptr && (std::strcmp(format, "CFF") == 0 || std::strcmp(format, "Type 1") == 0 ||
                              std::strcmp(format, "CID Type 1") == 0))
        return kPostScriptRefusal;
    if (!FT_IS_SCALABLE(face)) return kNoOutlinesRefusal;
    return nullptr;
}

std::vector<FontFile> ListFontFolder() {
    std::vector<FontFile> files;
    const std::optional<std::string> folder = HostPath(kFontsFolder);
    if (!folder) return files;
    DIR* dir = opendir(folder->c_str());
    if (dir == nullptr) return files;
    FreeType& ft = Library();
    std::lock_guard guard(ft.lock);
    KeptFaces& kept = Kept();
    if (std::string path = KeptPath(); !kept.loaded || path != kept.path) {
        kept.entries = path.empty() ? std::map<std::string, KnownFile>() : LoadKept(path);
        kept.path = std::move(path);
        kept.loaded = true;
        kept.changed = false;
    }
    std::vector<std::string> listed;
    std::unique_ptr<unsigned char[]> blocks;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_type == DT_DIR) continue;
        const std::string path = *folder + "/" + entry->d_name;
        struct stat st;
        bool link = entry->d_type == DT_LNK;
        if (entry->d_type == DT_UNKNOWN && fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            link = S_ISLNK(st.st_mode);
        if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        FontFile file{path, StampOf(st), link, nullptr};
        if (!FacesOf(dirfd(dir), path, entry->d_name, &file.stamp, &blocks, &file.faces)) continue;
        listed.push_back(path);
        files.push_back(std::move(file));
    }
    closedir(dir);
    // What is no longer in the folder is forgotten.
    std::map<std::string, KnownFile>& known = KnownFiles();
    std::sort(listed.begin(), listed.end());
    for (auto it = known.begin(); it != known.end();)
        it = std::binary_search(listed.begin(), listed.end(), it->first) ? std::next(it) : known.erase(it);
    for (const auto& [path, entry] : kept.entries)
        if (!std::binary_search(listed.begin(), listed.end(), path)) kept.changed = true;
    // The next processes find the folder as it is now.
    if (kept.changed && !kept.path.empty()) {
        std::map<std::string, KnownFile> entries;
        for (const auto& [path, entry] : known)
            if (entry.settled) entries.emplace(path, entry);
        SaveKept(kept.path, entries);
        kept.entries = std::move(entries);
        kept.changed = false;
    }
    std::sort(files.begin(), files.end(),
              [](const FontFile& a, const FontFile& b) { return a.path < b.path; });
    return files;
}

}  // namespace kelv::platform::gfx
