// The console model format's primitive kinds, shared by the model loader and
// the faces walk: each kind's record stride and where its fields sit.
#pragma once

#include <cstdint>

// One primitive kind (offsets within a record; -1 absent).
struct velk_slot_desc {
    std::int32_t code;
    std::int32_t stride;
    std::int32_t corners; // 0: counted for the layout, never drawn
    std::int32_t vert_at;
    std::int32_t uv_at;
    std::int32_t page_at;
    std::int32_t shade2_at;
    std::uint8_t colour; // r, g, b at bytes 4..6
    std::uint8_t flat;   // one shade index at byte 4 for every corner
    std::int32_t blend_at;
};

// The 24 kinds in slot-code order (0x8c, 0x8e, ... 0xba): the order their
// counts sit in the block header and their arrays follow each other.
extern const velk_slot_desc velk_slot_desc_tbl[24];

// The slot index (0..23) of a slot code.
inline int velk_slot_index(int code)
{
    return (code - 0x8c) / 2;
}
