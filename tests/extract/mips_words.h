// Instruction words for interpreter tests, encoded by hand (register numbers,
// immediates as the assembler would take them).
#pragma once

#include <cstdint>

namespace mw {

// Packs MIPS instruction words in constant expressions, so a test can place them in memory for the
// interpreter to run. The helpers take operands in assembler order, destination first where there
// is one, and hand them to rtype or itype in field order. Jumps and coprocessor 2 words are put
// together directly, as their layouts differ. Register numbers must be 0 to 31, since no helper
// masks them.
constexpr std::uint32_t rtype(std::uint32_t fn, int rs, int rt, int rd, int sa = 0)
{
    // An oversized field spills into its neighbour. Worked through, addu(2, 4, 5) gives 0x00800000
    // | 0x00050000 | 0x1000 | 0x21 = 0x00851021.
    return (static_cast<std::uint32_t>(rs) << 21) | (static_cast<std::uint32_t>(rt) << 16) |
           (static_cast<std::uint32_t>(rd) << 11) | (static_cast<std::uint32_t>(sa) << 6) | fn;
}
constexpr std::uint32_t itype(std::uint32_t op, int rs, int rt, std::int32_t imm)
{
    // The mask stops a negative immediate's sign bits from overwriting rt, rs and op: addiu(29,
    // 29, -8) gives 0x27bdfff8. Bits above the low 16 are dropped silently.
    return (op << 26) | (static_cast<std::uint32_t>(rs) << 21) | (static_cast<std::uint32_t>(rt) << 16) |
           (static_cast<std::uint32_t>(imm) & 0xffff);
}

constexpr std::uint32_t nop() { return 0; }
// Constant shifts read rt, not rs, so rs stays 0.
constexpr std::uint32_t sll(int rd, int rt, int sa) { return rtype(0x00, 0, rt, rd, sa); }
constexpr std::uint32_t srl(int rd, int rt, int sa) { return rtype(0x02, 0, rt, rd, sa); }
constexpr std::uint32_t jr(int rs) { return rtype(0x08, rs, 0, 0); }
constexpr std::uint32_t jalr(int rd, int rs) { return rtype(0x09, rs, 0, rd); }
constexpr std::uint32_t syscall() { return 0x0c; }
constexpr std::uint32_t brk() { return 0x0d; }
constexpr std::uint32_t mfhi(int rd) { return rtype(0x10, 0, 0, rd); }
constexpr std::uint32_t mflo(int rd) { return rtype(0x12, 0, 0, rd); }
constexpr std::uint32_t mthi(int rs) { return rtype(0x11, rs, 0, 0); }
constexpr std::uint32_t mtlo(int rs) { return rtype(0x13, rs, 0, 0); }
// There is no destination register: the quotient goes to LO and the remainder to HI, to be fetched
// with mflo and mfhi.
constexpr std::uint32_t div_(int rs, int rt) { return rtype(0x1a, rs, rt, 0); }
constexpr std::uint32_t divu(int rs, int rt) { return rtype(0x1b, rs, rt, 0); }
constexpr std::uint32_t add(int rd, int rs, int rt) { return rtype(0x20, rs, rt, rd); }
constexpr std::uint32_t addu(int rd, int rs, int rt) { return rtype(0x21, rs, rt, rd); }
constexpr std::uint32_t sub(int rd, int rs, int rt) { return rtype(0x22, rs, rt, rd); }
// The underscore is needed because xor is an operator token in C++.
constexpr std::uint32_t xor_(int rd, int rs, int rt) { return rtype(0x26, rs, rt, rd); }
// These four share opcode 1, and the rt field picks the condition, with 0x10 added for the linking
// forms. off goes in unscaled, so it counts instructions from the delay slot, not bytes.
constexpr std::uint32_t bltz(int rs, int off) { return itype(0x01, rs, 0, off); }
constexpr std::uint32_t bgez(int rs, int off) { return itype(0x01, rs, 1, off); }
constexpr std::uint32_t bltzal(int rs, int off) { return itype(0x01, rs, 0x10, off); }
constexpr std::uint32_t bgezal(int rs, int off) { return itype(0x01, rs, 0x11, off); }
// target is a byte address. The word keeps bits 2 to 27, and the CPU takes the top four from the
// delay slot's address: j(0x80010000) gives 0x08004000.
constexpr std::uint32_t j(std::uint32_t target) { return (0x02u << 26) | ((target >> 2) & 0x03ffffff); }
constexpr std::uint32_t jal(std::uint32_t target) { return (0x03u << 26) | ((target >> 2) & 0x03ffffff); }
constexpr std::uint32_t beq(int rs, int rt, int off) { return itype(0x04, rs, rt, off); }
constexpr std::uint32_t bne(int rs, int rt, int off) { return itype(0x05, rs, rt, off); }
constexpr std::uint32_t blez_(int rs, int off) { return itype(0x06, rs, 0, off); }
constexpr std::uint32_t bgtz_(int rs, int off) { return itype(0x07, rs, 0, off); }
constexpr std::uint32_t addi(int rt, int rs, std::int32_t imm) { return itype(0x08, rs, rt, imm); }
constexpr std::uint32_t addiu(int rt, int rs, std::int32_t imm) { return itype(0x09, rs, rt, imm); }
constexpr std::uint32_t ori(int rt, int rs, std::int32_t imm) { return itype(0x0d, rs, rt, imm); }
// imm is the upper half itself, already shifted down: 0x8001 loads 0x80010000.
constexpr std::uint32_t lui(int rt, std::int32_t imm) { return itype(0x0f, 0, rt, imm); }
constexpr std::uint32_t lb(int rt, int rs, std::int32_t off) { return itype(0x20, rs, rt, off); }
constexpr std::uint32_t lh(int rt, int rs, std::int32_t off) { return itype(0x21, rs, rt, off); }
constexpr std::uint32_t lw(int rt, int rs, std::int32_t off) { return itype(0x23, rs, rt, off); }
// In stores the first operand, rt, is the source.
constexpr std::uint32_t sb(int rt, int rs, std::int32_t off) { return itype(0x28, rs, rt, off); }
constexpr std::uint32_t sh(int rt, int rs, std::int32_t off) { return itype(0x29, rs, rt, off); }
constexpr std::uint32_t swl(int rt, int rs, std::int32_t off) { return itype(0x2a, rs, rt, off); }
constexpr std::uint32_t sw(int rt, int rs, std::int32_t off) { return itype(0x2b, rs, rt, off); }
constexpr std::uint32_t swr(int rt, int rs, std::int32_t off) { return itype(0x2e, rs, rt, off); }
// Here rt names a coprocessor 2 register, while rs is still a general one.
constexpr std::uint32_t lwc2(int rt, int rs, std::int32_t off) { return itype(0x32, rs, rt, off); }
constexpr std::uint32_t swc2(int rt, int rs, std::int32_t off) { return itype(0x3a, rs, rt, off); }
// Coprocessor 2 moves and commands.
constexpr std::uint32_t mfc2(int rt, int rd) { return (0x12u << 26) | (0u << 21) | (static_cast<std::uint32_t>(rt) << 16) | (static_cast<std::uint32_t>(rd) << 11); }
constexpr std::uint32_t cfc2(int rt, int rd) { return (0x12u << 26) | (2u << 21) | (static_cast<std::uint32_t>(rt) << 16) | (static_cast<std::uint32_t>(rd) << 11); }
constexpr std::uint32_t mtc2(int rt, int rd) { return (0x12u << 26) | (4u << 21) | (static_cast<std::uint32_t>(rt) << 16) | (static_cast<std::uint32_t>(rd) << 11); }
constexpr std::uint32_t ctc2(int rt, int rd) { return (0x12u << 26) | (6u << 21) | (static_cast<std::uint32_t>(rt) << 16) | (static_cast<std::uint32_t>(rd) << 11); }
// Bit 25 marks a command rather than a register move; the mask keeps cmd from changing it or the
// opcode.
constexpr std::uint32_t cop2(std::uint32_t cmd) { return (0x12u << 26) | (1u << 25) | (cmd & 0x1ffffff); }
// Command fields: sf (shift 12), lm (limit at 0), MVMVA's matrix, vector, translation.
constexpr std::uint32_t SF = 1u << 19;
constexpr std::uint32_t LM = 1u << 10;
// Gives only the command bits: OR in SF or LM, then pass the result to cop2. Each selector has two
// bits and is not masked, so v = 4 would alter mx. mvmva(1, 2, 3) is 0x36012.
constexpr std::uint32_t mvmva(int mx, int v, int cv) { return 0x12u | (static_cast<std::uint32_t>(mx) << 17) | (static_cast<std::uint32_t>(v) << 15) | (static_cast<std::uint32_t>(cv) << 13); }

} // namespace mw
