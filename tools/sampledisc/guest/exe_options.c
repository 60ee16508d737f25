/* The executable's helpers of the option screen's drawing: a two-digit
 * number, packet space, sprites, quads and a text sprite's place. */
#include "guest.h"

/* Writes value (0..99) as two digits and a NUL. */
ROUTINE(".opt_number") void opt_number(char *buf, int value)
{
    if (value < 0)
        value = 0;
    int tens = 0;
    while (value >= 10 && tens < 9) {
        value -= 10;
        tens++;
    }
    buf[0] = (char)('0' + tens);
    buf[1] = (char)('0' + (value > 9 ? 9 : value));
    buf[2] = 0;
}

/* The next `size` bytes of the packet buffer. */
ROUTINE(".prim_alloc") uint32_t prim_alloc(uint32_t size)
{
    const uint32_t p = U32(SD_PACKET_PTR);
    U32(SD_PACKET_PTR) = p + size;
    return p;
}

/* A sprite packet: place, size, texture corner and palette, drawn grey. */
ROUTINE(".sprite_fill") void sprite_fill(uint32_t p, uint32_t xy, uint32_t wh, uint32_t uv_clut)
{
    U8(p + 4) = 0x80;
    U8(p + 5) = 0x80;
    U8(p + 6) = 0x80;
    U32(p + 8) = xy;
    U16(p + 12) = (uint16_t)uv_clut;
    U16(p + 14) = (uint16_t)(uv_clut >> 16);
    U32(p + 16) = wh;
    CALL(set_packet_fn, SD_SET_SPRT)(p);
}

/* A text sprite's place on the screen. */
ROUTINE(".text_place") void text_place(uint32_t sprite, int x, int y)
{
    const uint32_t r = SD_SPRITE_TABLE + 128u * sprite;
    U16(r + 4) = (uint16_t)x;
    U16(r + 6) = (uint16_t)y;
}

/* A quadrilateral's four corners, `stride` bytes apart from +8. */
ROUTINE(".quad_fill") void quad_fill(uint32_t p, uint32_t xy, uint32_t wh, uint32_t stride)
{
    const uint32_t x = xy & 0xffff, y = xy >> 16, w = wh & 0xffff, h = wh >> 16;
    U32(p + 8) = y << 16 | x;
    U32(p + 8 + stride) = y << 16 | ((x + w) & 0xffff);
    U32(p + 8 + 2 * stride) = (y + h) << 16 | x;
    U32(p + 8 + 3 * stride) = (y + h) << 16 | ((x + w) & 0xffff);
}
