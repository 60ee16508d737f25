/* Integer arithmetic, logic, comparisons, shifts and immediates over a table
   of edge values, every result kept in the arena. */
#define ENTRY __attribute__((section(".text.entry")))
#define N (sizeof in / sizeof in[0])

unsigned in[] = {0, 1, 2, 3, 7, 31, 32, 33, 100, 0x7fff, 0x8000, 0xffff, 0x10000, 0x12345678, 0x7fffffff,
                 0x80000000, 0x80000001, 0xdeadbeef, 0xfffffff6, 0xfffffffe, 0xffffffff, 0xffff8000};
unsigned pair_out[N * N * 11];
unsigned one_out[N * 16];

static void pairs(void)
{
    unsigned k = 0;
    for (unsigned i = 0; i < N; i++)
        for (unsigned j = 0; j < N; j++) {
            unsigned a = in[i], b = in[j];
            pair_out[k++] = a + b;
            pair_out[k++] = a - b;
            pair_out[k++] = a & b;
            pair_out[k++] = a | b;
            pair_out[k++] = a ^ b;
            pair_out[k++] = ~(a | b);
            pair_out[k++] = (int)a < (int)b;
            pair_out[k++] = a < b;
            pair_out[k++] = a << (b & 31);
            pair_out[k++] = a >> (b & 31);
            pair_out[k++] = (unsigned)((int)a >> (b & 31));
        }
}

static void singles(void)
{
    unsigned k = 0;
    for (unsigned i = 0; i < N; i++) {
        unsigned a = in[i];
        one_out[k++] = a + 0x1234;
        one_out[k++] = a - 7;
        one_out[k++] = a + 0x12340000;
        one_out[k++] = a < 100;
        one_out[k++] = (int)a < -5;
        one_out[k++] = a < 0xfffffff0u;
        one_out[k++] = a & 0xff00;
        one_out[k++] = a | 0x8001;
        one_out[k++] = a ^ 0xffff;
        one_out[k++] = a << 7;
        one_out[k++] = a >> 13;
        one_out[k++] = (unsigned)((int)a >> 31);
        one_out[k++] = (unsigned)((int)a >> 4);
        one_out[k++] = -a;
        one_out[k++] = (int)a > 0 ? a : 0u - a;
        one_out[k++] = a == 0x8000 || a == 0xffffffff;
    }
}

ENTRY void test_entry(void)
{
    pairs();
    singles();
}
