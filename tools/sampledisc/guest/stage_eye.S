/* The eye test some stages make every frame: whether the camera's eye is
 * above the floor (the executable's eye variable is negative below it). */
        .set noreorder
        .section .eye, "ax"
        .globl  stage_eye_check
stage_eye_check:
        lui     $t0, 0x8006
        lw      $t1, 0x1474($t0)
        nop
        bltz    $t1, 1f
        li      $v0, 0
        li      $v0, 1
1:      jr      $ra
        nop
