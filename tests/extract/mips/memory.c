/* Loads and stores of every width, signed and unsigned, aligned and not
   (packed records make gcc use the partial-word loads and stores). */
#define ENTRY __attribute__((section(".text.entry")))

unsigned char bytes[64] = {0x00, 0x7f, 0x80, 0xff, 0x01, 0xfe, 0x55, 0xaa, 0x12, 0x34, 0x56, 0x78,
                           0x9a, 0xbc, 0xde, 0xf0, 0x11, 0x22, 0x33, 0x44, 0x85, 0x96, 0xa7, 0xb8};
int sbyte_out[64];
unsigned ubyte_out[64];
int shalf_out[32];
unsigned uhalf_out[32];
unsigned word_out[16];
unsigned char store_area[96];

struct __attribute__((packed)) odd {
    unsigned char c;
    unsigned w;
    short h;
    unsigned x;
    unsigned char d;
    int y;
};
struct odd odd_in[4] = {{1, 0x11223344, -2, 0x55667788, 9, -123456},
                        {0xff, 0xdeadbeef, 0x7fff, 0x01020304, 0x80, 0x7fffffff},
                        {0x80, 0x80000000, -32768, 0xffffffff, 1, -1},
                        {0, 0, 0, 0, 0, 0}};
struct odd odd_out[4];
unsigned odd_sum[8];

struct plain {
    int a;
    short b;
    signed char c;
    unsigned char d;
    unsigned e[5];
};
struct plain plain_in = {-5, -300, -7, 200, {1, 2, 3, 4, 5}};
struct plain plain_out[3];

ENTRY void test_entry(void)
{
    const signed char *sb = (const signed char *)bytes;
    for (int i = 0; i < 64; i++) {
        sbyte_out[i] = sb[i];
        ubyte_out[i] = bytes[i];
    }
    const short *sh = (const short *)bytes;
    const unsigned short *uh = (const unsigned short *)bytes;
    for (int i = 0; i < 32; i++) {
        shalf_out[i] = sh[i];
        uhalf_out[i] = uh[i];
    }
    const unsigned *w = (const unsigned *)bytes;
    for (int i = 0; i < 16; i++)
        word_out[i] = w[i] ^ (w[(i + 5) & 15] >> 3);

    /* Stores of each width at every offset. */
    for (int i = 0; i < 32; i++)
        store_area[i] = (unsigned char)(i * 37 + 5);
    for (int i = 0; i < 16; i++)
        ((unsigned short *)(store_area + 32))[i] = (unsigned short)(0x8000 + i * 4099);
    for (int i = 0; i < 8; i++)
        ((unsigned *)(store_area + 64))[i] = 0x01010101u * (unsigned)i ^ 0x80000000u;

    /* Unaligned words and halves through packed records. */
    for (int i = 0; i < 4; i++) {
        odd_out[3 - i] = odd_in[i];
        odd_out[3 - i].w += 1;
        odd_out[3 - i].x ^= odd_in[i].w;
        odd_out[3 - i].h = (short)(odd_in[i].h - 1);
        odd_sum[i] = odd_in[i].w + odd_in[i].x + (unsigned)odd_in[i].y;
        odd_sum[4 + i] = (unsigned)(odd_in[i].h * 3);
    }

    /* Whole-record copies. */
    plain_out[0] = plain_in;
    plain_out[1] = plain_out[0];
    plain_out[1].c = (signed char)(plain_out[1].c * 9);
    plain_out[2].b = (short)(plain_in.b + plain_out[1].c);
    plain_out[2].e[4] = plain_in.e[0] + plain_in.e[4];
}
