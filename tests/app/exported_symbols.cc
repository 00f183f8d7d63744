// Reads the dynamic symbol table of the loaded library, as an application's linker sees it, and
// fails on any defined symbol outside the library's own API. Boost or C++ library code exported
// from here could bind to an application built against other versions of them.
#include <cxxabi.h>
#include <elf.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "zor_zovuv_ori/zor_error_code.h"

namespace {

// Namespaces of the API; the kit logger is the one implementation class the kit exports, so
// that an embedding program can install its own.
const char* const kNamespaces[] = {"zor::", "tuk::", "tuk_impl::log::", "latency_profile::"};
// Exported functions outside any namespace.
const char* const kCNames[] = {"EncryptedPasswordRSA2048", "DecryptPasswordRSA2048",
                               "EncryptedPasswordSha256",  "DecryptPasswordSha256",
                               "wai_getExecutablePath",    "wai_getModulePath"};
const char* const kCxxFunctions[] = {"Sha256Initialise(", "Sha256Update(", "Sha256Finalise("};
// What the compiler adds in front of a class's name for its type data and thunks.
const char* const kSpecialPrefixes[] = {"typeinfo for ",         "typeinfo name for ",
                                        "vtable for ",           "VTT for ",
                                        "non-virtual thunk to ", "virtual thunk to "};

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string Demangle(const char* name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || text == nullptr) return name;
    std::string out(text);
    std::free(text);
    return out;
}

bool Allowed(const char* raw, std::string name) {
    for (const char* c : kCNames) {
        if (std::strcmp(raw, c) == 0) return true;
    }
    for (const char* f : kCxxFunctions) {
        if (StartsWith(name, f)) return true;
    }
    for (const char* p : kSpecialPrefixes) {
        if (StartsWith(name, p)) {
            name.erase(0, std::strlen(p));
            break;
        }
    }
    for (const char* ns : kNamespaces) {
        if (StartsWith(name, ns)) return true;
    }
    return false;
}

struct Symbol {
    std::string raw;
    std::string name;
};

// Defined, visible symbols of the .dynsym section of the ELF file at `path`.
bool ReadDynamicSymbols(const char* path, std::vector<Symbol>* out) {
    // One read: the library with its debug sections is large, and a byte-wise read of it takes
    // most of a minute in an unoptimised, instrumented build.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    if (size <= 0) return false;
    std::vector<char> file(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(file.data(), size)) return false;
    if (file.size() < sizeof(Elf64_Ehdr)) return false;
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file.data());
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64 ||
        eh->e_shentsize != sizeof(Elf64_Shdr) ||
        eh->e_shoff + uint64_t{eh->e_shnum} * sizeof(Elf64_Shdr) > file.size())
        return false;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data() + eh->e_shoff);
    for (unsigned i = 0; i < eh->e_shnum; ++i) {
        const Elf64_Shdr& dynsym = sections[i];
        if (dynsym.sh_type != SHT_DYNSYM) continue;
        if (dynsym.sh_link >= eh->e_shnum || dynsym.sh_entsize != sizeof(Elf64_Sym)) return false;
        const Elf64_Shdr& strtab = sections[dynsym.sh_link];
        if (dynsym.sh_offset + dynsym.sh_size > file.size() ||
            strtab.sh_offset + strtab.sh_size > file.size())
            return false;
        const auto* syms = reinterpret_cast<const Elf64_Sym*>(file.data() + dynsym.sh_offset);
        const char* names = file.data() + strtab.sh_offset;
        for (size_t k = 1; k < dynsym.sh_size / sizeof(Elf64_Sym); ++k) {
            const Elf64_Sym& s = syms[k];
            const unsigned bind = ELF64_ST_BIND(s.st_info);
            const unsigned vis = ELF64_ST_VISIBILITY(s.st_other);
            if (s.st_shndx == SHN_UNDEF || bind == STB_LOCAL ||
                (vis != STV_DEFAULT && vis != STV_PROTECTED) || s.st_name >= strtab.sh_size)
                continue;
            const char* raw = names + s.st_name;
            out->push_back({raw, Demangle(raw)});
        }
        return true;
    }
    return false;
}

// The path of the loaded library. (The address of an exported constant names the program:
// its linker copies the data into the executable.)
std::string LibraryPath() {
    std::string path;
    dl_iterate_phdr(
        [](dl_phdr_info* module, size_t, void* out) {
            const char* name = module->dlpi_name;
            if (name && std::strstr(name, "libzorzovuvori.so")) {
                *static_cast<std::string*>(out) = name;
                return 1;
            }
            return 0;
        },
        &path);
    return path;
}

}  // namespace

int main() {
    // Keeps the library among the program's needed ones: taking the address needs its definition,
    // where reading the value alone may be folded at compile time and drop the library.
    const int32_t* not_login = &zor::zovuv_ori::ZORErrorCode::kNotLogin;
    std::printf("ZORErrorCode::kNotLogin = %d\n", *not_login);
    const std::string path = LibraryPath();
    std::vector<Symbol> symbols;
    if (path.empty() || !ReadDynamicSymbols(path.c_str(), &symbols)) {
        std::printf("cannot read the dynamic symbols of the library \"%s\"\n", path.c_str());
        return 1;
    }

    int foreign = 0;
    bool saw_code = false, saw_typeinfo = false;
    for (const Symbol& s : symbols) {
        saw_code |= s.name == "zor::zovuv_ori::ZORErrorCode::kNotLogin";
        saw_typeinfo |= s.name == "typeinfo for zor::zovuv_ori::ZORRspErrorInfo";
        if (!Allowed(s.raw.c_str(), s.name)) {
            if (++foreign <= 50) std::printf("not ours: %s\n", s.name.c_str());
        }
    }
    std::printf("%s: %zu exported, %d not ours\n", path.c_str(), symbols.size(), foreign);
    // The table must hold the API, or an empty read would pass.
    if (!saw_code || !saw_typeinfo) std::printf("the API itself is missing\n");
    return foreign == 0 && saw_code && saw_typeinfo ? 0 : 1;
}
