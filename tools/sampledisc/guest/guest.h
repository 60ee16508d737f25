/* What every routine of the sample disc's game code uses: memory access at
 * console addresses, routine placement and calls into the executable. */
#ifndef SD_GUEST_CODE_H
#define SD_GUEST_CODE_H

#include "sd_guest.h"

#define ROUTINE(name) __attribute__((section(name), used, noinline))
#define U8(a) (*(volatile uint8_t *)(uintptr_t)(a))
#define U16(a) (*(volatile uint16_t *)(uintptr_t)(a))
#define S16(a) (*(volatile int16_t *)(uintptr_t)(a))
#define U32(a) (*(volatile uint32_t *)(uintptr_t)(a))

/* A call into the executable at a fixed address. */
#define CALL(type, address) ((type)(uintptr_t)(address))

/* The packet setters write a packet's length byte and command code. */
typedef void (*set_packet_fn)(uint32_t packet);

#endif
