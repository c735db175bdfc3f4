// Checking the module file: the ELF header, the program headers and every segment they name must lie
// within the file; the loader maps segments without checking, and touching a page past the end of the
// file kills the process with SIGBUS.
#include "host/module_file.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace host {

namespace {

/** True when offset + count * size <= limit, without overflow. */
bool fits(uint64_t offset, uint64_t count, uint64_t size, uint64_t limit) {
    // A start past the limit fails at once, which also keeps limit - offset below from wrapping
    // around.
    if (offset > limit) return false;
    // Dividing the room left by size avoids multiplying count by size, which could overflow; a
    // zero size fits anywhere up to the limit. Example: offset 64, count 3, size 56, limit 232
    // gives 168 / 56 = 3, so it fits; with limit 231 it gives 2 and fails.
    return size == 0 || count <= (limit - offset) / size;
}

bool read_at(int fd, void* out, std::size_t size, uint64_t offset) {
    std::size_t got = 0;
    while (got < size) {
        // Each pread resumes where the last one stopped, so a short read is continued rather than
        // taken as the whole.
        const ssize_t n = ::pread(fd, static_cast<char*>(out) + got, size - got, static_cast<off_t>(offset + got));
        // An interrupted call is retried; an error or end of file (0 bytes) before size bytes
        // arrive ends in failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::string truncated(const char* what, uint64_t size) {
    return std::string("the file is truncated: ") + what + " past its end at byte " + std::to_string(size);
}

}  // namespace

std::optional<std::string> module_file_problem(const std::filesystem::path& path) {
    // O_NONBLOCK keeps open from waiting on a FIFO or a device, so fstat can reject such a file
    // instead of the check hanging.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? std::string("no such file") : std::string(std::strerror(errno));
    // Closes the descriptor on every return path below, including the error returns.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::string(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return std::string("it is a directory");
    if (!S_ISREG(info.st_mode)) return std::string("it is not a regular file");
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (size == 0) return std::string("the file is empty");

    Elf64_Ehdr header{};
    // Reads at most the file's size, so a file shorter than the header still yields its first
    // bytes for the magic test below.
    if (!read_at(fd, &header, std::min<uint64_t>(size, sizeof header), 0)) return std::string(std::strerror(errno));
    if (size < SELFMAG || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return std::string("it is not an ELF shared library");
    }
    // Tested after the magic, so a short file that is not ELF is reported as not ELF rather than
    // as truncated.
    if (size < sizeof header) return truncated("the ELF header runs", size);
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != EM_X86_64) {
        return std::string("it is not a 64-bit x86-64 library");
    }
    if (header.e_type != ET_DYN) return std::string("it is not a shared library");
    // Requiring the exact 64-bit entry size lets the program headers be read straight into
    // Elf64_Phdr values below.
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0) {
        return std::string("its program headers are malformed");
    }
    if (!fits(header.e_phoff, header.e_phnum, sizeof(Elf64_Phdr), size))
        return truncated("the program headers run", size);
    // An e_shoff of 0 means there is no section header table, so only a table that is present is
    // bounded.
    if (header.e_shoff != 0 && !fits(header.e_shoff, header.e_shnum, header.e_shentsize, size)) {
        return truncated("the section headers run", size);
    }
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!read_at(fd, segments.data(), segments.size() * sizeof(Elf64_Phdr), header.e_phoff)) {
        return std::string("its program headers cannot be read");
    }
    for (const Elf64_Phdr& s : segments) {
        // PT_NULL entries are unused slots and name no bytes of the file.
        if (s.p_type == PT_NULL) continue;
        // Each used segment's file bytes, from p_offset to p_offset + p_filesz, must end within
        // the file; p_memsz is not checked.
        if (!fits(s.p_offset, 1, s.p_filesz, size)) return truncated("a segment runs", size);
    }
    return std::nullopt;
}

}  // namespace host
