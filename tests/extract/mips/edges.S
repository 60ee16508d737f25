# Hand-written cases the compiler does not emit: partial-word loads and
# stores at every offset, linking branches taken and not, JALR to another
# register, delay slots that change the branch's own registers, edge shifts
# and the most negative number divided by -1.
    .set noreorder
    .set noat
    .section .text.entry, "ax", @progbits
    .globl test_entry
test_entry:
    lui $16, 0x0041            # s0: the arena (data below)
    addiu $sp, $sp, -8
    sw $31, 0($sp)

    # LWL / LWR at offsets 0..3 into a register holding a pattern.
    lui $8, 0x1122
    ori $8, $8, 0x3344
    move $9, $8
    lwl $9, 0($16)
    sw $9, 0x100($16)
    move $9, $8
    lwl $9, 1($16)
    sw $9, 0x104($16)
    move $9, $8
    lwl $9, 2($16)
    sw $9, 0x108($16)
    move $9, $8
    lwl $9, 3($16)
    sw $9, 0x10c($16)
    move $9, $8
    lwr $9, 4($16)
    sw $9, 0x110($16)
    move $9, $8
    lwr $9, 5($16)
    sw $9, 0x114($16)
    move $9, $8
    lwr $9, 6($16)
    sw $9, 0x118($16)
    move $9, $8
    lwr $9, 7($16)
    sw $9, 0x11c($16)
    # The usual unaligned pair.
    lwl $10, 0x0a($16)
    lwr $10, 0x07($16)
    sw $10, 0x120($16)

    # SWL / SWR at offsets 0..3 over copies of the data.
    lui $11, 0xa1b2
    ori $11, $11, 0xc3d4
    swl $11, 0x40($16)
    swl $11, 0x45($16)
    swl $11, 0x4a($16)
    swl $11, 0x4f($16)
    swr $11, 0x50($16)
    swr $11, 0x55($16)
    swr $11, 0x5a($16)
    swr $11, 0x5f($16)
    swl $11, 0x63($16)
    swr $11, 0x60($16)

    # Sign and zero extension at odd offsets.
    lb $12, 3($16)
    lbu $13, 3($16)
    lh $14, 6($16)
    lhu $15, 6($16)
    sw $12, 0x124($16)
    sw $13, 0x128($16)
    sw $14, 0x12c($16)
    sw $15, 0x130($16)

    # BLTZAL / BGEZAL link whether taken or not.
    li $17, -5
    li $18, 0
    bltzal $18, 1f             # not taken, links
    nop
    sw $31, 0x134($16)
    bgezal $17, 1f             # not taken, links
    nop
    sw $31, 0x138($16)
    bltzal $17, 2f             # taken
    addiu $18, $18, 1          # delay slot runs
1:  addiu $18, $18, 100        # skipped
2:  sw $31, 0x13c($16)
    sw $18, 0x140($16)
    bgezal $18, 3f             # taken
    addiu $18, $18, 2
    addiu $18, $18, 100
3:  sw $31, 0x144($16)
    sw $18, 0x148($16)

    # JALR into another register; the callee returns through it.
    la $19, leaf
    jalr $20, $19
    li $4, 9                   # delay slot: the argument
    sw $20, 0x14c($16)
    sw $2, 0x150($16)

    # A delay slot that changes the register the branch compared.
    li $21, 3
4:  bnez $21, 4b
    addiu $21, $21, -1
    sw $21, 0x154($16)
    # Not-taken branch: the next instruction runs once.
    li $22, 7
    beq $22, $0, 5f
    addiu $22, $22, 1
    addiu $22, $22, 10
5:  sw $22, 0x158($16)
    # Backward BGTZ / BLEZ / BGEZ / BLTZ loops.
    li $23, 10
    move $24, $0
6:  addiu $24, $24, 3
    addiu $23, $23, -1
    bgtz $23, 6b
    nop
    sw $24, 0x15c($16)
    li $23, -4
7:  addiu $23, $23, 1
    bltz $23, 7b
    addiu $24, $24, 1
    sw $24, 0x160($16)
    blez $23, 8f
    li $25, 1
    li $25, 2
8:  sw $25, 0x164($16)

    # Shifts by 0 and 31, variable shifts by amounts above 31.
    lui $8, 0x8000
    ori $8, $8, 0x00f1
    sra $9, $8, 31
    sra $10, $8, 0
    srl $11, $8, 31
    sll $12, $8, 31
    li $13, 33
    srav $14, $8, $13
    srlv $15, $8, $13
    sllv $17, $8, $13
    sw $9, 0x168($16)
    sw $10, 0x16c($16)
    sw $11, 0x170($16)
    sw $12, 0x174($16)
    sw $14, 0x178($16)
    sw $15, 0x17c($16)
    sw $17, 0x180($16)

    # Immediate compares against negative immediates.
    li $8, -3
    slti $9, $8, -2
    slti $10, $8, -4
    sltiu $11, $8, -2
    sltiu $12, $0, -1
    sw $9, 0x184($16)
    sw $10, 0x188($16)
    sw $11, 0x18c($16)
    sw $12, 0x190($16)

    # Divide the most negative number by -1, and mult/multu of negatives.
    lui $8, 0x8000
    li $9, -1
    div $0, $8, $9
    mflo $10
    mfhi $11
    sw $10, 0x194($16)
    sw $11, 0x198($16)
    li $12, -7
    li $13, 3
    div $0, $12, $13
    mflo $14
    mfhi $15
    sw $14, 0x19c($16)
    sw $15, 0x1a0($16)
    mult $12, $8
    mflo $14
    mfhi $15
    sw $14, 0x1a4($16)
    sw $15, 0x1a8($16)
    multu $12, $8
    mthi $0
    mflo $14
    sw $14, 0x1ac($16)
    mtlo $12

    # J to a label, with the delay slot.
    j 9f
    addiu $24, $24, 5
    addiu $24, $24, 500
9:  sw $24, 0x1b0($16)

    lw $31, 0($sp)
    jr $31
    addiu $sp, $sp, 8

leaf:
    addiu $2, $4, 1
    jr $20
    sll $2, $2, 2

    .data
    .byte 0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f
    .space 48
    .byte 0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87, 0x78, 0x69, 0x5a, 0x4b, 0x3c, 0x2d, 0x1e, 0x0f
    .byte 0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78, 0x89, 0x9a, 0xab, 0xbc, 0xcd, 0xde, 0xef, 0xf0
    .byte 0x99, 0x88, 0x77, 0x66
