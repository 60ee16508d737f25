# Oracle harness: clears every register, calls test_entry with the stack at
# 0x41fff0 and the return address 0x400100, then dumps the arena and the
# registers to standard output and exits (the system calls stay out here).
    .set noreorder
    .set noat
    .section .text.harness, "ax", @progbits
    .globl _start
_start:
    move $1, $0
    move $2, $0
    move $3, $0
    move $4, $0
    move $5, $0
    move $6, $0
    move $7, $0
    move $8, $0
    move $9, $0
    move $10, $0
    move $11, $0
    move $12, $0
    move $13, $0
    move $14, $0
    move $15, $0
    move $16, $0
    move $17, $0
    move $18, $0
    move $19, $0
    move $20, $0
    move $21, $0
    move $22, $0
    move $23, $0
    move $24, $0
    move $25, $0
    move $26, $0
    move $27, $0
    move $28, $0
    move $30, $0
    mthi $0
    mtlo $0
    lui $29, 0x0042
    addiu $29, $29, -16
    lui $31, 0x0040
    ori $31, $31, 0x0100
    j test_entry
    nop

    .org 0x100
done:
    lui $26, 0x0042
    sw $0, 0($26)
    sw $1, 4($26)
    sw $2, 8($26)
    sw $3, 12($26)
    sw $4, 16($26)
    sw $5, 20($26)
    sw $6, 24($26)
    sw $7, 28($26)
    sw $8, 32($26)
    sw $9, 36($26)
    sw $10, 40($26)
    sw $11, 44($26)
    sw $12, 48($26)
    sw $13, 52($26)
    sw $14, 56($26)
    sw $15, 60($26)
    sw $16, 64($26)
    sw $17, 68($26)
    sw $18, 72($26)
    sw $19, 76($26)
    sw $20, 80($26)
    sw $21, 84($26)
    sw $22, 88($26)
    sw $23, 92($26)
    sw $24, 96($26)
    sw $25, 100($26)
    sw $26, 104($26)
    sw $27, 108($26)
    sw $28, 112($26)
    sw $29, 116($26)
    sw $30, 120($26)
    sw $31, 124($26)
    mfhi $27
    sw $27, 128($26)
    mflo $27
    sw $27, 132($26)
    # write(1, 0x410000, 64 KiB arena + 136 bytes of registers)
    li $4, 1
    lui $5, 0x0041
    lui $6, 0x0001
    ori $6, $6, 136
    li $2, 4004
    syscall
    nop
    # exit(0)
    move $4, $0
    li $2, 4001
    syscall
    nop

    # The register dump, right after the arena (which ends with the stack).
    .section .dump, "aw", @nobits
    .space 256
