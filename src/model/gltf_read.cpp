// The glTF 2.0 binary reader: the container's chunks, buffer views and
// accessors as floats, then nodes, meshes, images, materials, skins, animations.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "codec/le_bytes.h"
#include "model/gltf.h"
#include "model/gltf_head.h"
#include "model/gltf_json.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/refusal.h"
#include "util/safe_path.h"

namespace {

// The three constants are compared with what velk_le32 gives, so the first byte in the file is the
// lowest one here: 0x67 'g', 0x6C 'l', 0x54 'T', 0x46 'F'. The trailing zero byte of the binary
// chunk's type is therefore the top byte of its constant.
constexpr std::uint32_t MAGIC = 0x46546C67;    // "glTF"
constexpr std::uint32_t CHUNK_JSON = 0x4E4F534A; // "JSON"
constexpr std::uint32_t CHUNK_BIN = 0x004E4942;  // "BIN\0"

// One read: the document, the record being filled and the first refusal.
struct reader {
    // Value 0 of the document is the root object. Its bin pointer lies in the caller's data and is
    // not a copy, so that data has to stay in place until finish has run. The record keeps no
    // pointer into it.
    velk_json_doc doc;
    velk_gltf *g;
    // Null as long as nothing was refused. It points at a literal or at why_text and is not owned.
    // read_glb tests it once more at the end, so a refusal fails the read even when the function
    // that caused it let its caller go on.
    const char *why;
    // Room for the sentences put together at run time. why holds only a pointer and finish copies
    // the text after the function that built it has returned, so a local buffer there would be
    // gone by then.
    char why_text[300];
    // Bytes the accessors may still be converted into: channels and
    // primitives may name one accessor many times, so the total is held to a
    // multiple of the file instead of each read alone.
    std::uint64_t budget;
    // Only the header, the extensions and the buffers are looked at (the
    // start-up check of a model): the data is the file's head alone.
    bool head_only;
    // What the accessors being read belong to ("mesh Body"), for a refusal
    // that names them.
    char owner[96];
};

// Always returns 0, so a caller can refuse and fail in one statement. The first sentence stays:
// when accessor_f has already named broken positions, read_prim's more general sentence about them
// changes nothing.
int refuse(reader *r, const char *sentence)
{
    if (!r->why)
        r->why = sentence;
    return 0;
}

// The callers take a result below 0 as "no such member" and feed it to the next lookup without a
// test, as in member(r, member(r, info, "extensions"), ...). A chain therefore needs its check
// only at the end.
int member(const reader *r, int object, const char *key)
{
    return velk_json_get(&r->doc, object, key);
}

int root_member(const reader *r, const char *key)
{
    return member(r, 0, key);
}

// Callers that look up an index pass -1 as the fallback, which then counts as "none" in the range
// tests or in the element lookup that follows.
int num(const reader *r, int object, const char *key, int fallback)
{
    return velk_json_int(&r->doc, object, key, fallback);
}

// A collection at the top or inside a record: its entry count, 0 unless it
// is an array or an object (whose members read as missing entries).
int entries(const reader *r, int value)
{
    return velk_json_len(&r->doc, value);
}

int element(const reader *r, int array, int i)
{
    return velk_json_at(&r->doc, array, i);
}

// A missing list and a list that is too short both give the fallback, so the callers read
// fixed-size lists without checking them first: an absent translation becomes 0, 0, 0 and an
// absent scale 1, 1, 1.
float number_at(const reader *r, int array, int i, float fallback)
{
    return velk_json_float_value(&r->doc, element(r, array, i), fallback);
}

// A name as a refusal shows it: control bytes as '?'; cut to the buffer
// before a character the cut would split.
void shown_name(const char *name, char *out, std::size_t size)
{
    std::snprintf(out, size, "%s", name);
    const std::size_t n = std::strlen(out);
    // Only a shortened copy can end inside a character. The walk goes back over the continuation
    // bytes (binary 10xxxxxx) to the lead byte, which tells how long the character is. With E2 82
    // AC cut after 82, the lead E2 asks for three bytes and two are there, so the text ends before
    // E2.
    if (std::strlen(name) > n) {
        std::size_t start = n;
        while (start > 0 && (static_cast<unsigned char>(out[start - 1]) & 0xC0) == 0x80)
            start--;
        const unsigned lead = start > 0 ? static_cast<unsigned char>(out[start - 1]) : 0;
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (start > 0 && start - 1 + length > n)
            out[start - 1] = 0;
    }
    // Bytes of multi-byte characters are 0x80 and up, so this leaves them as they are.
    for (char *c = out; *c; c++)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
            *c = '?';
}

// Names what the next accessors belong to: "mesh Body", or "mesh 3" for a
// record without a name.
void set_owner(reader *r, const char *kind, const char *name, int index)
{
    // The owner stays until the next call, so each reader sets it before its first accessor_f of a
    // record; otherwise a refusal would name the record read before.
    char shown[VELK_GLTF_NAME];
    shown_name(name, shown, sizeof shown);
    if (shown[0])
        std::snprintf(r->owner, sizeof r->owner, "%s %s", kind, shown);
    else
        std::snprintf(r->owner, sizeof r->owner, "%s %d", kind, index);
}

// A note on the record for the one who made the file; past the room for
// them, or out of memory, the file still reads.
void note(reader *r, int level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void note(reader *r, int level, const char *fmt, ...)
{
    velk_gltf *g = r->g;
    if (g->note_count >= VELK_GLTF_NOTES)
        return;
    if (!g->notes) {
        // The room for all the notes is taken at the first one, so a file that gives no cause for
        // a note costs nothing. velk_gltf_free releases it with the record.
        g->notes = static_cast<char(*)[VELK_GLTF_NOTE]>(velk_calloc(VELK_GLTF_NOTES, VELK_GLTF_NOTE));
        if (!g->notes)
            return;
    }
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(g->notes[g->note_count], VELK_GLTF_NOTE, fmt, args);
    va_end(args);
    // The count goes up only after the text is written. The level decides how velk_gltf_say_notes
    // logs the line: 2 and up as a warning, below that as information.
    g->note_level[g->note_count++] = level;
}

template <typename T> T *zalloc(std::int64_t count)
{
    // A count of 0 still gets one element, so null means a negative count or no memory and never
    // "an empty list". The zero fill matters as well: velk_gltf_free walks half-filled records and
    // depends on unset pointers being null and unset counts being 0.
    if (count < 0)
        return nullptr;
    return static_cast<T *>(velk_calloc(static_cast<std::size_t>(count > 0 ? count : 1), sizeof(T)));
}

// Copies a name-like member; 0 (refused) when its text is not UTF-8.
int copy_text(reader *r, int object, const char *key, char *out, std::size_t size)
{
    const int v = member(r, object, key);
    // The check comes before the copy, so text that is refused does not reach the record.
    if (!velk_json_utf8(&r->doc, v))
        return refuse(r, "a name that is not UTF-8");
    velk_json_text(&r->doc, v, out, size);
    return 1;
}

// A member that counts bytes (an offset, a length, a stride): its value,
// the fallback when it is missing, -1 when it is anything but a whole number
// from 0 to 2^53 (a value out of range never reads as another one).
std::int64_t byte_member(const reader *r, int object, const char *key, std::int64_t fallback)
{
    const int m = member(r, object, key);
    if (m < 0)
        return fallback;
    // A member that is there with the wrong kind gives -1 and not the fallback: "byteOffset": "16"
    // makes the view unreadable instead of reading it from its start.
    if (velk_json_kind_of(&r->doc, m) != VELK_JSON_NUMBER)
        return -1;
    const double v = r->doc.values[m].number;
    // The range is tested before the cast, because converting a double outside the range of a
    // 64-bit integer is undefined. Written as a negation, the test also turns NaN away. A fraction
    // fails the second half: 12.5 is cast to 12, and 12.0 is not 12.5.
    if (!(v >= 0.0 && v <= 9007199254740992.0) || v != static_cast<double>(static_cast<std::int64_t>(v)))
        return -1;
    return static_cast<std::int64_t>(v);
}

// One buffer view, resolved: a stretch of the binary chunk, borrowed from the caller's data. A
// stride of 0 means that the file gave none, and accessor_f then takes the elements as packed.
struct view_ref {
    const std::uint8_t *bytes;
    std::uint64_t length;
    std::uint64_t stride;
};

int view(const reader *r, int index, view_ref *out)
{
    const int v = element(r, root_member(r, "bufferViews"), index);
    if (velk_json_kind_of(&r->doc, v) != VELK_JSON_OBJECT)
        return 0;
    // The binary chunk is the only buffer there is, so a view has to name buffer 0. A view that
    // leaves the member out passes.
    if (member(r, v, "buffer") >= 0 && num(r, v, "buffer", -1) != 0)
        return 0;
    const std::int64_t offset = byte_member(r, v, "byteOffset", 0);
    const std::int64_t length = byte_member(r, v, "byteLength", 0);
    const std::int64_t stride = byte_member(r, v, "byteStride", 0);
    // byte_member gives -1 for a bad number, so one test covers all three. The chunk pointer is
    // null for a file without a binary chunk, in which no view can be resolved.
    if (offset < 0 || length < 0 || stride < 0 || !r->doc.bin)
        return 0;
    // The stretch has to lie inside the chunk before a pointer to it is made. accessor_f and
    // packed_run later check only against the view's length and rely on this step for the rest.
    if (!velk_fits(r->doc.bin_len, static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(length)))
        return 0;
    out->bytes = r->doc.bin + offset;
    out->length = static_cast<std::uint64_t>(length);
    out->stride = static_cast<std::uint64_t>(stride);
    return 1;
}

bool all_finite(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

float le_float(const std::uint8_t *p)
{
    // The bits are put together in the machine's own byte order and then copied into the float.
    // Reading the float through a cast pointer would break the aliasing rule, and the address need
    // not be aligned.
    const std::uint32_t bits = velk_le32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

float component(const std::uint8_t *p, int type, bool normalized)
{
    // The cases are glTF's component types: signed and unsigned byte, signed and unsigned short,
    // unsigned int and float. The signed ones have one more negative step than positive, so
    // normalized values are held at -1: -128 / 127 would be about -1.008.
    switch (type) {
    case 5120: {
        const float v = static_cast<float>(static_cast<std::int8_t>(p[0]));
        return normalized ? std::fmax(v / 127.0f, -1.0f) : v;
    }
    case 5121:
        return normalized ? p[0] / 255.0f : static_cast<float>(p[0]);
    case 5122: {
        const float v = static_cast<float>(velk_le16_signed(p));
        return normalized ? std::fmax(v / 32767.0f, -1.0f) : v;
    }
    case 5123:
        return normalized ? static_cast<float>(velk_le16(p)) / 65535.0f : static_cast<float>(velk_le16(p));
    case 5125:
        return static_cast<float>(velk_le32(p));
    case 5126:
        return le_float(p);
    default:
        return 0.0f;
    }
}

// Reads accessor `index` as count x `wanted` floats (components the accessor
// lacks take `fill`): the element count, or -1 with no array. Elements that
// hold an infinite number or NaN refuse the file, naming `what` they are
// ("positions") and the reader's owner: no such data is drawn or played.
// The bytes of `n` elements of `elem` bytes each, packed, that `object`'s
// bufferView and byteOffset name; null when they do not lie in the view.
const std::uint8_t *packed_run(const reader *r, int object, std::int64_t n, std::uint64_t elem)
{
    // A stride on the view is not looked at, as the elements of these runs lie one after another.
    // The run is checked against the view's length, the view itself having been placed inside the
    // chunk by view().
    view_ref v{};
    if (!view(r, num(r, object, "bufferView", -1), &v))
        return nullptr;
    const std::int64_t offset = byte_member(r, object, "byteOffset", 0);
    if (offset < 0 || elem > (std::uint64_t(1) << 40) || static_cast<std::uint64_t>(n) > (std::uint64_t(1) << 31))
        return nullptr;
    if (!velk_fits(v.length, static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(n) * elem))
        return nullptr;
    return v.bytes + offset;
}

// A sparse accessor's substitutions laid over its `count` elements in `f`
// (`wanted` floats each, the accessor's own `own` components of `size`
// bytes of `type`): the indices (unsigned byte, short or int) and the
// values, packed in their buffer views, as core glTF 2.0 has them
// (gltf-transform writes morph targets and other mostly-zero data so).
// False when they do not fit their views or name an element past the count.
bool apply_sparse(const reader *r, int sparse, std::int32_t count, int own, int size, int type, bool normalized,
                  int wanted, float *f)
{
    const std::int64_t n = velk_json_int(&r->doc, sparse, "count", 0);
    const int indices = member(r, sparse, "indices"), values = member(r, sparse, "values");
    // More substitutions than elements cannot be right, and both sub-objects are required, so any
    // of these ends the overlay before a byte is read.
    if (n < 1 || n > count || velk_json_kind_of(&r->doc, indices) != VELK_JSON_OBJECT ||
        velk_json_kind_of(&r->doc, values) != VELK_JSON_OBJECT)
        return false;
    const int itype = num(r, indices, "componentType", 0);
    // The size doubles as the check: any component type other than the three unsigned ones gives 0
    // and is refused.
    const int isize = itype == 5121 ? 1 : itype == 5123 ? 2 : itype == 5125 ? 4 : 0;
    if (!isize)
        return false;
    const std::uint64_t elem = static_cast<std::uint64_t>(own) * static_cast<std::uint64_t>(size);
    const std::uint8_t *at = packed_run(r, indices, n, static_cast<std::uint64_t>(isize));
    const std::uint8_t *val = packed_run(r, values, n, elem);
    if (!at || !val)
        return false;
    for (std::int64_t k = 0; k < n; k++) {
        const std::uint8_t *ip = at + k * isize;
        const std::uint32_t i = isize == 1 ? ip[0] : isize == 2 ? velk_le16(ip) : velk_le32(ip);
        // Without this test a bad index would write outside f. Elements already replaced stay
        // replaced, which does no harm because accessor_f frees the whole array on failure.
        if (i >= static_cast<std::uint32_t>(count))
            return false;
        const std::uint8_t *e = val + static_cast<std::uint64_t>(k) * elem;
        // Stops at the narrower of the two widths, so components the accessor lacks keep the fill
        // they were given. For three-component colours read as four floats, a substitution for
        // element 5 writes f[20] to f[22] and leaves the 1.0 in f[23].
        for (int j = 0; j < own && j < wanted; j++)
            f[static_cast<std::int64_t>(i) * wanted + j] = component(e + static_cast<std::size_t>(j) * size, type, normalized);
    }
    return true;
}

// Reads accessor `index` as count x `wanted` floats (components the accessor
// lacks take `fill`): the element count, or -1 with no array. An accessor
// without a bufferView holds zeros; a sparse one has its substitutions laid
// over them. Elements that hold an infinite number or NaN refuse the file,
// naming `what` they are ("positions") and the reader's owner: no such data
// is drawn or played.
std::int32_t accessor_f(reader *r, int index, int wanted, float **out, float fill, const char *what)
{
    *out = nullptr;
    // There are two kinds of failure, both -1 with a null array. An accessor that cannot be made
    // out sets no refusal, and the caller decides what that means. One that goes over the budget,
    // has a bad sparse part or holds broken numbers also calls refuse, and then the file fails
    // whatever the caller does.
    const int a = element(r, root_member(r, "accessors"), index);
    if (velk_json_kind_of(&r->doc, a) != VELK_JSON_OBJECT)
        return -1;
    const std::int32_t count = num(r, a, "count", 0);
    if (count <= 0)
        return -1;
    const int type = num(r, a, "componentType", 0);
    // This gives the step between packed elements and between components. A type outside the list
    // counts as four bytes, and component() then reads it as 0.
    const int size = type == 5120 || type == 5121 ? 1 : type == 5122 || type == 5123 ? 2 : 4;
    const int t = member(r, a, "type");
    int own = 0;
    if (velk_json_streq(&r->doc, t, "SCALAR"))
        own = 1;
    else if (velk_json_streq(&r->doc, t, "VEC2"))
        own = 2;
    else if (velk_json_streq(&r->doc, t, "VEC3"))
        own = 3;
    else if (velk_json_streq(&r->doc, t, "VEC4"))
        own = 4;
    else if (velk_json_streq(&r->doc, t, "MAT4") && type == 5126)
        own = 16;
    // MAT2, MAT3, a matrix of anything but floats and an unknown type name all arrive here with 0
    // components and are unreadable.
    if (own == 0)
        return -1;
    const int sparse = member(r, a, "sparse");
    if (sparse >= 0 && velk_json_kind_of(&r->doc, sparse) != VELK_JSON_OBJECT)
        return -1;
    const std::uint64_t elem = static_cast<std::uint64_t>(own) * static_cast<std::uint64_t>(size);
    std::uint64_t stride = elem;
    const std::uint8_t *base = nullptr;
    // The block is passed over only for a sparse accessor that names no view. base then stays
    // null, the elements start as zeros and the substitutions supply the rest.
    if (member(r, a, "bufferView") >= 0 || sparse < 0) {
        view_ref v{};
        if (!view(r, num(r, a, "bufferView", -1), &v))
            return -1;
        stride = v.stride ? v.stride : elem;
        const std::int64_t offset = byte_member(r, a, "byteOffset", 0);
        if (offset < 0)
            return -1;
        // Each term is below 2^53 and the stride below 2^53 / count: no sum wraps.
        if (stride > (std::uint64_t(1) << 53) / static_cast<std::uint64_t>(count))
            return -1;
        // The last element needs only its own bytes and not a whole stride, since an interleaved
        // view may end right after it. Three packed positions of 12 bytes at a stride of 32 from
        // offset 0 need 2 * 32 + 12 = 76 bytes, not 96.
        const std::uint64_t need =
            static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(count - 1) * stride + elem;
        if (need > v.length)
            return -1;
        base = v.bytes + offset;
    }
    // The cost is that of the floats made and not of the bytes in the file: 1000 positions take
    // 1000 * 3 * 4 = 12000 bytes of the budget, even when the file stores them as shorts. With at
    // most 16 floats an element the product stays far below 64 bits.
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(wanted) * sizeof(float);
    if (bytes > r->budget) {
        refuse(r, "accessors that need more memory than the file can explain");
        return -1;
    }
    // The amount is taken before the allocation and is not given back when a later step fails, so
    // repeated attempts on one accessor still add up.
    r->budget -= bytes;
    float *f = zalloc<float>(static_cast<std::int64_t>(count) * wanted);
    if (!f)
        return -1;
    const bool normalized = velk_json_kind_of(&r->doc, member(r, a, "normalized")) == VELK_JSON_TRUE;
    for (std::int64_t i = 0; i < count; i++) {
        const std::uint8_t *e = base ? base + static_cast<std::uint64_t>(i) * stride : nullptr;
        float *o = f + i * wanted;
        // The order of the tests matters: a component the accessor lacks takes the fill even where
        // there is no base, and only the accessor's own components fall back to 0. Components
        // beyond the wanted ones are left unread.
        for (int j = 0; j < wanted; j++)
            o[j] = j >= own ? fill : e ? component(e + static_cast<std::size_t>(j) * size, type, normalized) : 0.0f;
    }
    // The overlay has to come after the base values, which it replaces, and before the search for
    // broken numbers, so that the substituted values are searched too.
    if (sparse >= 0 && !apply_sparse(r, sparse, count, own, size, type, normalized, wanted, f)) {
        velk_free(f);
        std::snprintf(r->why_text, sizeof r->why_text,
                      "%s: the sparse %s name elements or bytes the file does not hold: export the model again",
                      r->owner, what);
        refuse(r, r->why_text);
        return -1;
    }
    std::int64_t broken = 0;
    // This counts elements and not floats: a position with two NaN components adds one, so the
    // sentence can say "1 of 500 positions".
    for (std::int64_t i = 0; i < count; i++)
        broken += !all_finite(f + i * wanted, wanted);
    if (broken) {
        velk_free(f);
        std::snprintf(r->why_text, sizeof r->why_text,
                      "%s: %lld of %d %s are infinite or not a number: mend the model and export it again", r->owner,
                      static_cast<long long>(broken), count, what);
        refuse(r, r->why_text);
        return -1;
    }
    *out = f;
    return count;
}

// A node's, mesh's or animation's float list of morph weights.
int read_weights(const reader *r, int object, std::int32_t *count, float **out)
{
    const int w = member(r, object, "weights");
    const int n = entries(r, w);
    *count = 0;
    *out = zalloc<float>(n);
    // A record without weights has 0 entries and still gets an array, so null here means that
    // memory ran out. The callers turn this 0 into that refusal.
    if (!*out)
        return 0;
    for (int i = 0; i < n; i++)
        (*out)[i] = number_at(r, w, i, 0.0f);
    *count = n;
    return 1;
}

int read_nodes(reader *r)
{
    velk_gltf *g = r->g;
    const int list = root_member(r, "nodes");
    const int n = entries(r, list);
    g->nodes = zalloc<velk_gltf_node>(n);
    if (!g->nodes)
        return refuse(r, "out of memory");
    g->node_count = n;
    // The parents are set in a pass of their own because the loop below writes them for nodes
    // before and after the current one. Resetting them inside that loop would wipe out links
    // already made.
    for (int i = 0; i < n; i++)
        g->nodes[i].parent = -1;
    for (int i = 0; i < n; i++) {
        velk_gltf_node *node = &g->nodes[i];
        const int e = element(r, list, i);
        if (!copy_text(r, e, "name", node->name, sizeof node->name))
            return 0;
        node->mesh = num(r, e, "mesh", -1);
        node->skin = num(r, e, "skin", -1);
        if (!read_weights(r, e, &node->weight_count, &node->weights))
            return refuse(r, "out of memory");
        const int m = member(r, e, "matrix");
        // A matrix of exactly 16 numbers wins over the separate parts. It is stored by columns, so
        // the translation is in entries 12 to 14. The other parts are set to no turn and a scale
        // of 1, and the matrix alone carries the node's full transform.
        if (entries(r, m) == 16) {
            for (int k = 0; k < 16; k++)
                node->matrix[k] = number_at(r, m, k, 0.0f);
            for (int k = 0; k < 3; k++) {
                node->translation[k] = node->matrix[12 + k];
                node->scale[k] = 1.0f;
            }
            node->rotation[3] = 1.0f;
        } else {
            const int t = member(r, e, "translation"), q = member(r, e, "rotation"), s = member(r, e, "scale");
            for (int k = 0; k < 3; k++) {
                node->translation[k] = number_at(r, t, k, 0.0f);
                node->scale[k] = number_at(r, s, k, 1.0f);
            }
            for (int k = 0; k < 4; k++)
                node->rotation[k] = number_at(r, q, k, k == 3 ? 1.0f : 0.0f);
            // The matrix is filled in on this path as well, so later code can use it whichever way
            // the file gave the transform.
            velk_gltf_trs_matrix(node->matrix, node->translation, node->rotation, node->scale);
        }
        // A JSON number such as 1e39 is past the largest float, about 3.4e38. The matrix is tested
        // along with the parts because working it out from them can overflow where each part alone
        // does not.
        if (!all_finite(node->matrix, 16) || !all_finite(node->translation, 3) || !all_finite(node->rotation, 4) ||
            !all_finite(node->scale, 3)) {
            set_owner(r, "node", node->name, i);
            std::snprintf(r->why_text, sizeof r->why_text,
                          "%s: its transform holds a number past a float's range: mend the model and export it again",
                          r->owner);
            return refuse(r, r->why_text);
        }
        const int children = member(r, e, "children");
        for (int c = 0; c < entries(r, children); c++) {
            const int child = velk_json_int_value(&r->doc, element(r, children, c), -1);
            // A child has to be another node of the file that has no parent yet. This is what
            // gives every node at most one parent, on which the search for cycles below and the
            // walks over the tree depend.
            if (child < 0 || child >= n || child == i || g->nodes[child].parent >= 0)
                return refuse(r, "a bad node hierarchy");
            g->nodes[child].parent = i;
        }
    }
    // Every node has one parent at most, so a cycle shows as a walk up that
    // comes back to the node where it began.
    std::int32_t *seen = zalloc<std::int32_t>(n);
    if (!seen)
        return refuse(r, "out of memory");
    int ok = 1;
    for (int i = 0; i < n && ok; i++) {
        int j = i;
        // Each walk marks its nodes with i + 1, as 0 means unvisited. If node 0 and node 1 are
        // each other's parent, the walk from 0 marks both with 1 and comes back to a 1: a cycle.
        // Meeting a smaller mark means joining an earlier walk that ended well. Each node is
        // marked once, so the cost grows only with the number of nodes.
        while (j >= 0 && seen[j] == 0) {
            seen[j] = i + 1;
            j = g->nodes[j].parent;
        }
        if (j >= 0 && seen[j] == i + 1)
            ok = 0;
    }
    velk_free(seen);
    return ok ? 1 : refuse(r, "a bad node hierarchy");
}

// An optional vertex attribute: absent when missing or unreadable; a count
// other than the vertex count is refused.
int optional_attribute(reader *r, int attributes, const char *key, int comps, float fill, std::int32_t vertices,
                       float **out, const char *sentence, const char *what)
{
    if (member(r, attributes, key) < 0)
        return 1;
    const std::int32_t n = accessor_f(r, num(r, attributes, key, -1), comps, out, fill, what);
    // An unreadable attribute counts as absent and the primitive still loads without it. When
    // accessor_f has refused it, for a NaN for example, the file fails all the same at the end of
    // read_glb.
    if (n < 0)
        return 1;
    if (n != vertices) {
        // The array already hangs on the primitive, so the pointer has to be cleared after the
        // free; velk_gltf_free would otherwise free it a second time.
        velk_free(*out);
        *out = nullptr;
        return refuse(r, sentence);
    }
    return 1;
}

int read_joints(reader *r, int attributes, velk_gltf_prim *p)
{
    float *joints = nullptr;
    const std::int32_t nj = accessor_f(r, num(r, attributes, "JOINTS_0", -1), 4, &joints, 0.0f, "joint numbers");
    const std::int32_t nw = accessor_f(r, num(r, attributes, "WEIGHTS_0", -1), 4, &p->weights, 0.0f, "joint weights");
    // An unreadable accessor gives -1, which no vertex count equals, so this one test also covers
    // missing weights: joints without WEIGHTS_0 are refused. The weights were read straight into
    // the record and are cleared there, while the joints are still a local array.
    if (nj != p->vertex_count || nw != p->vertex_count) {
        velk_free(joints);
        velk_free(p->weights);
        p->weights = nullptr;
        return refuse(r, "joints or weights of another count");
    }
    p->joints = zalloc<std::uint16_t>(4 * static_cast<std::int64_t>(nj));
    if (!p->joints) {
        velk_free(joints);
        return refuse(r, "out of memory");
    }
    for (std::int64_t i = 0; i < 4 * static_cast<std::int64_t>(nj); i++) {
        const float v = joints[i];
        // The value is brought into range before the cast, because converting a float that does
        // not fit is undefined. The limits are those of the 16-bit record: -3 becomes 0 and 70000
        // becomes 65535. Whether the skin has such a joint is looked at in skin_notes.
        p->joints[i] = static_cast<std::uint16_t>(!(v > 0.0f) ? 0 : v > 65535.0f ? 65535 : static_cast<int>(v));
    }
    velk_free(joints);
    return 1;
}

int read_indices(reader *r, int prim, velk_gltf_prim *p)
{
    if (member(r, prim, "indices") < 0) {
        // Without indices every three vertices in order make a triangle. The list 0, 1, 2, ... is
        // written out so that triangle primitives have indices either way and the code that uses
        // them needs only one path.
        if (p->vertex_count % 3 != 0)
            return refuse(r, "an unindexed primitive not in triangles");
        p->indices = zalloc<std::int32_t>(p->vertex_count);
        if (!p->indices)
            return refuse(r, "out of memory");
        for (std::int32_t i = 0; i < p->vertex_count; i++)
            p->indices[i] = i;
        p->index_count = p->vertex_count;
        return 1;
    }
    float *f = nullptr;
    const std::int32_t n = accessor_f(r, num(r, prim, "indices", -1), 1, &f, 0.0f, "indices");
    // This covers an unreadable accessor (-1) as well as a list that ends in the middle of a
    // triangle.
    if (n <= 0 || n % 3 != 0) {
        velk_free(f);
        return refuse(r, "bad indices");
    }
    p->indices = zalloc<std::int32_t>(n);
    if (!p->indices) {
        velk_free(f);
        return refuse(r, "out of memory");
    }
    p->index_count = n;
    for (std::int32_t i = 0; i < n; i++) {
        // Later code multiplies an index by three and reads the positions without a test, as
        // corners_of does for stage meshes, so an index past the vertices has to stop here. The
        // negated form would turn NaN away too.
        if (!(f[i] >= 0.0f && f[i] < static_cast<float>(p->vertex_count))) {
            std::snprintf(r->why_text, sizeof r->why_text,
                          "%s: an index past the vertices (index %.0f of %d vertices): the file is damaged: export "
                          "the model again (the Khronos glTF validator names the accessor)",
                          r->owner, static_cast<double>(f[i]), p->vertex_count);
            velk_free(f);
            return refuse(r, r->why_text);
        }
        p->indices[i] = static_cast<std::int32_t>(f[i]);
    }
    velk_free(f);
    return 1;
}

// A primitive of a mode other than triangles or points: its mode named, and
// what gives triangles instead.
int refuse_mode(reader *r, int mode)
{
    static const char *const MODES[] = {"points", "lines", "a line loop", "a line strip", "triangles",
                                        "a triangle strip", "a triangle fan"};
    // Strips and fans do have faces, so converting them to a triangle list is enough. Lines have
    // none, and the advice is then to give them some or delete them.
    const bool faces = mode == 5 || mode == 6;
    // (A long owner's name cuts the sentence's end, never the buffer.)
    if (std::snprintf(r->why_text, sizeof r->why_text,
                      "%s: a primitive of %s (mode %d): only triangle (and point) primitives are read: %s", r->owner,
                      mode >= 0 && mode <= 6 ? MODES[mode] : "an unknown kind", mode,
                      faces ? "import the model into Blender and export it again (its glTF export writes triangle "
                              "lists), or run assimp export in.glb out.glb -tri"
                            : "give those edges faces, or delete them, and export again") < 0)
        r->why_text[0] = 0;
    return refuse(r, r->why_text);
}

int read_prim(reader *r, int e, velk_gltf_prim *p)
{
    const int mode = num(r, e, "mode", 4);
    // Points (0) and triangles (4) go on, and a primitive that names no mode is triangles. The
    // test comes first, so a primitive that will be refused has no accessors converted.
    if (mode != 4 && mode != 0)
        return refuse_mode(r, mode);
    // The number is kept as the file has it, without a range test, because the materials are not
    // read yet. Whoever uses it has to compare it with material_count, as apply_texture_transforms
    // does.
    p->material = num(r, e, "material", -1);
    const int attributes = member(r, e, "attributes");
    const std::int32_t vc = accessor_f(r, num(r, attributes, "POSITION", -1), 3, &p->positions, 0.0f, "positions");
    if (vc < 0)
        return refuse(r, "a primitive without readable positions");
    // This count is the measure for all that follows: the optional attributes, joints, weights and
    // morph targets must have exactly as many elements. It therefore has to be set before they are
    // read.
    p->vertex_count = vc;
    if (!optional_attribute(r, attributes, "TEXCOORD_0", 2, 0.0f, vc, &p->texcoords,
                            "texture coordinates of another count", "texture coordinates") ||
        !optional_attribute(r, attributes, "COLOR_0", 4, 1.0f, vc, &p->colours, "vertex colours of another count",
                            "vertex colours") ||
        !optional_attribute(r, attributes, "NORMAL", 3, 0.0f, vc, &p->normals, "normals of another count",
                            "normals"))
        return 0;
    // The weights are asked for only together with JOINTS_0; a primitive with weights alone loads
    // as unskinned.
    if (member(r, attributes, "JOINTS_0") >= 0 && !read_joints(r, attributes, p))
        return 0;
    if (member(r, attributes, "JOINTS_1") >= 0)
        r->g->extra_joint_sets++;
    const int targets = member(r, e, "targets");
    const int tc = entries(r, targets);
    p->targets = zalloc<float *>(tc);
    if (!p->targets)
        return refuse(r, "out of memory");
    p->target_count = tc;
    for (int t = 0; t < tc; t++) {
        const int te = element(r, targets, t);
        // A target that does not move positions keeps its place as a null pointer, so the numbers
        // of the other targets still match the list of morph weights. Code that walks the targets
        // has to expect null.
        if (velk_json_kind_of(&r->doc, te) != VELK_JSON_OBJECT || member(r, te, "POSITION") < 0)
            continue;
        if (accessor_f(r, num(r, te, "POSITION", -1), 3, &p->targets[t], 0.0f, "morph target positions") != vc)
            return refuse(r, "a morph target of another count");
    }
    // A point primitive ends here with no index list and an index count of 0; its vertices are
    // used directly.
    return mode == 0 ? 1 : read_indices(r, e, p);
}

int read_meshes(reader *r)
{
    velk_gltf *g = r->g;
    const int list = root_member(r, "meshes");
    const int n = entries(r, list);
    g->meshes = zalloc<velk_gltf_mesh>(n);
    if (!g->meshes)
        return refuse(r, "out of memory");
    g->mesh_count = n;
    for (int i = 0; i < n; i++) {
        velk_gltf_mesh *m = &g->meshes[i];
        const int e = element(r, list, i);
        if (!copy_text(r, e, "name", m->name, sizeof m->name))
            return 0;
        set_owner(r, "mesh", m->name, i);
        if (!read_weights(r, e, &m->weight_count, &m->weights))
            return refuse(r, "out of memory");
        const int prims = member(r, e, "primitives");
        const int pc = entries(r, prims);
        m->prims = zalloc<velk_gltf_prim>(pc);
        if (!m->prims)
            return refuse(r, "out of memory");
        // The count is set before the primitives are read. When one of them fails halfway,
        // velk_gltf_free still reaches it and the ones before it; those after it are zeros.
        m->prim_count = pc;
        for (int p = 0; p < pc; p++) {
            m->prims[p].material = -1;
            if (!read_prim(r, element(r, prims, p), &m->prims[p]))
                return 0;
        }
    }
    return 1;
}

int base64_value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    // Padding, line breaks and other characters outside the alphabet give -1, which data_uri
    // passes over.
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

// Everything after the first comma of a data URI, as Base64.
int data_uri(reader *r, const velk_json_value *v, velk_gltf_image *image)
{
    const char *comma = static_cast<const char *>(std::memchr(v->str, ',', static_cast<std::size_t>(v->str_len)));
    if (!comma)
        return refuse(r, "a bad data uri");
    const char *p = comma + 1;
    const char *end = v->str + v->str_len;
    // The size is an upper bound. Ten characters get 10 / 4 * 3 + 3 = 9 bytes, while they decode
    // to at most 7. Characters that are skipped only make the result shorter.
    image->data = zalloc<std::uint8_t>((end - p) / 4 * 3 + 3);
    if (!image->data)
        return refuse(r, "out of memory");
    std::uint32_t bits = 0;
    int held = 0;
    for (; p < end; p++) {
        const int b = base64_value(static_cast<unsigned char>(*p));
        if (b < 0)
            continue;
        // Each character adds six bits, and a byte is taken off the top as soon as eight are held.
        // For "TWFu", T (19) and W (22) give 19 * 64 + 22 = 1238 in 12 bits; shifted right by 4
        // that is 77, the letter M, with 4 bits left over. Old bits pushed out at the top do not
        // matter, since the cast keeps the low eight, and fewer than eight at the end are dropped.
        bits = bits << 6 | static_cast<std::uint32_t>(b);
        held += 6;
        if (held >= 8) {
            held -= 8;
            image->data[image->size++] = static_cast<std::uint8_t>(bits >> held);
        }
    }
    return 1;
}

int read_images(reader *r)
{
    velk_gltf *g = r->g;
    const int list = root_member(r, "images");
    const int n = entries(r, list);
    g->images = zalloc<velk_gltf_image>(n);
    if (!g->images)
        return refuse(r, "out of memory");
    g->image_count = n;
    for (int i = 0; i < n; i++) {
        velk_gltf_image *image = &g->images[i];
        const int e = element(r, list, i);
        if (!copy_text(r, e, "mimeType", image->mime, sizeof image->mime))
            return 0;
        if (velk_json_kind_of(&r->doc, e) != VELK_JSON_OBJECT)
            return refuse(r, "an image without data");
        if (member(r, e, "bufferView") >= 0) {
            view_ref v{};
            if (!view(r, num(r, e, "bufferView", -1), &v))
                return refuse(r, "an image's bufferView");
            // The picture is copied out of the binary chunk because the record outlives the
            // caller's data. An empty view gives a size of 0 with a valid pointer.
            image->data = zalloc<std::uint8_t>(static_cast<std::int64_t>(v.length));
            if (!image->data)
                return refuse(r, "out of memory");
            if (v.length)
                std::memcpy(image->data, v.bytes, v.length);
            image->size = v.length;
            continue;
        }
        const int u = member(r, e, "uri");
        if (velk_json_kind_of(&r->doc, u) != VELK_JSON_STRING || r->doc.values[u].str_len == 0)
            return refuse(r, "an image without data");
        const velk_json_value *uv = &r->doc.values[u];
        // The comparison goes by length, and at least one character has to follow "data:". A
        // picture taken from such a text keeps an empty uri in the record, so uri is filled in
        // only for a file beside the model.
        if (uv->str_len >= 6 && std::memcmp(uv->str, "data:", 5) == 0) {
            if (!data_uri(r, uv, image))
                return 0;
            continue;
        }
        if (!copy_text(r, e, "uri", image->uri, sizeof image->uri))
            return 0;
        // A Windows path (assimp writes ".\\tex.jpg"): its backslashes are
        // read as folders, as the tool that wrote it meant.
        if (std::strchr(image->uri, '\\')) {
            char written[VELK_GLTF_URI], shown[VELK_GLTF_URI];
            // The name is copied for display before the slashes are changed, because the note
            // shows both forms.
            shown_name(image->uri, written, sizeof written);
            for (char *c = image->uri; *c; c++)
                if (*c == '\\')
                    *c = '/';
            shown_name(image->uri, shown, sizeof shown);
            note(r, 1, "image %d: its uri %s is a Windows path: read as %s", i, written, shown);
        }
        // The caller joins the name to the model's folder: it must stay there.
        if (!velk_safe_relative_name(image->uri))
            return refuse(r, "an image uri outside the model's folder");
    }
    return 1;
}

// What a material's base colour texture asks that is not read: another UV
// map than the first, a texture transform.
void texture_notes(reader *r, int info, const char *name, int index)
{
    char shown[VELK_GLTF_NAME];
    shown_name(name, shown, sizeof shown);
    char who[96];
    if (shown[0])
        std::snprintf(who, sizeof who, "material %s", shown);
    else
        std::snprintf(who, sizeof who, "material %d", index);
    // glTF counts UV maps from 0 and the sentence counts them from 1 as well: texCoord 1 is
    // reported as "UV map 2 (texCoord 1)".
    const int set = num(r, info, "texCoord", 0);
    if (set != 0)
        note(r, 2,
             "%s: its base colour texture reads UV map %d (texCoord %d), and only the first (TEXCOORD_0) is read: it "
             "is drawn with the first UV map, or untextured without one: in Blender, make that UV map the only one, "
             "or the first, in Object Data Properties > UV Maps, and export again",
             who, set + 1, set);
    const int transform = member(r, member(r, info, "extensions"), "KHR_texture_transform");
    // A transform may name a UV map of its own. It gets a second note only when it is neither the
    // first map nor the one just reported, so texCoord 1 in both places is said once.
    const int own_set = num(r, transform, "texCoord", 0);
    if (transform >= 0 && own_set != 0 && own_set != set)
        note(r, 2,
             "%s: its base colour texture's transform reads UV map %d (texCoord %d), and only the first (TEXCOORD_0) "
             "is read: in Blender, make that UV map the only one, or the first, in Object Data Properties > UV Maps, "
             "and export again",
             who, own_set + 1, own_set);
}

// A material's texture transform (KHR_texture_transform, which Blender
// writes for a Mapping node) laid on the texture coordinates of the
// primitives that use it, as glTF viewers draw them: scaled, turned
// counter-clockwise, then moved.
void apply_texture_transforms(reader *r)
{
    // This runs once, after the meshes and the materials are read. accessor_f makes a new array at
    // each call, so two primitives that name the same accessor have separate coordinates here and
    // neither is transformed twice. The transform is not kept in the material record, which is why
    // the JSON is searched again.
    const velk_gltf *g = r->g;
    const int list = root_member(r, "materials");
    for (int m = 0; m < g->mesh_count; m++)
        for (int p = 0; p < g->meshes[m].prim_count; p++) {
            velk_gltf_prim *pr = &g->meshes[m].prims[p];
            if (!pr->texcoords || pr->material < 0 || pr->material >= g->material_count)
                continue;
            const int info = member(r, member(r, element(r, list, pr->material), "pbrMetallicRoughness"),
                                    "baseColorTexture");
            const int t = member(r, member(r, info, "extensions"), "KHR_texture_transform");
            if (t < 0)
                continue;
            const int offset = member(r, t, "offset"), scale = member(r, t, "scale");
            const double ou = number_at(r, offset, 0, 0.0f), ov = number_at(r, offset, 1, 0.0f);
            const double su = number_at(r, scale, 0, 1.0f), sv = number_at(r, scale, 1, 1.0f);
            const double turn = velk_json_float_value(&r->doc, member(r, t, "rotation"), 0.0f);
            const double c = std::cos(turn), s = std::sin(turn);
            for (std::int32_t v = 0; v < pr->vertex_count; v++) {
                float *uv = pr->texcoords + 2 * v;
                // Both scaled values are taken before uv is written, since each result needs both
                // of them. With a scale of 2, no turn and an offset of 0.5, 0, the point 0.25,
                // 0.25 becomes 1.0, 0.5. The texture's v axis points down, which puts the minus
                // sign in the second line.
                const double a = su * uv[0], b = sv * uv[1];
                uv[0] = static_cast<float>(ou + c * a + s * b);
                uv[1] = static_cast<float>(ov - s * a + c * b);
            }
        }
}

int read_materials(reader *r)
{
    velk_gltf *g = r->g;
    const int list = root_member(r, "materials");
    const int n = entries(r, list);
    g->materials = zalloc<velk_gltf_material>(n);
    if (!g->materials)
        return refuse(r, "out of memory");
    g->material_count = n;
    const int textures = root_member(r, "textures");
    for (int i = 0; i < n; i++) {
        velk_gltf_material *m = &g->materials[i];
        const int e = element(r, list, i);
        if (!copy_text(r, e, "name", m->name, sizeof m->name))
            return 0;
        const int pbr = member(r, e, "pbrMetallicRoughness");
        const int factor = member(r, pbr, "baseColorFactor");
        for (int k = 0; k < 4; k++)
            m->base_colour[k] = number_at(r, factor, k, 1.0f);
        const int info = member(r, pbr, "baseColorTexture");
        // A material names a texture and the texture names its image. The record skips the middle
        // step and keeps the image's number alone.
        const int texture = element(r, textures, num(r, info, "index", -1));
        const int source = num(r, texture, "source", -1);
        // A number out of range becomes -1 here, so later code can index per-image tables after
        // testing only for 0 and up, as add_triangles does. The images have to be read before the
        // materials for this count to be right.
        m->image = source >= 0 && source < g->image_count ? source : -1;
        if (m->image >= 0)
            texture_notes(r, info, m->name, i);
        const int alpha = member(r, e, "alphaMode");
        // A missing or unknown mode is opaque, which is also glTF's default.
        m->alpha_mode = velk_json_streq(&r->doc, alpha, "MASK")    ? VELK_GLTF_MASK
                        : velk_json_streq(&r->doc, alpha, "BLEND") ? VELK_GLTF_BLEND
                                                                   : VELK_GLTF_OPAQUE;
        m->double_sided = velk_json_kind_of(&r->doc, member(r, e, "doubleSided")) == VELK_JSON_TRUE;
    }
    return 1;
}

int read_skins(reader *r)
{
    velk_gltf *g = r->g;
    const int list = root_member(r, "skins");
    const int n = entries(r, list);
    g->skins = zalloc<velk_gltf_skin>(n);
    if (!g->skins)
        return refuse(r, "out of memory");
    g->skin_count = n;
    for (int i = 0; i < n; i++) {
        velk_gltf_skin *s = &g->skins[i];
        const int e = element(r, list, i);
        if (!copy_text(r, e, "name", s->name, sizeof s->name))
            return 0;
        set_owner(r, "skin", s->name, i);
        s->skeleton = num(r, e, "skeleton", -1);
        const int joints = member(r, e, "joints");
        const int jc = entries(r, joints);
        // A joint count of 0 is turned away here, so a skin in the record has at least one joint.
        if (velk_json_kind_of(&r->doc, joints) != VELK_JSON_ARRAY || jc == 0)
            return refuse(r, "a skin without joints");
        s->joints = zalloc<std::int32_t>(jc);
        if (!s->joints)
            return refuse(r, "out of memory");
        s->joint_count = jc;
        for (int j = 0; j < jc; j++) {
            s->joints[j] = velk_json_int_value(&r->doc, element(r, joints, j), -1);
            // Joints are checked against the file's own nodes: read_all_instances adds its nodes
            // later, so none of those can pass for a joint.
            if (s->joints[j] < 0 || s->joints[j] >= g->node_count)
                return refuse(r, "a skin joint that is not a node");
        }
        if (member(r, e, "inverseBindMatrices") >= 0) {
            const std::int32_t got = accessor_f(r, num(r, e, "inverseBindMatrices", -1), 16, &s->inverse_bind, 0.0f,
                                                "inverse bind matrices");
            // The count has to match the joints exactly, as the matrices are found by joint
            // number. Having more of them is refused just like having fewer.
            if (got != jc) {
                if (r->why) // the accessor's own refusal
                    return 0;
                if (got < 0)
                    std::snprintf(r->why_text, sizeof r->why_text,
                                  "%s: inverse bind matrices of another count (unreadable, for %d joints): export "
                                  "the model again (the Khronos glTF validator names the accessor)",
                                  r->owner, jc);
                else
                    std::snprintf(r->why_text, sizeof r->why_text,
                                  "%s: inverse bind matrices of another count (%d for %d joints): export the model "
                                  "again (the Khronos glTF validator names the accessor)",
                                  r->owner, got, jc);
                return refuse(r, r->why_text);
            }
            continue;
        }
        // A skin without matrices gets an identity for each joint, so the array is there in either
        // case. The diagonal of a 4 by 4 matrix lies at entries 0, 5, 10 and 15, hence 5 * k.
        s->inverse_bind = zalloc<float>(16 * static_cast<std::int64_t>(jc));
        if (!s->inverse_bind)
            return refuse(r, "out of memory");
        for (int j = 0; j < jc; j++)
            for (int k = 0; k < 4; k++)
                s->inverse_bind[16 * j + 5 * k] = 1.0f;
    }
    return 1;
}

std::int32_t extra_value(const reader *r, int extras, const char *key)
{
    // -1 stands for "not given", which also covers a text or a list. true and 1 read alike, as do
    // false and 0, so a flag may be written either way.
    const int v = member(r, extras, key);
    switch (velk_json_kind_of(&r->doc, v)) {
    case VELK_JSON_FALSE:
        return 0;
    case VELK_JSON_TRUE:
        return 1;
    case VELK_JSON_NUMBER:
        return velk_json_clamp_int(r->doc.values[v].number);
    default:
        return -1;
    }
}

std::int16_t short_at(const reader *r, int list, int i)
{
    const int v = element(r, list, i);
    if (velk_json_kind_of(&r->doc, v) != VELK_JSON_NUMBER)
        return 0;
    return static_cast<std::int16_t>(velk_json_clamp_int(r->doc.values[v].number));
}

int read_extras(reader *r, int e, velk_gltf_anim *a)
{
    const int extras = member(r, e, "extras");
    a->frames = extra_value(r, extras, "frames");
    a->rate = extra_value(r, extras, "rate");
    a->phase = extra_value(r, extras, "phase");
    a->no_wrap = extra_value(r, extras, "no_wrap");
    a->hold = extra_value(r, extras, "hold");
    const int sync = member(r, extras, "sync");
    // Entries past the record's fixed room are dropped without a refusal.
    a->sync_count = entries(r, sync) < VELK_GLTF_SYNC ? entries(r, sync) : VELK_GLTF_SYNC;
    for (int k = 0; k < a->sync_count; k++)
        a->sync[k] = short_at(r, sync, k);
    const int events = member(r, extras, "events");
    // Events past the room are dropped unread, so a malformed one among them does not refuse the
    // file, while one within the room does.
    const int count = entries(r, events) < VELK_GLTF_EVENTS ? entries(r, events) : VELK_GLTF_EVENTS;
    for (int k = 0; k < count; k++) {
        const int ev = element(r, events, k);
        const int kind = velk_json_kind_of(&r->doc, ev);
        if ((kind != VELK_JSON_ARRAY && kind != VELK_JSON_OBJECT) || entries(r, ev) != 3)
            return refuse(r, "an animation event that is not [type, frame, arg]");
        for (int j = 0; j < 3; j++)
            a->events[k][j] = short_at(r, ev, j);
    }
    a->event_count = count;
    return 1;
}

// One channel of animation element e; 1 also when it is skipped.
int read_channel(reader *r, int e, int c, velk_gltf_anim *a)
{
    const int ce = element(r, member(r, e, "channels"), c);
    const int target = member(r, ce, "target");
    const int path = member(r, target, "path");
    // The position in this list becomes the channel's path and is compared with VELK_GLTF_ROTATION
    // and VELK_GLTF_WEIGHTS below, so the order has to match those constants.
    static const char *const PATHS[] = {"translation", "rotation", "scale", "weights"};
    int code = -1;
    for (int k = 0; k < 4; k++)
        if (velk_json_streq(&r->doc, path, PATHS[k]))
            code = k;
    const int node = num(r, target, "node", -1);
    // A channel that names no node or a path outside the four is passed over and the rest of the
    // animation still plays. One that names a node the file does not have is refused instead.
    if (target < 0 || code < 0 || node < 0)
        return 1;
    if (node >= r->g->node_count)
        return refuse(r, "an animation channel on no node");
    const int sampler = element(r, member(r, e, "samplers"), num(r, ce, "sampler", -1));
    if (sampler < 0)
        return refuse(r, "an animation channel without its sampler");
    // This takes the next free place, which counts only once channel_count goes up. A skipped
    // channel has returned before this point, so the channels in the record have no gaps.
    velk_gltf_channel *ch = &a->channels[a->channel_count];
    ch->node = node;
    ch->path = code;
    const int interp = member(r, sampler, "interpolation");
    ch->interpolation = velk_json_streq(&r->doc, interp, "STEP")          ? VELK_GLTF_STEP
                        : velk_json_streq(&r->doc, interp, "CUBICSPLINE") ? VELK_GLTF_CUBIC
                                                                          : VELK_GLTF_LINEAR;
    const std::int32_t keys = accessor_f(r, num(r, sampler, "input", -1), 1, &ch->times, 0.0f, "key times");
    if (keys < 0)
        return refuse(r, "an animation sampler without times");
    ch->key_count = keys;
    a->channel_count++; // from here on its arrays are the record's
    // A cubic key stores three values, the tangent in, the value itself and the tangent out, where
    // the other kinds store one. accessor_f gives a positive count or -1, so per is at least 1 and
    // can be divided by.
    const std::int64_t per = static_cast<std::int64_t>(keys) * (ch->interpolation == VELK_GLTF_CUBIC ? 3 : 1);
    const int output = num(r, sampler, "output", -1);
    if (code == VELK_GLTF_WEIGHTS) {
        const std::int32_t n = accessor_f(r, output, 1, &ch->values, 0.0f, "key values");
        // The number of weights a key is not written in the file but follows from the division: 10
        // linear keys with 40 values make 4 weights, and 10 cubic keys with 120 values also make
        // 4. A remainder means that the two lists do not belong together.
        if (n < 0 || n % per != 0)
            return refuse(r, "morph weights of another count");
        ch->components = static_cast<std::int32_t>(n / per);
    } else {
        ch->components = code == VELK_GLTF_ROTATION ? 4 : 3;
        if (accessor_f(r, output, ch->components, &ch->values, 0.0f, "key values") != per)
            return refuse(r, "an animation sampler's values of another count");
    }
    for (std::int32_t k = 1; k < keys; k++)
        if (!(ch->times[k] >= ch->times[k - 1]))
            return refuse(r, "an animation's times out of order");
    // The times are in order by now, so the last key is the channel's end, and the animation lasts
    // as long as its longest channel. The zero-filled record starts it at 0.
    if (ch->times[keys - 1] > a->duration)
        a->duration = ch->times[keys - 1];
    return 1;
}

int read_animations(reader *r)
{
    velk_gltf *g = r->g;
    const int list = root_member(r, "animations");
    const int n = entries(r, list);
    g->anims = zalloc<velk_gltf_anim>(n);
    if (!g->anims)
        return refuse(r, "out of memory");
    g->anim_count = n;
    for (int i = 0; i < n; i++) {
        velk_gltf_anim *a = &g->anims[i];
        const int e = element(r, list, i);
        if (!copy_text(r, e, "name", a->name, sizeof a->name) || !read_extras(r, e, a))
            return 0;
        set_owner(r, "animation", a->name, i);
        const int cc = entries(r, member(r, e, "channels"));
        a->channels = zalloc<velk_gltf_channel>(cc);
        if (!a->channels)
            return refuse(r, "out of memory");
        // The array has room for every channel listed, and channel_count tells how many were kept.
        for (int c = 0; c < cc; c++)
            if (!read_channel(r, e, c, a))
                return 0;
    }
    return 1;
}

int read_roots(reader *r)
{
    velk_gltf *g = r->g;
    // A file that does not say which scene is its main one gets the first.
    const int scene = element(r, root_member(r, "scenes"), num(r, 0, "scene", 0));
    const int list = member(r, scene, "nodes");
    if (velk_json_kind_of(&r->doc, list) == VELK_JSON_ARRAY && entries(r, list) > 0) {
        const int n = entries(r, list);
        g->roots = zalloc<std::int32_t>(n);
        if (!g->roots)
            return refuse(r, "out of memory");
        // The numbers are stored without a range test, and an entry that is not a number becomes
        // -1. list_nodes passes over roots outside the node list, and other code that walks them
        // has to do the same.
        for (int i = 0; i < n; i++)
            g->roots[i] = velk_json_int_value(&r->doc, element(r, list, i), -1);
        g->root_count = n;
        return 1;
    }
    // Without a scene, or with one that lists nothing, each node without a parent is a root. The
    // array has room for all the nodes because the number of roots is known only after the loop.
    g->roots = zalloc<std::int32_t>(g->node_count);
    if (!g->roots)
        return refuse(r, "out of memory");
    for (int i = 0; i < g->node_count; i++)
        if (g->nodes[i].parent < 0)
            g->roots[g->root_count++] = i;
    return 1;
}

// The extensions the reader reads: a file may require them.
const char *const READ_EXTENSIONS[] = {"EXT_mesh_gpu_instancing", "KHR_texture_transform", nullptr};

// What to do with a file that requires an extension the reader does not
// read, for the extensions outside tools write.
struct extension_fix {
    const char *name;
    const char *fix;
};
constexpr char UNCOMPRESS[] = "gltf-transform copy in.glb out.glb writes it uncompressed";
// The search goes by the exact name. A required extension that is in neither this table nor
// READ_EXTENSIONS is still refused by name, only without advice.
constexpr extension_fix FIXES[] = {
    {"KHR_mesh_quantization", "run gltf-transform dequantize on it"},
    {"EXT_texture_webp", "re-export its images as PNG or JPEG"},
    {"EXT_texture_avif", "re-export its images as PNG or JPEG"},
    {"KHR_texture_basisu", "re-export its images as PNG or JPEG"},
    // gltf-transform decodes compressed geometry on reading and writes it
    // plain unless asked to compress again.
    {"KHR_draco_mesh_compression", UNCOMPRESS},
    {"EXT_meshopt_compression", UNCOMPRESS},
    {"KHR_meshopt_compression", UNCOMPRESS},
};

// The first extension of a root list (extensionsRequired, extensionsUsed)
// among `names` (all of them when null) and not among `except` (when given):
// its element, or -1.
int listed_extension(reader *r, const char *list, const char *const *names, const char *const *except = nullptr)
{
    // Each set of names ends with a null pointer, and that is what stops the loop: a new name has
    // to go in before it.
    auto among = [r](int e, const char *const *set) {
        for (const char *const *n = set; *n; n++)
            if (velk_json_streq(&r->doc, e, *n))
                return true;
        return false;
    };
    const int l = root_member(r, list);
    for (int i = 0; i < entries(r, l); i++) {
        const int e = element(r, l, i);
        // An excepted name is passed over before the wanted names are looked at, so it is not
        // returned even if it is in both sets.
        if (velk_json_kind_of(&r->doc, e) != VELK_JSON_STRING || (except && among(e, except)))
            continue;
        if (!names || among(e, names))
            return e;
    }
    return -1;
}

// A refusal naming an extension: "<what> NAME, which this reader does not
// read", and what to do when there is a known way round it.
int refuse_extension(reader *r, int e, const char *what)
{
    char raw[64] = "", name[64];
    velk_json_text(&r->doc, e, raw, sizeof raw);
    shown_name(raw, name, sizeof name);
    const char *fix = nullptr;
    for (const extension_fix &f : FIXES)
        if (std::strcmp(name, f.name) == 0)
            fix = f.fix;
    std::snprintf(r->why_text, sizeof r->why_text, "%s %s, which this reader does not read%s%s", what, name,
                  fix ? ": " : "", fix ? fix : "");
    return refuse(r, r->why_text);
}

// A node that EXT_mesh_gpu_instancing draws as instances: each instance
// becomes a child node of its own with the node's mesh and skin, its local
// transform the instance's translation, rotation and scale; the node keeps
// its place, children and animation but no mesh, which the extension draws
// through the instances alone. The new nodes follow the file's.
int read_instances(reader *r, int i, int e)
{
    velk_gltf *g = r->g;
    const int attributes = member(r, member(r, member(r, e, "extensions"), "EXT_mesh_gpu_instancing"), "attributes");
    // A node without the extension, or without a mesh to repeat, is left as it is and counts as
    // done.
    if (velk_json_kind_of(&r->doc, attributes) != VELK_JSON_OBJECT || g->nodes[i].mesh < 0)
        return 1;
    set_owner(r, "node", g->nodes[i].name, i);
    static const char *const KEYS[] = {"TRANSLATION", "ROTATION", "SCALE"};
    static const char *const WHAT[] = {"instance translations", "instance rotations", "instance scales"};
    const int comps[] = {3, 4, 3};
    float *trs[3] = {};
    std::int64_t count = -1;
    int ok = 1;
    for (int k = 0; k < 3 && ok; k++) {
        if (member(r, attributes, KEYS[k]) < 0)
            continue;
        const std::int32_t n = accessor_f(r, num(r, attributes, KEYS[k], -1), comps[k], &trs[k], 0.0f, WHAT[k]);
        // The first attribute that is present sets the count and the others must agree with it,
        // since instance k takes entry k from each of them.
        if (n < 0 || (count >= 0 && n != count)) {
            std::snprintf(r->why_text, sizeof r->why_text,
                          "%s: its instances (EXT_mesh_gpu_instancing) are not read: %s of another count or unreadable",
                          r->owner, WHAT[k]);
            ok = refuse(r, r->why_text);
        }
        count = n;
    }
    // Attributes of the application's own (_ID) alone: instances with no
    // transform of their own, as many as those accessors hold.
    for (int m = r->doc.values[attributes].first; ok && count < 0 && m >= 0; m = r->doc.values[m].next)
        count = num(r, element(r, root_member(r, "accessors"), velk_json_int_value(&r->doc, m, -1)), "count", -1);
    // The limit holds for the whole model, so the instances of the nodes done before are taken off
    // first. It is tested before the node array grows.
    if (ok && count > VELK_GLTF_INSTANCES - g->instance_nodes) {
        std::snprintf(r->why_text, sizeof r->why_text,
                      "%s: its %lld instances (EXT_mesh_gpu_instancing) take the model past %d instances: make fewer "
                      "copies",
                      r->owner, static_cast<long long>(count), VELK_GLTF_INSTANCES);
        ok = refuse(r, r->why_text);
    }
    // The array may move here, so a pointer into g->nodes taken earlier is no longer good. The
    // loop below fetches its pointers after this call for that reason.
    velk_gltf_node *grown = ok && count > 0 ? static_cast<velk_gltf_node *>(velk_realloc(
                                                  g->nodes, static_cast<std::size_t>(g->node_count + count) * sizeof *grown))
                                            : nullptr;
    if (ok && count > 0 && !grown)
        ok = refuse(r, "out of memory");
    if (grown) {
        g->nodes = grown;
        // velk_realloc leaves the new part unset, while the code below fills in only some of the
        // fields and velk_gltf_free depends on null pointers in the others.
        std::memset(g->nodes + g->node_count, 0, static_cast<std::size_t>(count) * sizeof *grown);
    }
    for (std::int64_t k = 0; grown && k < count && ok; k++) {
        const velk_gltf_node *batch = &g->nodes[i];
        velk_gltf_node *node = &g->nodes[g->node_count];
        char suffix[24]; // "_" and any 64-bit count
        std::snprintf(suffix, sizeof suffix, "_%lld", static_cast<long long>(k));
        // The name is cut to leave room for the suffix. For "_12" three bytes are held back: the
        // name and its ending zero fit in the rest, and adding the suffix then fills the field
        // exactly at the longest.
        shown_name(batch->name, node->name, sizeof node->name - std::strlen(suffix));
        std::strcat(node->name, suffix);
        node->parent = i;
        node->mesh = batch->mesh;
        node->skin = batch->skin;
        // Each instance gets its own copy of the morph weights, because velk_gltf_free frees them
        // node by node.
        node->weights = zalloc<float>(batch->weight_count);
        if (!node->weights) {
            ok = refuse(r, "out of memory");
            break;
        }
        node->weight_count = batch->weight_count;
        if (batch->weight_count)
            std::memcpy(node->weights, batch->weights, sizeof(float) * static_cast<std::size_t>(batch->weight_count));
        for (int a = 0; a < 3; a++) {
            // An attribute that the extension leaves out means no shift, no turn or a scale of 1.
            node->translation[a] = trs[0] ? trs[0][3 * k + a] : 0.0f;
            node->scale[a] = trs[2] ? trs[2][3 * k + a] : 1.0f;
        }
        for (int a = 0; a < 4; a++)
            node->rotation[a] = trs[1] ? trs[1][4 * k + a] : a == 3 ? 1.0f : 0.0f;
        velk_gltf_trs_matrix(node->matrix, node->translation, node->rotation, node->scale);
        // The node counts only once it is complete. One that failed at its weights stays outside
        // the count, and velk_gltf_free does not visit it.
        g->node_count++;
        g->instance_nodes++;
    }
    // The mesh and skin are taken off last, since every instance copies them from this node.
    if (ok && count >= 0)
        g->nodes[i].mesh = g->nodes[i].skin = -1;
    for (float *a : trs)
        velk_free(a);
    return ok;
}

int read_all_instances(reader *r)
{
    const int list = root_member(r, "nodes");
    // The number is fixed before the loop because node_count grows during it. The added nodes have
    // no entry in the JSON and must not be looked up there.
    const int file_nodes = r->g->node_count;
    for (int i = 0; i < file_nodes; i++)
        if (!read_instances(r, i, element(r, list, i)))
            return 0;
    return 1;
}

// The vertices' joint influences against the skins that bind them, as the
// Khronos validator checks them: joints past the skin's (the vertex does not
// follow them) and weights that do not sum to one (they are scaled to it).
void skin_notes(reader *r)
{
    const velk_gltf *g = r->g;
    for (int m = 0; m < g->mesh_count; m++) {
        const velk_gltf_mesh *mesh = &g->meshes[m];
        int joints = -1; // the fewest joints of a skin that binds the mesh
        // A mesh may be bound by several skins, and a joint has to exist in all of them, so the
        // smallest one sets the limit. Without any skin the limit stays at -1 and the test for
        // joints past it is off.
        for (int i = 0; i < g->node_count; i++) {
            const velk_gltf_node *n = &g->nodes[i];
            if (n->mesh == m && n->skin >= 0 && n->skin < g->skin_count &&
                (joints < 0 || g->skins[n->skin].joint_count < joints))
                joints = g->skins[n->skin].joint_count;
        }
        std::int64_t past = 0, unweighed = 0;
        int highest = 0;
        float odd = 1.0f;
        for (int p = 0; p < mesh->prim_count; p++) {
            const velk_gltf_prim *pr = &mesh->prims[p];
            for (std::int32_t v = 0; pr->joints && v < pr->vertex_count; v++) {
                bool beyond = false;
                float sum = 0.0f;
                for (int k = 0; k < 4; k++) {
                    const int j = pr->joints[4 * v + k];
                    sum += pr->weights[4 * v + k];
                    // Unused places carry a weight of 0 and may hold any joint number, so they are
                    // left out. With a skin of 20 joints, numbered 0 to 19, joint 20 at a weight
                    // of 0.3 is counted.
                    if (joints >= 0 && j >= joints && pr->weights[4 * v + k] != 0.0f) {
                        beyond = true;
                        highest = j > highest ? j : highest;
                    }
                }
                // A vertex counts once, however many of its four joints are past the skin.
                past += beyond;
                // Sums from about 0.99 to 1.01 pass, which leaves room for rounding. The first sum
                // outside that range is kept as the example in the note.
                if (std::fabs(sum - 1.0f) > 0.01f) {
                    if (unweighed == 0)
                        odd = sum;
                    unweighed++;
                }
            }
        }
        char who[96];
        char shown[VELK_GLTF_NAME];
        shown_name(mesh->name, shown, sizeof shown);
        if (shown[0])
            std::snprintf(who, sizeof who, "mesh %s", shown);
        else
            std::snprintf(who, sizeof who, "mesh %d", m);
        if (past)
            note(r, 2,
                 "%s: %lld vertices are weighted to joints past its skin's %d (joint %d): they do not follow those "
                 "joints: weight them to bones of the armature (and remove vertex groups of no bone) and export "
                 "again",
                 who, static_cast<long long>(past), joints, highest);
        if (unweighed)
            note(r, 2,
                 "%s: the joint weights of %lld vertices do not sum to one (the first sums to %.3g): they are scaled "
                 "to one: in Blender, Weight Paint > Weights > Normalize All, and export again",
                 who, static_cast<long long>(unweighed), static_cast<double>(odd));
    }
    if (g->extra_joint_sets)
        note(r, 2,
             "%d primitives give a vertex more than four joints: only the first four (JOINTS_0 and WEIGHTS_0) move "
             "it: in Blender, Weight Paint > Weights > Limit Total (4), and export again",
             g->extra_joint_sets);
}

int read_document(reader *r)
{
    // A file that cannot be read without an extension this reader does not
    // read says which, and what to do.
    const int required = listed_extension(r, "extensionsRequired", nullptr, READ_EXTENSIONS);
    if (required >= 0)
        return refuse_extension(r, required, "the file requires the extension");
    const int buffers = root_member(r, "buffers");
    static const char *const COMPRESSED[] = {"EXT_meshopt_compression", "KHR_meshopt_compression",
                                             "KHR_draco_mesh_compression", nullptr};
    const int compressed = listed_extension(r, "extensionsUsed", COMPRESSED);
    // This comes before the plain count of buffers. Where both are true, the compression is the
    // more useful thing to name, since refuse_extension knows a way round it.
    if (entries(r, buffers) > 1 && compressed >= 0)
        return refuse_extension(r, compressed, "the geometry is compressed with");
    if (entries(r, buffers) > 1)
        return refuse(r, "more than one buffer");
    // The first buffer has to be the binary chunk itself, and a buffer with a uri keeps its bytes
    // somewhere else.
    if (member(r, element(r, buffers, 0), "uri") >= 0)
        return refuse(r, "an external buffer");
    if (r->head_only)
        return 1;
    // The order is needed: materials check their image against image_count and skins check their
    // joints against node_count. The chain stops at the first failure, so the later readers do not
    // run on a record that is already refused.
    if (!(read_nodes(r) && read_meshes(r) && read_images(r) && read_materials(r) && read_skins(r)))
        return 0;
    apply_texture_transforms(r);
    skin_notes(r);
    // The instances come last because they add nodes. Until then node_count is the number of nodes
    // in the file, which is what the channels are checked against, and the added ones go to the
    // end so that the numbers already stored stay right.
    return read_animations(r) && read_roots(r) && read_all_instances(r);
}

int finish(velk_gltf *out, reader *r, int ok, char *message, std::size_t message_size)
{
    // The document is freed in either case. The refusal does not depend on it: why points at a
    // literal or at the reader's own buffer.
    velk_json_free(&r->doc);
    if (ok)
        return 1;
    // A failed read leaves the record empty, so the caller has nothing to free. Notes gathered up
    // to then go with it.
    velk_gltf_free(out);
    if (message && message_size)
        std::snprintf(message, message_size, "%s", r->why ? r->why : "out of memory");
    return 0;
}

int read_glb(velk_gltf *out, const void *data, std::size_t length, char *message, std::size_t message_size,
             bool head_only)
{
    if (!out)
        return 0;
    // Whatever the record held is forgotten and not freed, so a record that is used again has to
    // go through velk_gltf_free first.
    std::memset(out, 0, sizeof *out);
    reader r{};
    r.g = out;
    r.head_only = head_only;
    // 64 MiB for any file plus 32 times its length: a file of 1 MiB may have its accessors
    // converted into 96 MiB of floats in all.
    r.budget = (std::uint64_t(64) << 20) + 32 * static_cast<std::uint64_t>(length);
    r.doc.message = message;
    r.doc.message_size = message_size;
    const auto *d = static_cast<const std::uint8_t *>(data);
    // The shortest file worth looking at has the 12-byte header and the 8-byte head of one chunk.
    // The second word is the container's version, and only 2 is read.
    if (!d || length < 20 || velk_le32(d) != MAGIC || velk_le32(d + 4) != 2) {
        // A .gltf is JSON text, its buffers and images in files beside it.
        std::size_t at = d && length >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF ? 3 : 0;
        // Leading white space is passed over, after a UTF-8 byte order mark if there is one, and a
        // "{" then tells a text glTF from a file of another kind. This only chooses the sentence;
        // the file is refused either way.
        while (d && at < length && (d[at] == ' ' || d[at] == '\t' || d[at] == '\r' || d[at] == '\n'))
            at++;
        refuse(&r, d && at < length && d[at] == '{'
                       ? "a glTF text file (.gltf): save it as a binary .glb with its buffers inside"
                       : "not a glTF 2.0 binary");
        return finish(out, &r, 0, message, message_size);
    }
    const std::uint64_t header = velk_le32(d + 8);
    // The smaller of the two lengths bounds the chunks: nothing is read past the data, and bytes
    // after the length given in the header are not taken for chunks.
    const std::uint64_t total = header < length ? header : length;
    const char *json = nullptr;
    std::uint64_t json_len = 0;
    // The padding of the last chunk can carry pos past the end. The first test has to come before
    // the subtraction, which is unsigned and would wrap round to a huge number. A rest shorter
    // than a chunk's head is ignored.
    for (std::uint64_t pos = 12; pos <= total && total - pos >= 8;) {
        const std::uint64_t len = velk_le32(d + pos);
        const std::uint32_t type = velk_le32(d + pos + 4);
        if (len > total - pos - 8) {
            const char *kind = type == CHUNK_JSON ? "JSON" : type == CHUNK_BIN ? "binary" : "other";
            // Two causes get two sentences. With a header length of 1000 in a file of 5000 bytes,
            // a chunk at 900 that needs 2000 does fit the file, so the header is wrong. Where the
            // chunk does not fit the file either, the file itself is short.
            if (header < length && len <= length - pos - 8)
                std::snprintf(r.why_text, sizeof r.why_text,
                              "a truncated chunk: the header gives the file's length as %llu bytes, which cuts its "
                              "%s chunk, and the file holds %llu: the tool that last wrote it put a wrong length: "
                              "export the model again",
                              static_cast<unsigned long long>(header), kind, static_cast<unsigned long long>(length));
            else
                std::snprintf(r.why_text, sizeof r.why_text,
                              "a truncated chunk: its %s chunk needs %llu bytes and the file ends %llu bytes into "
                              "it: the file was cut short: copy or download it again, or export the model again",
                              kind, static_cast<unsigned long long>(len),
                              static_cast<unsigned long long>(total - pos - 8));
            refuse(&r, r.why_text);
            return finish(out, &r, 0, message, message_size);
        }
        // The first chunk of each kind is used. Later ones of the same kind, and chunks of other
        // kinds, are stepped over.
        if (type == CHUNK_JSON && !json) {
            json = reinterpret_cast<const char *>(d + pos + 8);
            json_len = len;
        } else if (type == CHUNK_BIN && !r.doc.bin) {
            r.doc.bin = d + pos + 8;
            r.doc.bin_len = len;
        }
        // Chunks start at multiples of four, so the length is rounded up: a chunk of 13 bytes
        // takes 16, and with its head pos moves on by 24.
        pos += 8 + ((len + 3) & ~static_cast<std::uint64_t>(3));
    }
    if (!json) {
        refuse(&r, "no JSON chunk");
        return finish(out, &r, 0, message, message_size);
    }
    // Value 0 has to be an object because root_member looks up all the top-level lists in it.
    if (!velk_json_parse(&r.doc, json, json_len) || velk_json_kind_of(&r.doc, 0) != VELK_JSON_OBJECT) {
        refuse(&r, "malformed JSON");
        return finish(out, &r, 0, message, message_size);
    }
    // The header's length is what a reader trusts: one that is not the
    // file's own is said (the head alone is read at start-up).
    if (header != length && !head_only)
        note(&r, 2,
             "the header gives the file's length as %llu bytes, and the file holds %llu: %s: export the model again",
             static_cast<unsigned long long>(header), static_cast<unsigned long long>(length),
             header < length ? "the bytes past it are not read" : "it is read to its end");
    const int ok = read_document(&r);
    // Both conditions are needed. A refusal from an optional attribute does not stop
    // read_document, and why is the only thing left that tells of it.
    return finish(out, &r, ok && !r.why, message, message_size);
}

} // namespace

int velk_gltf_read(velk_gltf *out, const void *data, std::size_t length, char *message, std::size_t message_size)
{
    // On 1 the caller owns the filled record and ends it with velk_gltf_free. The data may be
    // released as soon as this returns.
    return read_glb(out, data, length, message, message_size, false);
}

int velk_gltf_check_head(const void *data, std::size_t length, char *message, std::size_t message_size)
{
    velk_gltf g{};
    // A chunk whose head is in the data must be there whole, or it is refused as truncated. The
    // head passed in therefore has to stop where the JSON chunk ends, give or take less than the 8
    // bytes of a next chunk's head, or else hold the following chunk as well.
    const int ok = read_glb(&g, data, length, message, message_size, true);
    velk_gltf_free(&g);
    return ok;
}

void velk_gltf_free(velk_gltf *gltf)
{
    if (!gltf)
        return;
    // Each loop tests the array before its count, here and below, because this also runs on
    // records that were refused halfway: a list that was not reached is null with a count of 0.
    // Optional arrays are handed to velk_free as they are, so it has to accept null.
    for (int i = 0; gltf->nodes && i < gltf->node_count; i++)
        velk_free(gltf->nodes[i].weights);
    for (int i = 0; gltf->meshes && i < gltf->mesh_count; i++) {
        velk_gltf_mesh *m = &gltf->meshes[i];
        for (int p = 0; m->prims && p < m->prim_count; p++) {
            velk_gltf_prim *pr = &m->prims[p];
            velk_free(pr->positions);
            velk_free(pr->texcoords);
            velk_free(pr->colours);
            velk_free(pr->normals);
            velk_free(pr->joints);
            velk_free(pr->weights);
            for (int t = 0; pr->targets && t < pr->target_count; t++)
                velk_free(pr->targets[t]);
            velk_free(pr->targets);
            velk_free(pr->indices);
        }
        velk_free(m->prims);
        velk_free(m->weights);
    }
    for (int i = 0; gltf->images && i < gltf->image_count; i++)
        velk_free(gltf->images[i].data);
    for (int i = 0; gltf->skins && i < gltf->skin_count; i++) {
        velk_free(gltf->skins[i].joints);
        velk_free(gltf->skins[i].inverse_bind);
    }
    for (int i = 0; gltf->anims && i < gltf->anim_count; i++) {
        velk_gltf_anim *a = &gltf->anims[i];
        // Only the channels that were counted own arrays, although the list may have room for
        // more.
        for (int c = 0; a->channels && c < a->channel_count; c++) {
            velk_free(a->channels[c].times);
            velk_free(a->channels[c].values);
        }
        velk_free(a->channels);
    }
    velk_free(gltf->nodes);
    velk_free(gltf->meshes);
    velk_free(gltf->materials);
    velk_free(gltf->images);
    velk_free(gltf->skins);
    velk_free(gltf->anims);
    velk_free(gltf->roots);
    velk_free(gltf->notes);
    // With all pointers null and all counts 0, freeing the record again does nothing, and it reads
    // as an empty model.
    std::memset(gltf, 0, sizeof *gltf);
}

void velk_gltf_say_notes(const velk_gltf *gltf)
{
    // The reader only gathers notes; nothing is logged until the caller asks for it here. Each
    // text is passed as an argument and not as the format, so a "%" in a name from the file is
    // printed as it stands.
    for (int i = 0; gltf && gltf->notes && i < gltf->note_count; i++)
        velk_refuse(gltf->note_level[i] >= 2 ? VELK_LOG_WARN : VELK_LOG_INFO, nullptr, nullptr, 0, "%s",
                    gltf->notes[i]);
}
