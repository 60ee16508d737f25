// Executable writer: a byte map of the body guards against two tables
// claiming the same bytes; the ELF copy carries sections, one loadable
// segment and a symbol table for the cross toolchain's tools.
#include "sampledisc/exe_writer.h"

#include <algorithm>
#include <cstring>

// Resets everything, including symbols and the failed flag of earlier use. The end must not lie
// below SD_EXE_BASE, or the unsigned size wraps; an end of 0x80020000 gives a body of 0x10000
// bytes.
void sd_exe_init(sd_exe *exe, std::uint32_t end, std::uint32_t pool, std::uint32_t pool_end)
{
    *exe = sd_exe{};
    const std::uint32_t size = end - SD_EXE_BASE;
    exe->body.assign(size, 0);
    exe->used.assign(size, 0);
    exe->pool_next = pool;
    exe->pool_end = pool_end;
}

bool sd_exe_place(sd_exe *exe, std::uint32_t address, const void *data, std::size_t size, const char *name, bool code)
{
    // Compares by subtraction, so a large size can't wrap the sum. In a body of 0x100 bytes,
    // offset 0xF0 leaves 0x10, and a size of 0x20 is refused.
    if (address < SD_EXE_BASE || address - SD_EXE_BASE > exe->body.size() ||
        size > exe->body.size() - (address - SD_EXE_BASE)) {
        exe->failed = true;
        return false;
    }
    const std::size_t at = address - SD_EXE_BASE;
    // The whole range is checked before anything is written, so a refused placement changes only
    // the failed flag.
    for (std::size_t i = 0; i < size; i++)
        if (exe->used[at + i]) {
            exe->failed = true;
            return false;
        }
    // An empty table may come with a null pointer, which memcpy must not be given.
    if (size)
        std::memcpy(exe->body.data() + at, data, size);
    std::fill(exe->used.begin() + static_cast<std::ptrdiff_t>(at),
              exe->used.begin() + static_cast<std::ptrdiff_t>(at + size), 1);
    if (name)
        exe->symbols.push_back({name, address, static_cast<std::uint32_t>(size), code});
    return true;
}

bool sd_exe_place_bytes(sd_exe *exe, std::uint32_t address, const sd_bytes &data, const char *name, bool code)
{
    return sd_exe_place(exe, address, data.data(), data.size(), name, code);
}

std::uint32_t sd_exe_pool(sd_exe *exe, const void *data, std::size_t size, std::size_t align, const char *name)
{
    std::uint32_t at = exe->pool_next;
    // Rounds up to a multiple of align, which must not be zero: 0x80011002 with align 4 becomes
    // 0x80011004.
    at = static_cast<std::uint32_t>((at + align - 1) / align * align);
    // The first test keeps the subtraction in the second from wrapping. The third does the
    // placement, so it must come last; it also refuses pool bytes that a fixed table has taken.
    if (at > exe->pool_end || size > exe->pool_end - at || !sd_exe_place(exe, at, data, size, name, false)) {
        exe->failed = true;
        return 0;
    }
    exe->pool_next = at + static_cast<std::uint32_t>(size);
    return at;
}

std::uint32_t sd_exe_pool_string(sd_exe *exe, const char *text)
{
    // The length includes the closing zero. Equal texts aren't shared: each call stores its own
    // copy.
    return sd_exe_pool(exe, text, std::strlen(text) + 1, 1, nullptr);
}

sd_bytes sd_exe_file(const sd_exe *exe, std::uint32_t pc, const char *note)
{
    // Pads a copy, so the body that sd_exe_elf reads keeps its exact size.
    sd_bytes body = exe->body;
    sd_align(body, 2048);
    sd_bytes out(2048, 0);
    std::memcpy(out.data(), "PS-X EXE", 8);
    sd_set32(out, 0x10, pc);
    sd_set32(out, 0x18, SD_EXE_BASE);
    // The padded size: a body of 5000 bytes is recorded as 6144.
    sd_set32(out, 0x1C, static_cast<std::uint32_t>(body.size()));
    sd_set32(out, 0x30, 0x801FFFF0); // stack top
    // Cuts a long note so that the header's last byte stays zero.
    std::strncpy(reinterpret_cast<char *>(out.data()) + 0x4C, note, 2048 - 0x4C - 1);
    sd_append(out, body);
    return out;
}

namespace {

void put_section(sd_bytes &h, std::uint32_t name, std::uint32_t type, std::uint32_t flags, std::uint32_t addr,
                 std::uint32_t offset, std::uint32_t size, std::uint32_t link, std::uint32_t info,
                 std::uint32_t align, std::uint32_t entsize)
{
    for (std::uint32_t v : {name, type, flags, addr, offset, size, link, info, align, entsize})
        sd_put32(h, v);
}

} // namespace

// Appends the body and tables first, noting each offset, and fills the ELF header at the front
// last, when the section headers' place is known.
sd_bytes sd_exe_elf(const sd_exe *exe, std::uint32_t pc, std::uint32_t split)
{
    const std::uint32_t size = static_cast<std::uint32_t>(exe->body.size());
    // A split beyond the body's end makes it all code and leaves .data empty.
    const std::uint32_t code_size = std::min(split - SD_EXE_BASE, size);
    // Section names, symbol names.
    sd_bytes shstr(1, 0), str(1, 0);
    // Returns the name's offset. Both tables open with a zero byte, so offset 0 is the empty name;
    // .text lands at 1 and .data at 7.
    auto add = [](sd_bytes &t, const char *s) {
        const std::uint32_t at = static_cast<std::uint32_t>(t.size());
        sd_put_bytes(t, s, std::strlen(s) + 1);
        return at;
    };
    const std::uint32_t n_text = add(shstr, ".text"), n_data = add(shstr, ".data"), n_sym = add(shstr, ".symtab"),
                        n_str = add(shstr, ".strtab"), n_shstr = add(shstr, ".shstrtab");
    std::vector<sd_symbol> syms = exe->symbols;
    std::sort(syms.begin(), syms.end(), [](const sd_symbol &a, const sd_symbol &b) { return a.address < b.address; });
    sd_bytes symtab(16, 0); // the null symbol
    for (const sd_symbol &s : syms) {
        sd_put32(symtab, add(str, s.name.c_str()));
        sd_put32(symtab, s.address);
        sd_put32(symtab, s.size);
        sd_put8(symtab, 0x10 | (s.code ? 2 : 1)); // global; function or object
        sd_put8(symtab, 0);
        // Section index: 1 is .text, 2 is .data, matching the order of the headers below.
        sd_put16(symtab, s.address < split ? 1 : 2);
    }
    // Layout: ELF header, program header, body, tables, section headers.
    const std::uint32_t body_at = 0x1000;
    // The first 0x1000 bytes leave room for the ELF and program headers (84 bytes) and keep the
    // body's file offset in step with its address modulo the segment's alignment.
    sd_bytes out(body_at, 0);
    sd_append(out, exe->body);
    sd_align(out, 4);
    const std::uint32_t sym_at = static_cast<std::uint32_t>(out.size());
    sd_append(out, symtab);
    const std::uint32_t str_at = static_cast<std::uint32_t>(out.size());
    sd_append(out, str);
    const std::uint32_t shstr_at = static_cast<std::uint32_t>(out.size());
    sd_append(out, shstr);
    sd_align(out, 4);
    const std::uint32_t sh_at = static_cast<std::uint32_t>(out.size());
    // Section 0 must be the all-zero null header.
    sd_bytes sh(40, 0);
    put_section(sh, n_text, 1, 6, SD_EXE_BASE, body_at, code_size, 0, 0, 16, 0);          // alloc, exec
    put_section(sh, n_data, 1, 3, SD_EXE_BASE + code_size, body_at + code_size, size - code_size, 0, 0, 16, 0);
    // Link 4 is .strtab's index; info 1 is the first global symbol, right after the null one.
    put_section(sh, n_sym, 2, 0, 0, sym_at, static_cast<std::uint32_t>(symtab.size()), 4, 1, 4, 16);
    put_section(sh, n_str, 3, 0, 0, str_at, static_cast<std::uint32_t>(str.size()), 0, 0, 1, 0);
    put_section(sh, n_shstr, 3, 0, 0, shstr_at, static_cast<std::uint32_t>(shstr.size()), 0, 0, 1, 0);
    sd_append(out, sh);
    // ELF header.
    const std::uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0};
    std::memcpy(out.data(), ident, sizeof ident);
    sd_set16(out, 16, 2);  // executable
    sd_set16(out, 18, 8);  // MIPS
    sd_set32(out, 20, 1);
    sd_set32(out, 24, pc);
    sd_set32(out, 28, 52); // program headers
    sd_set32(out, 32, sh_at);
    sd_set32(out, 36, 0x1000); // flags: the o32 calling convention on MIPS I
    // Header sizes and counts: one program header of 32 bytes at 52, six section headers of 40,
    // names in section 5. Adding or moving a section changes these and the link above.
    sd_set16(out, 40, 52);
    sd_set16(out, 42, 32);
    sd_set16(out, 44, 1);
    sd_set16(out, 46, 40);
    sd_set16(out, 48, 6);
    sd_set16(out, 50, 5);
    // One loadable segment: the body, read, write and execute.
    const std::uint32_t ph[8] = {1, body_at, SD_EXE_BASE, SD_EXE_BASE, size, size, 7, 0x1000};
    for (int i = 0; i < 8; i++)
        sd_set32(out, 52 + 4 * static_cast<std::size_t>(i), ph[i]);
    return out;
}
