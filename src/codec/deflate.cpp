// The DEFLATE compressor: hash chains with one step of lazy matching, blocks
// of 16384 symbols written stored, fixed or dynamic, whichever is smallest,
// and large inputs cut into independent 1 MiB parts joined into one stream.
#include "codec/deflate.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "codec/crc.h"
#include "codec/deflate_tables.h"
#include "codec/le_bytes.h"
#include "util/mem.h"
#include "util/pool.h"

namespace {

constexpr std::size_t PART_SIZE = 1u << 20;
constexpr std::size_t SPLIT_AT = 2u << 20;
constexpr int WINDOW = 32768;
constexpr int HASH_SIZE = 32768;
constexpr int MAX_CHAIN = 96;
constexpr int MAX_SYMBOLS = 16384;
constexpr int LIT_CODES = 286;
constexpr int DIST_CODES = 30;
constexpr int CLEN_CODES = 19;
constexpr std::size_t STORED_MAX = 65535;

// One symbol: a literal (dist 0) or a match of `lit` bytes `dist` back.
struct symbol {
    std::uint16_t lit;
    std::uint16_t dist;
};

// Each position's chain link is the distance back to the previous position
// of its hash, 0 when that is none or beyond the window's reach (a link of
// 32768 or more can never lead to a candidate within 32768 of a later position).
struct part_work {
    std::int32_t head[HASH_SIZE];
    std::uint16_t chain[WINDOW];
    symbol syms[MAX_SYMBOLS];
};

// The output: bytes, then bits filled from the low bit up. `lent` marks a
// buffer the writer does not own (a part's room in the joined output): it
// is never reallocated, only copied out of when it runs short.
struct bitwriter {
    unsigned char *buf;
    std::size_t len;
    std::size_t cap;
    std::uint64_t acc;
    unsigned n;
    bool failed;
    bool lent;
};

constexpr std::array<std::uint8_t, 259> make_len_code()
{
    std::array<std::uint8_t, 259> t{};
    for (int c = 0; c < 28; c++)
        for (int k = 0; k < (1 << DEFLATE_LEN_EXTRA[c]); k++)
            if (DEFLATE_LEN_BASE[c] + k < 259)
                t[DEFLATE_LEN_BASE[c] + k] = static_cast<std::uint8_t>(c);
    t[258] = 28;
    return t;
}

constexpr std::array<std::uint8_t, 259> LEN_CODE = make_len_code();

inline int dist_code(unsigned d)
{
    unsigned v = d - 1;
    if (v < 4)
        return static_cast<int>(v);
    int top = 31 - __builtin_clz(v);
    return 2 * top + static_cast<int>((v >> (top - 1)) & 1);
}

inline std::uint64_t load64(const unsigned char *p)
{
    std::uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

bool reserve(bitwriter *w, std::size_t more)
{
    if (w->failed)
        return false;
    if (w->len + more <= w->cap)
        return true;
    std::size_t cap = w->cap ? w->cap : 4096;
    while (cap < w->len + more)
        cap *= 2;
    unsigned char *buf;
    if (w->lent) {
        buf = static_cast<unsigned char *>(velk_alloc(cap));
        if (buf && w->len)
            memcpy(buf, w->buf, w->len);
    } else {
        buf = static_cast<unsigned char *>(velk_realloc(w->buf, cap));
    }
    if (!buf) {
        w->failed = true;
        return false;
    }
    w->lent = false;
    w->buf = buf;
    w->cap = cap;
    return true;
}

// Room must have been reserved.
inline void put(bitwriter *w, std::uint32_t bits, unsigned count)
{
    w->acc |= static_cast<std::uint64_t>(bits) << w->n;
    w->n += count;
    if (w->n >= 32) {
        std::uint32_t word = static_cast<std::uint32_t>(w->acc);
        unsigned char *p = w->buf + w->len;
        p[0] = static_cast<unsigned char>(word);
        p[1] = static_cast<unsigned char>(word >> 8);
        p[2] = static_cast<unsigned char>(word >> 16);
        p[3] = static_cast<unsigned char>(word >> 24);
        w->len += 4;
        w->acc >>= 32;
        w->n -= 32;
    }
}

// Pads to the byte and moves every whole byte into the buffer.
void align(bitwriter *w)
{
    w->n = (w->n + 7) & ~7u;
    while (w->n >= 8) {
        w->buf[w->len++] = static_cast<unsigned char>(w->acc);
        w->acc >>= 8;
        w->n -= 8;
    }
}

// Code lengths of at most `limit` bits from frequencies: a Huffman tree whose
// nodes are numbered used symbols first, then joined nodes in order of making;
// the two of least weight (then lowest number) are joined each time. Lengths
// over the limit are cut and the code repaired through its Kraft sum.
void build_lengths(const std::uint32_t *freq, int n, int limit, std::uint8_t *len)
{
    int used[LIT_CODES];
    int m = 0;
    for (int i = 0; i < n; i++) {
        len[i] = 0;
        if (freq[i])
            used[m++] = i;
    }
    if (m == 0)
        return;
    if (m == 1) {
        len[used[0]] = 1;
        return;
    }
    std::uint32_t weight[2 * LIT_CODES];
    int parent[2 * LIT_CODES];
    int leaves[LIT_CODES]; // node numbers by (weight, number)
    for (int i = 0; i < m; i++) {
        weight[i] = freq[used[i]];
        int j = i;
        while (j > 0 && weight[leaves[j - 1]] > weight[i]) {
            leaves[j] = leaves[j - 1];
            j--;
        }
        leaves[j] = i;
    }
    // Joined nodes are made in order of non-decreasing weight, so two queues
    // (leaves, joined nodes) give the least node at their fronts; at equal
    // weight a leaf has the lower number.
    int lf = 0, jf = m, next = m;
    for (int k = 0; k < m - 1; k++) {
        int pick[2];
        for (int t = 0; t < 2; t++) {
            if (lf < m && (jf == next || weight[leaves[lf]] <= weight[jf]))
                pick[t] = leaves[lf++];
            else
                pick[t] = jf++;
        }
        weight[next] = weight[pick[0]] + weight[pick[1]];
        parent[pick[0]] = next;
        parent[pick[1]] = next;
        next++;
    }
    int depth[2 * LIT_CODES];
    depth[next - 1] = 0;
    for (int node = next - 2; node >= 0; node--)
        depth[node] = depth[parent[node]] + 1;
    bool over = false;
    for (int i = 0; i < m; i++) {
        int d = depth[i];
        if (d > limit) {
            d = limit;
            over = true;
        }
        len[used[i]] = static_cast<std::uint8_t>(d);
    }
    if (!over)
        return;
    const std::uint64_t full = 1ull << limit;
    std::uint64_t kraft = 0;
    for (int i = 0; i < m; i++)
        kraft += 1ull << (limit - len[used[i]]);
    while (kraft > full) {
        int best = -1;
        for (int i = 0; i < m; i++) {
            int s = used[i];
            if (len[s] >= limit)
                continue;
            if (best < 0 || len[s] > len[best] || (len[s] == len[best] && freq[s] < freq[best]))
                best = s;
        }
        if (best < 0)
            break;
        kraft -= 1ull << (limit - len[best] - 1);
        len[best]++;
    }
    while (kraft < full) {
        int best = -1;
        for (int i = 0; i < m; i++) {
            int s = used[i];
            if (len[s] <= 1 || kraft + (1ull << (limit - len[s])) > full)
                continue;
            if (best < 0 || freq[s] > freq[best] || (freq[s] == freq[best] && len[s] > len[best]))
                best = s;
        }
        if (best < 0)
            break;
        kraft += 1ull << (limit - len[best]);
        len[best]--;
    }
}

// Canonical codes for the lengths, bit-reversed for writing low bit first.
void canonical_codes(const std::uint8_t *len, int n, std::uint16_t *code)
{
    int count[16] = {0};
    for (int i = 0; i < n; i++)
        count[len[i]]++;
    count[0] = 0;
    int next[16];
    int c = 0;
    for (int bits = 1; bits <= 15; bits++) {
        c = (c + count[bits - 1]) << 1;
        next[bits] = c;
    }
    for (int i = 0; i < n; i++) {
        int l = len[i];
        if (!l)
            continue;
        unsigned v = static_cast<unsigned>(next[l]++);
        unsigned r = 0;
        for (int b = 0; b < l; b++) {
            r = (r << 1) | (v & 1);
            v >>= 1;
        }
        code[i] = static_cast<std::uint16_t>(r);
    }
}

constexpr unsigned fixed_lit_length(int s)
{
    return s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
}

struct fixed_code {
    std::uint8_t lit_len[288];
    std::uint16_t lit_code[288];
    std::uint8_t dist_len[30];
    std::uint16_t dist_code[30];
};

const fixed_code &fixed()
{
    static const fixed_code f = [] {
        fixed_code t{};
        for (int s = 0; s < 288; s++)
            t.lit_len[s] = static_cast<std::uint8_t>(fixed_lit_length(s));
        canonical_codes(t.lit_len, 288, t.lit_code);
        for (int s = 0; s < 30; s++)
            t.dist_len[s] = 5;
        canonical_codes(t.dist_len, 30, t.dist_code);
        return t;
    }();
    return f;
}

// Writes every symbol with the given codes, then the end code. A symbol's
// code and extra bits go in together (a match's at most 48 bits), and the
// whole bytes are stored eight at a time so that fewer than 8 bits wait:
// room for eight bytes past the block must have been reserved.
void put_symbols(bitwriter *w, const symbol *syms, int count, const std::uint8_t *ll, const std::uint16_t *lc,
                 const std::uint8_t *dl, const std::uint16_t *dc)
{
    // A length's code with its extra bits, by length.
    std::uint32_t len_bits[259];
    std::uint8_t len_count[259];
    for (int l = 3; l <= 258; l++) {
        int c = LEN_CODE[l];
        len_bits[l] = lc[257 + c] | static_cast<std::uint32_t>(l - DEFLATE_LEN_BASE[c]) << ll[257 + c];
        len_count[l] = static_cast<std::uint8_t>(ll[257 + c] + DEFLATE_LEN_EXTRA[c]);
    }
    while (w->n >= 8) {
        w->buf[w->len++] = static_cast<unsigned char>(w->acc);
        w->acc >>= 8;
        w->n -= 8;
    }
    unsigned char *out = w->buf + w->len;
    std::uint64_t acc = w->acc;
    unsigned n = w->n;
    for (int i = 0; i < count; i++) {
        const symbol s = syms[i];
        if (s.dist == 0) {
            acc |= static_cast<std::uint64_t>(lc[s.lit]) << n;
            n += ll[s.lit];
        } else {
            acc |= static_cast<std::uint64_t>(len_bits[s.lit]) << n;
            n += len_count[s.lit];
            int d = dist_code(s.dist);
            std::uint32_t bits = dc[d] | static_cast<std::uint32_t>(s.dist - DEFLATE_DIST_BASE[d]) << dl[d];
            acc |= static_cast<std::uint64_t>(bits) << n;
            n += dl[d] + DEFLATE_DIST_EXTRA[d];
        }
        velk_put_le64(out, acc);
        out += n >> 3;
        acc >>= n & 56;
        n &= 7;
    }
    w->len = static_cast<std::size_t>(out - w->buf);
    w->acc = acc;
    w->n = n;
    put(w, lc[256], ll[256]);
}

// One block from its symbols and the raw bytes they cover, in whichever of
// the three forms costs the fewest bits.
void write_block(bitwriter *w, const symbol *syms, int count, const unsigned char *raw, std::size_t raw_len, bool final)
{
    std::uint32_t lf[LIT_CODES] = {0};
    std::uint32_t df[DIST_CODES] = {0};
    std::uint64_t extra = 0;
    for (int i = 0; i < count; i++) {
        const symbol &s = syms[i];
        if (s.dist == 0) {
            lf[s.lit]++;
            continue;
        }
        int c = LEN_CODE[s.lit];
        int d = dist_code(s.dist);
        lf[257 + c]++;
        df[d]++;
        extra += DEFLATE_LEN_EXTRA[c] + DEFLATE_DIST_EXTRA[d];
    }
    lf[256] = 1;

    std::uint8_t ll[LIT_CODES], dl[DIST_CODES];
    build_lengths(lf, LIT_CODES, 15, ll);
    build_lengths(df, DIST_CODES, 15, dl);
    int dist_used = 0, only = 0;
    for (int i = 0; i < DIST_CODES; i++)
        if (df[i]) {
            dist_used++;
            only = i;
        }
    if (dist_used == 0)
        dl[0] = 1;
    else if (dist_used == 1)
        dl[only == 0 ? 1 : 0] = 1;
    int hlit = 257, hdist = 1;
    for (int i = 0; i < LIT_CODES; i++)
        if (ll[i])
            hlit = i + 1 > hlit ? i + 1 : hlit;
    for (int i = 0; i < DIST_CODES; i++)
        if (dl[i])
            hdist = i + 1 > hdist ? i + 1 : hdist;

    // The joined length lists, run-length coded.
    std::uint8_t lens[LIT_CODES + DIST_CODES];
    memcpy(lens, ll, static_cast<std::size_t>(hlit));
    memcpy(lens + hlit, dl, static_cast<std::size_t>(hdist));
    int total = hlit + hdist;
    std::uint8_t rle_sym[LIT_CODES + DIST_CODES];
    std::uint8_t rle_extra[LIT_CODES + DIST_CODES];
    int nrle = 0;
    std::uint32_t cf[CLEN_CODES] = {0};
    for (int i = 0; i < total;) {
        int v = lens[i];
        int run = 1;
        while (i + run < total && lens[i + run] == v)
            run++;
        if (v == 0 && run >= 3) {
            int take = run > 138 ? 138 : run;
            rle_sym[nrle] = take >= 11 ? 18 : 17;
            rle_extra[nrle] = static_cast<std::uint8_t>(take >= 11 ? take - 11 : take - 3);
            cf[rle_sym[nrle++]]++;
            i += take;
        } else if (v != 0 && run >= 4) {
            int take = run > 7 ? 7 : run;
            rle_sym[nrle] = static_cast<std::uint8_t>(v);
            rle_extra[nrle] = 0;
            cf[rle_sym[nrle++]]++;
            rle_sym[nrle] = 16;
            rle_extra[nrle] = static_cast<std::uint8_t>(take - 1 - 3);
            cf[rle_sym[nrle++]]++;
            i += take;
        } else {
            rle_sym[nrle] = static_cast<std::uint8_t>(v);
            rle_extra[nrle] = 0;
            cf[rle_sym[nrle++]]++;
            i++;
        }
    }
    std::uint8_t cl[CLEN_CODES];
    build_lengths(cf, CLEN_CODES, 7, cl);
    int hclen = CLEN_CODES;
    while (hclen > 4 && cl[DEFLATE_CLEN_ORDER[hclen - 1]] == 0)
        hclen--;

    std::uint64_t dyn = 17 + 3 * static_cast<std::uint64_t>(hclen) + extra;
    for (int i = 0; i < nrle; i++) {
        int s = rle_sym[i];
        dyn += cl[s] + (s == 18 ? 7 : s == 17 ? 3 : s == 16 ? 2 : 0);
    }
    std::uint64_t fix = 3 + extra;
    for (int i = 0; i < LIT_CODES; i++) {
        dyn += static_cast<std::uint64_t>(lf[i]) * ll[i];
        fix += static_cast<std::uint64_t>(lf[i]) * fixed_lit_length(i);
    }
    for (int i = 0; i < DIST_CODES; i++) {
        dyn += static_cast<std::uint64_t>(df[i]) * dl[i];
        fix += static_cast<std::uint64_t>(df[i]) * 5;
    }
    std::uint64_t stored = 8 * static_cast<std::uint64_t>(raw_len) + 42;

    if (raw_len <= STORED_MAX && dyn >= stored && fix >= stored) {
        if (!reserve(w, raw_len + 16))
            return;
        put(w, final ? 1 : 0, 1);
        put(w, 0, 2);
        align(w);
        unsigned char *p = w->buf + w->len;
        p[0] = static_cast<unsigned char>(raw_len);
        p[1] = static_cast<unsigned char>(raw_len >> 8);
        p[2] = static_cast<unsigned char>(~raw_len);
        p[3] = static_cast<unsigned char>(~raw_len >> 8);
        if (raw_len)
            memcpy(p + 4, raw, raw_len);
        w->len += 4 + raw_len;
        return;
    }
    std::uint64_t bits = dyn < fix ? dyn : fix;
    if (!reserve(w, static_cast<std::size_t>(bits / 8) + 16))
        return;
    if (dyn < fix) {
        std::uint16_t lc[LIT_CODES], dc[DIST_CODES], cc[CLEN_CODES];
        canonical_codes(ll, LIT_CODES, lc);
        canonical_codes(dl, DIST_CODES, dc);
        canonical_codes(cl, CLEN_CODES, cc);
        put(w, final ? 1 : 0, 1);
        put(w, 2, 2);
        put(w, static_cast<std::uint32_t>(hlit - 257), 5);
        put(w, static_cast<std::uint32_t>(hdist - 1), 5);
        put(w, static_cast<std::uint32_t>(hclen - 4), 4);
        for (int i = 0; i < hclen; i++)
            put(w, cl[DEFLATE_CLEN_ORDER[i]], 3);
        for (int i = 0; i < nrle; i++) {
            int s = rle_sym[i];
            put(w, cc[s], cl[s]);
            if (s >= 16)
                put(w, rle_extra[i], s == 18 ? 7 : s == 17 ? 3 : 2);
        }
        put_symbols(w, syms, count, ll, lc, dl, dc);
    } else {
        const fixed_code &f = fixed();
        put(w, final ? 1 : 0, 1);
        put(w, 1, 2);
        put_symbols(w, syms, count, f.lit_len, f.lit_code, f.dist_len, f.dist_code);
    }
}

inline unsigned hash3(const unsigned char *p)
{
    return ((p[0] & 0x1fu) << 10) ^ (static_cast<unsigned>(p[1]) << 5) ^ p[2];
}

// The search for the longest match at one position: at most 96 chain
// candidates within the window, each compared in full only when it agrees at
// the offset of the best length so far (from 2, so only 3 or more count),
// stopping at a match longer than 255 or as long as the bytes left.
//
// Every position is inserted into the chains in order, so the candidates at
// a position are fixed by the data alone, and a search that starts from 2
// tells the result of one that starts from any longer length. That lets the
// search at k and the lazy one at k + 1 walk their chains side by side
// (their loads overlap), and a literal reuse the result found for k + 1.
struct search {
    const unsigned char *here;
    std::int32_t cand;
    std::int32_t reach;
    int cap;
    int best;
    int dist;
    int tries;
};

inline void search_start(search *s, const unsigned char *d, std::size_t n, std::size_t k, std::int32_t first)
{
    std::size_t left = n - k;
    s->here = d + k;
    s->cap = left < 258 ? static_cast<int>(left) : 258;
    s->best = 2;
    s->dist = 0;
    s->tries = 0;
    s->reach = k > WINDOW ? static_cast<std::int32_t>(k - WINDOW) : 0;
    s->cand = first;
}

inline bool search_live(const search *s)
{
    return s->cand >= s->reach && s->tries < MAX_CHAIN;
}

// Looks at one candidate and moves to the next.
inline void search_step(search *s, const unsigned char *d, const part_work *pw)
{
    std::int32_t cand = s->cand;
    const unsigned char *there = d + cand;
    const unsigned char *here = s->here;
    unsigned link = pw->chain[cand & (WINDOW - 1)];
    s->cand = link ? cand - static_cast<std::int32_t>(link) : -1;
    s->tries++;
    int best = s->best;
    // A longer match agrees at the last two bytes of the best one as well:
    // one 16-bit compare turns most candidates away.
    std::uint16_t tail_there, tail_here;
    memcpy(&tail_there, there + best - 1, 2);
    memcpy(&tail_here, here + best - 1, 2);
    if (tail_there != tail_here)
        return;
    int cap = s->cap, l = 0;
    while (l + 8 <= cap) {
        std::uint64_t x = load64(there + l) ^ load64(here + l);
        if (x) {
            l += __builtin_ctzll(x) >> 3;
            goto measured;
        }
        l += 8;
    }
    while (l < cap && there[l] == here[l])
        l++;
measured:
    if (l > best) {
        s->best = l;
        s->dist = static_cast<int>(here - there);
        if (l > 255 || l >= cap)
            s->cand = -1;
    }
}

// Each thread keeps its working set between parts: the many small entries of
// a pack or a mod would otherwise each pay for a fresh 256 KiB of tables.
struct work_cache {
    part_work *work = nullptr;
    ~work_cache() { velk_free(work); }
};

thread_local work_cache t_work;

part_work *thread_work()
{
    if (!t_work.work) {
        t_work.work = static_cast<part_work *>(velk_alloc(sizeof(part_work)));
        if (t_work.work)
            memset(t_work.work->head, 0xff, sizeof t_work.work->head);
    }
    return t_work.work;
}

struct part_coder {
    const unsigned char *data;
    std::size_t n;
    part_work *pw;
    bitwriter *w;
    int count;
    std::size_t block_start;
};

inline void insert(part_coder *pc, std::size_t pos)
{
    if (pc->n - pos < 3)
        return;
    unsigned h = hash3(pc->data + pos);
    std::int32_t prev = pc->pw->head[h];
    std::size_t back = prev < 0 ? 0 : pos - static_cast<std::size_t>(prev);
    pc->pw->chain[pos & (WINDOW - 1)] = static_cast<std::uint16_t>(back < WINDOW ? back : 0);
    pc->pw->head[h] = static_cast<std::int32_t>(pos);
}

// Adds a symbol that starts at `pos`, writing the full buffer as a block first.
inline void add(part_coder *pc, std::size_t pos, int lit, int dist)
{
    if (pc->count == MAX_SYMBOLS) {
        write_block(pc->w, pc->pw->syms, pc->count, pc->data + pc->block_start, pos - pc->block_start, false);
        pc->block_start = pos;
        pc->count = 0;
    }
    pc->pw->syms[pc->count].lit = static_cast<std::uint16_t>(lit);
    pc->pw->syms[pc->count].dist = static_cast<std::uint16_t>(dist);
    pc->count++;
}

// Compresses one part into *w; the last part ends with a final block, the
// others with an empty stored block so that they end on a byte boundary.
void deflate_part(const unsigned char *data, std::size_t n, bool last, bitwriter *w)
{
    if (n == 0) {
        if (!reserve(w, 16))
            return;
        put(w, last ? 1 : 0, 1);
        put(w, 1, 2);
        put(w, 0, 7);
        align(w);
        return;
    }
    part_work *pw = thread_work();
    if (!pw) {
        w->failed = true;
        return;
    }
    part_coder pc{data, n, pw, w, 0, 0};
    search a{}, b{}, c{};
    bool have_next = false; // `b` holds the finished search at k
    bool have_after = false; // `c` holds the finished search at k + 1, and k is inserted
    std::size_t k = 0;
    while (k < n) {
        if (n - k < 3) {
            add(&pc, k, data[k], 0);
            k++;
            continue;
        }
        bool lazy = n - k >= 4;
        if (have_next) {
            a = b;
            if (have_after) {
                have_after = false;
                if (lazy && a.best <= 31)
                    b = c;
            } else {
                insert(&pc, k);
                if (lazy && a.best <= 31) {
                    search_start(&b, data, n, k + 1, pw->head[hash3(data + k + 1)]);
                    if (a.best < 3 && n - k >= 5) {
                        // k is a literal whatever k + 1 finds, so k + 1 will
                        // want the search at k + 2 next unless it takes a
                        // long match: walk that chain beside this one. Only
                        // a candidate at exactly the window's reach reads
                        // the link that inserting k + 1 replaces, and either
                        // link leads out of the window.
                        insert(&pc, k + 1);
                        search_start(&c, data, n, k + 2, pw->head[hash3(data + k + 2)]);
                        for (;;) {
                            bool lb = search_live(&b), lc = search_live(&c);
                            if (!lb && !lc)
                                break;
                            if (lb)
                                search_step(&b, data, pw);
                            if (lc)
                                search_step(&c, data, pw);
                        }
                        have_after = true;
                    } else {
                        while (search_live(&b))
                            search_step(&b, data, pw);
                    }
                }
            }
        } else {
            search_start(&a, data, n, k, pw->head[hash3(data + k)]);
            insert(&pc, k);
            if (lazy) {
                search_start(&b, data, n, k + 1, pw->head[hash3(data + k + 1)]);
                for (;;) {
                    bool la = search_live(&a), lb = search_live(&b);
                    // A match longer than 31 is taken without a look at k + 1.
                    if ((!la && !lb) || (!la && a.best > 31))
                        break;
                    if (la)
                        search_step(&a, data, pw);
                    if (lb)
                        search_step(&b, data, pw);
                }
            } else {
                while (search_live(&a))
                    search_step(&a, data, pw);
            }
        }
        have_next = false;
        int l1 = a.best;
        // (b is complete here whenever it is read: after a literal, or for a
        // match of at most 31.)
        if (l1 < 3) {
            add(&pc, k, data[k], 0);
            k++;
            have_next = lazy;
            continue;
        }
        if (l1 <= 31 && lazy && b.best > l1) {
            add(&pc, k, data[k], 0);
            add(&pc, k + 1, b.best, b.dist);
            for (std::size_t p = k + 1; p < k + 1 + static_cast<std::size_t>(b.best); p++)
                insert(&pc, p);
            k += 1 + static_cast<std::size_t>(b.best);
            continue;
        }
        add(&pc, k, l1, a.dist);
        for (std::size_t p = k + 1; p < k + static_cast<std::size_t>(l1); p++)
            insert(&pc, p);
        k += static_cast<std::size_t>(l1);
    }
    write_block(w, pw->syms, pc.count, data + pc.block_start, n - pc.block_start, last);
    // Leave the head table empty for the thread's next part: a small part
    // clears only the slots it filled.
    if (n < HASH_SIZE / 4) {
        for (std::size_t p = 0; p + 3 <= n; p++)
            pw->head[hash3(data + p)] = -1;
    } else {
        memset(pw->head, 0xff, sizeof pw->head);
    }
    if (!last && reserve(w, 16)) {
        put(w, 0, 1);
        put(w, 0, 2);
        align(w);
        static const unsigned char empty[4] = {0x00, 0x00, 0xff, 0xff};
        memcpy(w->buf + w->len, empty, 4);
        w->len += 4;
    }
    if (last && !w->failed)
        align(w);
}

// Room for a part of n bytes in any form the block choice can take: a
// stored block costs 5 bytes per 16384 raw bytes, and no coded block is
// written unless it costs no more than the fixed codes, which spend at most
// 9 bits a byte (a literal; a match of 3 bytes takes at most 8 + 5 + 13)
// and 10 bits a block besides. The writer's 16 bytes of slack come on top.
constexpr std::size_t part_room(std::size_t n)
{
    return n + n / 8 + 8 * (n / 16384 + 2) + 64;
}

struct parts_job {
    const unsigned char *data;
    std::size_t len;
    int count;
    bitwriter *out;
};

void part_run(void *user, int index)
{
    parts_job *job = static_cast<parts_job *>(user);
    std::size_t start = static_cast<std::size_t>(index) * PART_SIZE;
    std::size_t n = job->len - start < PART_SIZE ? job->len - start : PART_SIZE;
    // The room's pages are taken in one call: faulting them in one at a time
    // as the bits reach them costs more than clearing the room whole.
    velk_prefault(job->out[index].buf, job->out[index].cap);
    deflate_part(job->data + start, n, index == job->count - 1, &job->out[index]);
}

} // namespace

unsigned char *velk_deflate(const void *data, std::size_t len, std::size_t *out_len)
{
    const unsigned char *in = static_cast<const unsigned char *>(data);
    if (!in && len)
        return nullptr;
    if (len < SPLIT_AT) {
        bitwriter w{};
        deflate_part(in, len, true, &w);
        if (w.failed) {
            velk_free(w.buf);
            return nullptr;
        }
        if (out_len)
            *out_len = w.len;
        return w.buf;
    }
    // Each part writes straight into its own room of one buffer, which is
    // then closed up: a separate joined copy would touch every output page
    // a second time.
    int count = static_cast<int>((len + PART_SIZE - 1) / PART_SIZE);
    bitwriter *outs = static_cast<bitwriter *>(velk_calloc(static_cast<std::size_t>(count), sizeof(bitwriter)));
    if (!outs)
        return nullptr;
    const std::size_t room = part_room(PART_SIZE);
    unsigned char *joined = static_cast<unsigned char *>(velk_alloc(room * static_cast<std::size_t>(count)));
    if (!joined) {
        velk_free(outs);
        return nullptr;
    }
    for (int i = 0; i < count; i++) {
        outs[i].buf = joined + room * static_cast<std::size_t>(i);
        outs[i].cap = room;
        outs[i].lent = true;
    }
    parts_job job{in, len, count, outs};
    velk_pool *pool = velk_pool_create(0);
    velk_pool_run(pool, part_run, &job, count);
    velk_pool_destroy(pool);
    bool failed = false, moved = false;
    for (int i = 0; i < count; i++) {
        failed = failed || outs[i].failed;
        moved = moved || !outs[i].lent;
    }
    if (moved && !failed) {
        // A part outgrew its room (its own buffer now): join into a new one.
        std::size_t total = 0;
        for (int i = 0; i < count; i++)
            total += outs[i].len;
        unsigned char *fresh = static_cast<unsigned char *>(velk_alloc(total));
        failed = !fresh;
        for (std::size_t i = 0, at = 0; fresh && i < static_cast<std::size_t>(count); i++) {
            memcpy(fresh + at, outs[i].buf, outs[i].len);
            at += outs[i].len;
        }
        for (int i = 0; i < count; i++)
            if (!outs[i].lent)
                velk_free(outs[i].buf);
        velk_free(joined);
        velk_free(outs);
        if (fresh && out_len)
            *out_len = total;
        return fresh;
    }
    std::size_t at = 0;
    for (int i = 0; i < count && !failed; i++) {
        memmove(joined + at, outs[i].buf, outs[i].len);
        at += outs[i].len;
    }
    for (int i = 0; i < count; i++)
        if (!outs[i].lent)
            velk_free(outs[i].buf);
    velk_free(outs);
    if (failed) {
        velk_free(joined);
        return nullptr;
    }
    // Giving the unused room back may move the buffer; keeping it is fine.
    unsigned char *fitted = static_cast<unsigned char *>(velk_realloc(joined, at ? at : 1));
    if (out_len)
        *out_len = at;
    return fitted ? fitted : joined;
}

unsigned char *velk_zlib_compress(const void *data, std::size_t len, std::size_t *out_len)
{
    std::size_t raw_len = 0;
    unsigned char *raw = velk_deflate(data, len, &raw_len);
    if (!raw)
        return nullptr;
    unsigned char *z = static_cast<unsigned char *>(velk_alloc(raw_len + 6));
    if (!z) {
        velk_free(raw);
        return nullptr;
    }
    z[0] = 0x78;
    z[1] = 0xDA;
    memcpy(z + 2, raw, raw_len);
    velk_free(raw);
    velk_put_be32(z + 2 + raw_len, velk_adler32(1, data, len));
    if (out_len)
        *out_len = raw_len + 6;
    return z;
}
