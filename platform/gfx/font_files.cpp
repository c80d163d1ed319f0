// The font files of the root's Fonts folder (see font_files.h). Hard parts: a file may be
// rewritten while it is read (what was read is kept only when the file's stamp is the
// same before and after), and a name in the folder may be a link, a folder or a pipe
// (only regular files are opened, without waiting on one).
#include "font_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include FT_FONT_FORMATS_H

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "core/core.h"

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
};

// The files read so far by host path, as they were at that stamp.
std::map<std::string, KnownFile>& KnownFiles() {
    static std::map<std::string, KnownFile> known;
    return known;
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
    const int fd = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat before, after;
    if (fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
        close(fd);
        return false;
    }
    *stamp = StampOf(before);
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
    known[path] = KnownFile{*stamp, *faces};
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
    if (!FT_IS_SCALABLE(face)) return "it has no outlines";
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
    std::sort(files.begin(), files.end(),
              [](const FontFile& a, const FontFile& b) { return a.path < b.path; });
    return files;
}

}  // namespace kelv::platform::gfx
