// The camera director's tables read from the executable: each table at its
// address, the neutral shot signed, and no tables without the sine table.
#include "game/camdir.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/exe_image.h"

TEST(Camdir, TablesFromTheExecutable)
{
    exe_image exe(0x80055000u - VELK_EXE_LOAD);
    for (std::uint32_t i = 0; i < 5120; i++)
        exe.u16(0x80051cc8u + 2 * i, 0x8000 + i);
    for (std::uint32_t i = 0; i < 162; i++)
        exe.u16(0x80051b00u + 2 * i, 0xf000 + i);
    for (std::uint32_t b = 0; b < 7 * 194; b++)
        exe.u8(0x80051590u + b, static_cast<std::uint8_t>(b / 194 * 16 + b % 7));
    const std::int32_t eye[3] = {-1, 70000, -70000}, target[3] = {3, -4, 5};
    for (std::uint32_t k = 0; k < 3; k++) {
        exe.u32(0x80051ae0u + 4 * k, static_cast<std::uint32_t>(eye[k]));
        exe.u32(0x80051af0u + 4 * k, static_cast<std::uint32_t>(target[k]));
    }
    velk_exe handle = exe.handle();
    velk_camdir cd;
    std::memset(&cd, 0x77, sizeof cd);
    ASSERT_EQ(velk_camdir_load(&cd, &handle), 1);
    EXPECT_EQ(cd.sine[0], -32768);
    EXPECT_EQ(cd.sine[5119], -32768 + 5119);
    EXPECT_EQ(cd.timeline[161], 0xf000 + 161);
    EXPECT_EQ(cd.row_count, 7);
    EXPECT_EQ(cd.rows[0][6], 6);
    EXPECT_EQ(cd.rows[6][193], 6 * 16 + (6 * 194 + 193) % 7);
    const std::uint8_t zero[194] = {};
    EXPECT_EQ(std::memcmp(cd.rows[7], zero, sizeof zero), 0); // the eighth row is the rules' room only
    EXPECT_EQ(cd.build_timeline, 0);
    EXPECT_EQ(std::memcmp(cd.neutral_eye, eye, sizeof eye), 0);
    EXPECT_EQ(std::memcmp(cd.neutral_target, target, sizeof target), 0);

    // One byte short of the sine table: nothing is read.
    exe_image short_exe(0x80051cc8u + 2 * 5120 - 1 - VELK_EXE_LOAD);
    handle = short_exe.handle();
    EXPECT_EQ(velk_camdir_load(&cd, &handle), 0);
    EXPECT_EQ(cd.row_count, 0);
    EXPECT_EQ(cd.neutral_eye[1], 0);
    EXPECT_EQ(velk_camdir_load(&cd, nullptr), 0);
    EXPECT_EQ(velk_camdir_load(nullptr, &handle), 0);
}
