/* Multiplication (full 64-bit products, signed and unsigned) and division
   with remainders, every divisor non-zero. */
#define ENTRY __attribute__((section(".text.entry")))

int a_in[] = {0, 1, -1, 2, -2, 7, -7, 1000, -1000, 65535, -65536, 0x12345678, -0x12345678, 0x7fffffff,
              -2147483647 - 1, 46341};
#define N (int)(sizeof a_in / sizeof a_in[0])
unsigned mul_out[N * N * 4];
unsigned div_out[N * N * 4];

ENTRY void test_entry(void)
{
    int k = 0, d = 0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            int a = a_in[i], b = a_in[j];
            long long sp = (long long)a * b;
            unsigned long long up = (unsigned long long)(unsigned)a * (unsigned)b;
            mul_out[k++] = (unsigned)sp;
            mul_out[k++] = (unsigned)(sp >> 32);
            mul_out[k++] = (unsigned)up;
            mul_out[k++] = (unsigned)(up >> 32);
            if (b == 0 || (a == -2147483647 - 1 && b == -1)) {
                d += 4;
                continue;
            }
            div_out[d++] = (unsigned)(a / b);
            div_out[d++] = (unsigned)(a % b);
            div_out[d++] = (unsigned)a / (unsigned)b;
            div_out[d++] = (unsigned)a % (unsigned)b;
        }
}
