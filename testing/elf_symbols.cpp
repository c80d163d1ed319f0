// Reads the dynamic symbol table of an ELF image (64 or 32 bits) within its bounds.
#include "testing/elf_symbols.h"

#include <elf.h>

#include <cstring>

namespace kelv::testing {
namespace {

// One reader for both ELF layouts, whose structures share their field names. An image that is too
// short, has no ELF magic or is of another class than kClass gives an empty set.
template <typename Ehdr, typename Shdr, typename Sym, int kClass>
std::set<std::string> Read(const std::string& image) {
    std::set<std::string> names;
    if (image.size() < sizeof(Ehdr)) return names;
    Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != kClass) return names;
    // A section header that would run past the image comes back zeroed, and its type 0 makes the
    // loop below pass over it.
    auto section = [&](size_t index) {
        Shdr s{};
        const size_t at = header.e_shoff + index * header.e_shentsize;
        if (at + sizeof s <= image.size()) std::memcpy(&s, image.data() + at, sizeof s);
        return s;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM) continue;
        const Shdr strings = section(symbols.sh_link);
        // Stops at the section's end or the image's end, whichever comes first.
        for (size_t at = symbols.sh_offset;
             at + sizeof(Sym) <= symbols.sh_offset + symbols.sh_size && at + sizeof(Sym) <= image.size();
             at += sizeof(Sym)) {
            Sym sym;
            std::memcpy(&sym, image.data() + at, sizeof sym);
            // The binding is the upper half of the byte: 0x12 gives 1, STB_GLOBAL.
            const int binding = sym.st_info >> 4;
            if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            if (strings.sh_offset + sym.st_name >= image.size()) continue;
            // The string's own closing zero ends a name that runs to the end of the image.
            names.insert(image.c_str() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

}  // namespace

std::set<std::string> DefinedDynamicSymbols(const std::string& image) {
    // Whatever is not marked 32-bit goes to the 64-bit reader, which checks the class itself.
    if (image.size() > EI_CLASS && image[EI_CLASS] == ELFCLASS32)
        return Read<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym, ELFCLASS32>(image);
    return Read<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym, ELFCLASS64>(image);
}

}  // namespace kelv::testing
