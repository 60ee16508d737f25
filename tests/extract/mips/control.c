/* Branches of every kind, loops, calls, recursion, calls through pointers
   and jump tables. */
#define ENTRY __attribute__((section(".text.entry")))

int values[] = {5, -3, 0, 17, -100, 42, 7, 0x7fffffff, -2147483647 - 1, 1, -1, 64, 8, 3, 99, -50};
#define N (int)(sizeof values / sizeof values[0])
int sign_out[N * 6];
int sorted[N];
int switch_out[N];
int call_out[8];
unsigned fib_out[2];

static int classify(int v, int i)
{
    switch ((v + i) & 15) {
    case 0: return v * 3;
    case 1: return v - 11;
    case 2: return v ^ 0x55;
    case 3: return -v;
    case 4: return v >> 2;
    case 5: return v + i;
    case 6: return 600;
    case 7: return v & 0xf0;
    case 8: return v | 1;
    case 9: return i;
    default: return -1;
    }
}

__attribute__((noinline)) static unsigned fib(unsigned n)
{
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

__attribute__((noinline)) static int twice(int v) { return v * 2; }
__attribute__((noinline)) static int square(int v) { return v * v; }
__attribute__((noinline)) static int negate(int v) { return -v; }
int (*ops[3])(int) = {twice, square, negate};

__attribute__((noinline)) static unsigned gcd(unsigned a, unsigned b)
{
    while (b != 0) {
        unsigned t = a % b;
        a = b;
        b = t;
    }
    return a;
}

ENTRY void test_entry(void)
{
    for (int i = 0; i < N; i++) {
        int v = values[i];
        sign_out[6 * i + 0] = v < 0 ? 1 : 2;
        sign_out[6 * i + 1] = v <= 0 ? 3 : 4;
        sign_out[6 * i + 2] = v > 0 ? 5 : 6;
        sign_out[6 * i + 3] = v >= 0 ? 7 : 8;
        sign_out[6 * i + 4] = v == values[(i + 1) % N] ? 9 : 10;
        sign_out[6 * i + 5] = (unsigned)v > (unsigned)values[(i + 3) % N] ? 11 : 12;
        switch_out[i] = classify(v, i);
    }
    /* Insertion sort: nested loops with early exits. */
    for (int i = 0; i < N; i++)
        sorted[i] = values[i];
    for (int i = 1; i < N; i++) {
        int v = sorted[i], j = i - 1;
        while (j >= 0 && sorted[j] > v) {
            sorted[j + 1] = sorted[j];
            j--;
        }
        sorted[j + 1] = v;
    }
    for (int i = 0; i < 8; i++)
        call_out[i] = ops[i % 3](values[i]);
    call_out[7] = (int)gcd(1071u * 13u, 462u * 13u);
    fib_out[0] = fib(15);
    fib_out[1] = gcd(0x80000000u, 0x30000u);
}
