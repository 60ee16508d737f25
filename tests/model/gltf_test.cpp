// The glTF reader: its JSON parser and look-ups, the container, accessor
// conversion, every refusal on hostile files, the models glTF-Transform wrote
// and the Khronos samples of assimp-testmodels against their own JSON.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/gltf.h"
#include "model/gltf_fixture.h"
#include "model/gltf_json.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace {

// Parses in the constructor and frees in the destructor, so a test works on d while the object
// lives. The destructor body runs before the members are destroyed, which keeps text alive while
// velk_json_free runs. Keep each one as a named local: a copy would hand the same d to
// velk_json_free twice.
struct json_doc {
    velk_json_doc d{};
    std::vector<char> text; // exactly the bytes given: no terminator to lean on
    // The parser's return value, set in the constructor body. A test reads it before it touches
    // d.values.
    int ok;
    explicit json_doc(const std::string &s) : text(s.begin(), s.end())
    {
        // An empty vector may return a null data(), so the empty case passes a literal instead.
        // The parser then gets a real pointer with a length of zero.
        ok = velk_json_parse(&d, text.empty() ? "" : text.data(), text.size());
    }
    // Runs after a refused parse as well as a good one, so velk_json_free has to cope with
    // whatever a failed velk_json_parse leaves in d.
    ~json_doc() { velk_json_free(&d); }
};

// Each row gives a text and the value velk_json_parse must return for it. The rows come in near
// pairs, such as nesting just inside and just past the limit, so that a change in strictness in
// either direction fails a row.
TEST(GltfJson, SyntaxTable)
{
    // 65 brackets are the root array and 64 levels inside it, which is the deepest nesting
    // accepted. deep65 has one bracket more and must be refused, so the two rows pin the limit
    // from both sides.
    const std::string deep64 = std::string(65, '[') + std::string(65, ']');
    const std::string deep65 = std::string(66, '[') + std::string(66, ']');
    const struct {
        std::string text;
        int ok;
    } cases[] = {
        {"{}", 1},
        {"{ \t\r\n}", 1},
        {"[ \n ]", 1},
        {R"({"a":})", 0},
        {"[1,]", 0},
        {R"({"a":1,})", 0},
        {deep64, 1},
        {deep65, 0},
        {R"("open)", 0},
        {"[trueish]", 0},
        {"trueish", 1}, // text after the root is not examined
        {"", 0},
        {"   ", 0},
        {"[1 2]", 0},
        {R"({"a" 1})", 0},
        {R"({a:1})", 0},
        {"[-]", 0},
        {"[+5, 0x10, 1e3, inf, nan]", 1}, // what strtod takes
        {"\v1", 0},
    };
    // Each row gets a fresh json_doc, so nothing carries over from a refused text to the next one.
    // The square brackets in the failure message make an empty or blank text visible.
    for (const auto &c : cases) {
        json_doc j(c.text);
        EXPECT_EQ(j.ok, c.ok) << "[" << c.text << "]";
    }
}

// Values are handled by their index in d->values, with 0 for the root and -1 for none. The
// look-ups return such an index and the value readers take one, together with a fallback to return
// when the value is missing or of the wrong kind.
TEST(GltfJson, ValuesAndLookups)
{
    json_doc j(R"({"s":"a\"b","k":1,"k":2,"arr":[10,-3.75,"x",true,null,false],"obj":{"p":1,"q":2},
                   "big":3e9,"neg":-2.9,"esc":"a\u00e9b\n\t\\z","end":"q\\"})");
    // The checks below index d->values directly, so a failed parse has to end the test here.
    ASSERT_TRUE(j.ok);
    const velk_json_doc *d = &j.d;
    EXPECT_EQ(d->values[0].kind, VELK_JSON_OBJECT);
    const int s = velk_json_get(d, 0, "s");
    // A missing key gives -1, which would index before the start of values on the next line.
    ASSERT_GE(s, 0);
    EXPECT_EQ(d->values[s].str_len, 4); // a, backslash, quote, b: escapes stay raw
    EXPECT_EQ(velk_json_int(d, 0, "k", -1), 1); // the first of two equal keys
    const int arr = velk_json_get(d, 0, "arr");
    EXPECT_EQ(velk_json_len(d, arr), 6);
    EXPECT_EQ(velk_json_int_value(d, velk_json_at(d, arr, 0), -1), 10);
    EXPECT_EQ(velk_json_int_value(d, velk_json_at(d, arr, 1), -1), -3); // truncated toward zero
    // Element 2 is the string "x". A value that is not a number gives the caller's fallback, here
    // -1.
    EXPECT_EQ(velk_json_int_value(d, velk_json_at(d, arr, 2), -1), -1);
    EXPECT_EQ(velk_json_kind_of(d, velk_json_at(d, arr, 3)), VELK_JSON_TRUE);
    EXPECT_EQ(velk_json_kind_of(d, velk_json_at(d, arr, 4)), VELK_JSON_NULL);
    EXPECT_EQ(velk_json_kind_of(d, velk_json_at(d, arr, 5)), VELK_JSON_FALSE);
    EXPECT_EQ(velk_json_at(d, arr, 6), -1);
    EXPECT_EQ(velk_json_at(d, arr, -1), -1);
    const int obj = velk_json_get(d, 0, "obj");
    EXPECT_EQ(velk_json_len(d, obj), 2); // an object counts its members...
    EXPECT_EQ(velk_json_at(d, obj, 0), -1); // ...but has no elements
    EXPECT_EQ(velk_json_get(d, arr, "p"), -1); // only objects have members
    // 3e9 is above INT32_MAX, 2147483647. The look-up gives the fallback -7 for it and does not
    // clamp; clamping belongs to velk_json_clamp_int, which turns the same number into INT32_MAX
    // below.
    EXPECT_EQ(velk_json_int(d, 0, "big", -7), -7); // outside 32 bits: absent
    EXPECT_EQ(velk_json_int(d, 0, "neg", 0), -2);
    EXPECT_EQ(velk_json_clamp_int(3e9), INT32_MAX);
    // NaN compares false with both ends of the range, so a clamp made of comparisons alone would
    // let it through to the conversion. It has to come out as 0.
    EXPECT_EQ(velk_json_clamp_int(NAN), 0);
    EXPECT_FLOAT_EQ(velk_json_float_value(d, velk_json_at(d, arr, 1), 0.0f), -3.75f);
    // The failed look-up returns -1 and the value reader accepts that index and gives the
    // fallback. Callers can therefore nest the two calls without testing the index in between.
    EXPECT_EQ(velk_json_float_value(d, velk_json_get(d, 0, "nothing"), 9.0f), 9.0f);
    char text[64];
    velk_json_text(d, velk_json_get(d, 0, "esc"), text, sizeof text);
    EXPECT_STREQ(text, "a?b\n\t\\z");
    velk_json_text(d, velk_json_get(d, 0, "end"), text, sizeof text);
    // The value ends in an escaped backslash, so the quote after it closes the string. A scanner
    // that looked back just one character would take that quote for an escaped one and run on.
    EXPECT_STREQ(text, "q\\");
    velk_json_text(d, arr, text, sizeof text);
    // An array has no text. The buffer still holds the previous string at this point, so the check
    // shows that a value of the wrong kind writes an empty string and does not leave the buffer as
    // it was.
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(velk_json_streq(d, velk_json_at(d, arr, 2), "x"));
    // "x" is a prefix of "xy", so the comparison has to take both lengths into account and not
    // stop at the end of the shorter text.
    EXPECT_FALSE(velk_json_streq(d, velk_json_at(d, arr, 2), "xy"));
}

TEST(GltfJson, NumbersStayInsideTheChunk)
{
    // The chunk ends in the middle of what strtod would go on reading; the
    // vector has no terminator, so any read past it shows under ASan.
    json_doc a("12345");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.d.values[0].number, 12345.0);
    // strtod would look for exponent digits after the e and find none inside the given bytes. The
    // number is then 1, and the e left over is text after the root, which is not examined.
    json_doc b("1e");
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.d.values[0].number, 1.0);
    // Here the number is followed by more of the document, so the closing bracket ends it and not
    // the end of the bytes.
    json_doc c("[0.5]");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.d.values[velk_json_at(&c.d, 0, 0)].number, 0.5);
}

TEST(GltfJson, TextCopiesCutAtCharacters)
{
    // "é" (2 bytes) would be cut in half at a 4-byte buffer (3 bytes and the terminator).
    json_doc j("[\"ab\xc3\xa9\", \"a\xff\", \"\xe2\x82\xac\", \"\xed\xa0\x80\", \"\xc0\xaf\", \"\xf4\x90\x80\x80\"]");
    // The parse accepts all six strings, bad bytes included. Whether a string is valid UTF-8 is a
    // separate question put to velk_json_utf8, and the reader asks it for names and uris.
    ASSERT_TRUE(j.ok);
    // Room for three bytes and the terminator. "ab" and the two bytes of the next letter would
    // need five, so the copy has to drop that letter whole and leave "ab".
    char text[4];
    velk_json_text(&j.d, velk_json_at(&j.d, 0, 0), text, sizeof text);
    EXPECT_STREQ(text, "ab");
    EXPECT_TRUE(velk_json_utf8(&j.d, velk_json_at(&j.d, 0, 0)));
    // The byte 0xff cannot occur anywhere in UTF-8.
    EXPECT_FALSE(velk_json_utf8(&j.d, velk_json_at(&j.d, 0, 1)));
    // A well-formed three-byte character, which stands against the three-byte surrogate in the
    // next check: the lead byte alone does not decide.
    EXPECT_TRUE(velk_json_utf8(&j.d, velk_json_at(&j.d, 0, 2)));
    EXPECT_FALSE(velk_json_utf8(&j.d, velk_json_at(&j.d, 0, 3))); // a surrogate
    EXPECT_FALSE(velk_json_utf8(&j.d, velk_json_at(&j.d, 0, 4))); // overlong
    EXPECT_FALSE(velk_json_utf8(&j.d, velk_json_at(&j.d, 0, 5))); // past U+10FFFF
}

// The shared binary chunk of the refusal table: positions, key times in and
// out of order, nine floats, and u16 indices.
std::vector<std::uint8_t> table_bin()
{
    // The views follow each other without gaps, and table_doc repeats these offsets as numbers in
    // its JSON. A change of length here moves each later view and has to be made there too.
    std::vector<std::uint8_t> bin = gft::triangle_bin();            // view 0, 36 bytes
    gft::put_floats(bin, {0, 1});                                   // view 1 at 36
    gft::put_floats(bin, {1, 0});                                   // view 2 at 44
    // The same nine floats serve several accessors under different shapes: two or three VEC3,
    // three SCALAR, two VEC2 and two VEC4. That is how the refusal rows get attributes and outputs
    // of a wrong count without more data.
    gft::put_floats(bin, {1, 2, 3, 4, 5, 6, 7, 8, 9});              // view 3 at 52
    // Accessor 6 reads the first three indices, 0, 1 and 3, and 3 is past a mesh of three
    // vertices. Accessor 7 reads all four, which is no whole number of triangles.
    for (unsigned v : {0u, 1u, 3u, 0u})                             // view 4 at 88
        velk_test_le16(bin, v);
    // The total is 36 + 8 + 8 + 36 + 8 = 96 bytes, the byteLength that table_doc declares.
    return bin;
}

// Puts the given members after a fixed set of views and accessors; they come without outer braces
// or a leading comma. Views 5 and 6 hold numbers that change when cut to 32 bits: 4294967292 would
// become -4 as a signed int, and the stride 4294967308 would become 12, the ordinary stride of a
// float VEC3, so a narrowing reader would accept it.
std::string table_doc(const std::string &members)
{
    return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":96}],"bufferViews":[)"
           R"({"byteLength":36},{"byteOffset":36,"byteLength":8},{"byteOffset":44,"byteLength":8},)"
           R"({"byteOffset":52,"byteLength":36},{"byteOffset":88,"byteLength":8},)"
           R"({"byteOffset":4294967292,"byteLength":36},{"byteLength":36,"byteStride":4294967308}],"accessors":[)"
           R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"          // 0
           R"({"bufferView":1,"componentType":5126,"count":2,"type":"SCALAR"},)"        // 1
           R"({"bufferView":2,"componentType":5126,"count":2,"type":"SCALAR"},)"        // 2
           R"({"bufferView":3,"componentType":5126,"count":2,"type":"VEC3"},)"          // 3
           R"({"bufferView":3,"componentType":5126,"count":3,"type":"SCALAR"},)"        // 4
           R"({"bufferView":3,"componentType":5126,"count":3,"type":"VEC3"},)"          // 5
           R"({"bufferView":4,"componentType":5123,"count":3,"type":"SCALAR"},)"        // 6
           R"({"bufferView":4,"componentType":5123,"count":4,"type":"SCALAR"},)"        // 7
           R"({"bufferView":3,"componentType":5126,"count":2,"type":"VEC2"},)"          // 8
           R"({"bufferView":3,"componentType":5126,"count":2,"type":"VEC4"},)"          // 9
           R"({"bufferView":0,"componentType":5126,"count":4,"type":"VEC3"},)"          // 10
           R"({"bufferView":0,"componentType":5126,"count":2000000000,"type":"VEC3"},)" // 11
           R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","sparse":{"count":1}},)" // 12
           R"({"bufferView":50,"componentType":5126,"count":3,"type":"VEC3"},)"         // 13
           R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","byteOffset":-4},)" // 14
           R"({"bufferView":5,"componentType":5126,"count":3,"type":"VEC3"},)"          // 15
           R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","byteOffset":4294967292},)" // 16
           R"({"bufferView":6,"componentType":5126,"count":3,"type":"VEC3"},)"          // 17
           R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","byteOffset":1.5}],)" // 18
           + members + "}";
}

// Leaves the attributes object open after POSITION, so the argument has to close it. With ',
// "NORMAL":3}' it adds an attribute and then closes; with '}, "mode":1' it closes first and adds a
// member to the primitive. The brace after it closes the primitive.
std::string prim(const std::string &inside)
{
    return R"("meshes":[{"primitives":[{"attributes":{"POSITION":0)" + inside + "}]}]";
}

// One node and one animation with a single channel that uses sampler 0. The sampler is a whole
// JSON object, while the target is just the members inside its braces. By default it moves node 0,
// so a row that tests a sampler need not spell out a target.
std::string anim(const std::string &sampler, const std::string &target = R"("node":0,"path":"translation")")
{
    return R"("nodes":[{}],"animations":[{"channels":[{"sampler":0,"target":{)" + target +
           R"(}}],"samplers":[)" + sampler + "]}]";
}

// Each row in the first table is well-formed JSON that breaks one rule, and the complete message
// is compared, since the sentence is what a user is told. The second table holds texts the parser
// itself refuses, and the last checks cover the buffer list.
TEST(GltfRead, HostileDocumentsAreRefusedWithTheirSentence)
{
    // 70 levels are past the parser's limit of 64 whatever is wrapped round them. The row below
    // puts them inside an object member to show that the limit also holds away from the root.
    const std::string deep = std::string(70, '[') + std::string(70, ']');
    const struct {
        const char *what;
        std::string members;
        const char *message;
    } cases[] = {
        {"a two-node cycle", R"("nodes":[{"children":[1]},{"children":[0]}])", "a bad node hierarchy"},
        {"a longer cycle", R"("nodes":[{"children":[1]},{"children":[2]},{"children":[0]}])", "a bad node hierarchy"},
        {"its own child", R"("nodes":[{"children":[0]}])", "a bad node hierarchy"},
        {"two parents", R"("nodes":[{"children":[2]},{"children":[2]},{}])", "a bad node hierarchy"},
        {"a child past the nodes", R"("nodes":[{"children":[5]}])", "a bad node hierarchy"},
        {"a child that is a string", R"("nodes":[{"children":["1"]},{}])", "a bad node hierarchy"},
        {"lines", prim(R"(}, "mode":1)"),
         "mesh 0: a primitive of lines (mode 1): only triangle (and point) primitives are read: give those edges "
         "faces, or delete them, and export again"},
        {"a triangle strip", prim(R"(}, "mode":5)"),
         "mesh 0: a primitive of a triangle strip (mode 5): only triangle (and point) primitives are read: import the "
         "model into Blender and export it again (its glTF export writes triangle lists), or run assimp export in.glb "
         "out.glb -tri"},
        {"no positions", R"("meshes":[{"primitives":[{"attributes":{}}]}])", "a primitive without readable positions"},
        {"an accessor past its view", R"("meshes":[{"primitives":[{"attributes":{"POSITION":10}}]}])",
         "a primitive without readable positions"},
        {"a huge count", R"("meshes":[{"primitives":[{"attributes":{"POSITION":11}}]}])",
         "a primitive without readable positions"},
        // A sparse accessor whose substitutions the file does not hold is
        // named, whichever caller asked for it.
        {"sparse positions", R"("meshes":[{"primitives":[{"attributes":{"POSITION":12}}]}])",
         "mesh 0: the sparse positions name elements or bytes the file does not hold: export the model again"},
        {"a sparse morph target", prim(R"(}, "targets":[{"POSITION":12}])"),
         "mesh 0: the sparse morph target positions name elements or bytes the file does not hold: export the model "
         "again"},
        {"sparse inverse bind matrices", R"("nodes":[{}],"skins":[{"joints":[0],"inverseBindMatrices":12}])",
         "skin 0: the sparse inverse bind matrices name elements or bytes the file does not hold: export the model "
         "again"},
        {"a required extension", R"("extensionsRequired":["KHR_draco_mesh_compression"])",
         "the file requires the extension KHR_draco_mesh_compression, which this reader does not read: gltf-transform "
         "copy in.glb out.glb writes it uncompressed"},
        {"a missing view", R"("meshes":[{"primitives":[{"attributes":{"POSITION":13}}]}])",
         "a primitive without readable positions"},
        {"a negative offset", R"("meshes":[{"primitives":[{"attributes":{"POSITION":14}}]}])",
         "a primitive without readable positions"},
        // Offsets, lengths and strides past 32 bits are read whole, never as another number.
        {"a view offset past 2^32", R"("meshes":[{"primitives":[{"attributes":{"POSITION":15}}]}])",
         "a primitive without readable positions"},
        {"an accessor offset past 2^32", R"("meshes":[{"primitives":[{"attributes":{"POSITION":16}}]}])",
         "a primitive without readable positions"},
        {"a stride past 2^32", R"("meshes":[{"primitives":[{"attributes":{"POSITION":17}}]}])",
         "a primitive without readable positions"},
        {"a fractional offset", R"("meshes":[{"primitives":[{"attributes":{"POSITION":18}}]}])",
         "a primitive without readable positions"},
        {"an index out of range", prim(R"(}, "indices":6)"),
         "mesh 0: an index past the vertices (index 3 of 3 vertices): the file is damaged: export the model again "
         "(the Khronos glTF validator names the accessor)"},
        {"four indices", prim(R"(}, "indices":7)"), "bad indices"},
        {"unreadable indices", prim(R"(}, "indices":99)"), "bad indices"},
        {"texcoords", prim(R"(, "TEXCOORD_0":8})"), "texture coordinates of another count"},
        {"colours", prim(R"(, "COLOR_0":9})"), "vertex colours of another count"},
        {"normals", prim(R"(, "NORMAL":3})"), "normals of another count"},
        {"joints without weights", prim(R"(, "JOINTS_0":9})"), "joints or weights of another count"},
        {"a morph target", prim(R"(}, "targets":[{"POSITION":3}])"), "a morph target of another count"},
        {"an image's view", R"("images":[{"bufferView":9}])", "an image's bufferView"},
        {"a data uri without comma", R"("images":[{"uri":"data:abc"}])", "a bad data uri"},
        {"an image of nothing", R"("images":[{}])", "an image without data"},
        {"an image that is a number", R"("images":[5])", "an image without data"},
        {"an image uri going up", R"("images":[{"uri":"../../secret.png"}])", "an image uri outside the model's folder"},
        {"an absolute image uri", R"("images":[{"uri":"/etc/passwd"}])", "an image uri outside the model's folder"},
        {"a skin of no joints", R"("nodes":[{}],"skins":[{"joints":[]}])", "a skin without joints"},
        {"a skin of an object", R"("nodes":[{}],"skins":[{"joints":{"a":0}}])", "a skin without joints"},
        {"a skin joint past the nodes", R"("nodes":[{}],"skins":[{"joints":[3]}])", "a skin joint that is not a node"},
        {"inverse bind matrices", R"("nodes":[{}],"skins":[{"joints":[0],"inverseBindMatrices":5}])",
         "skin 0: inverse bind matrices of another count (3 for 1 joints): export the model again (the Khronos glTF "
         "validator names the accessor)"},
        {"an event of two", R"("animations":[{"extras":{"events":[[1,2]]}}])",
         "an animation event that is not [type, frame, arg]"},
        {"a channel on no node", anim(R"({"input":1,"output":3})", R"("node":7,"path":"translation")"),
         "an animation channel on no node"},
        {"a missing sampler", R"("nodes":[{}],"animations":[{"channels":[{"sampler":2,"target":{"node":0,"path":"scale"}}]}])",
         "an animation channel without its sampler"},
        {"no times", anim(R"({"input":42,"output":3})"), "an animation sampler without times"},
        {"weights of another count", anim(R"({"input":1,"output":4})", R"("node":0,"path":"weights")"),
         "morph weights of another count"},
        {"values of another count", anim(R"({"input":1,"output":5})"), "an animation sampler's values of another count"},
        {"cubic values of another count", anim(R"({"input":1,"output":3,"interpolation":"CUBICSPLINE"})"),
         "an animation sampler's values of another count"},
        {"times out of order", anim(R"({"input":2,"output":3})"), "an animation's times out of order"},
        {"a node name that is not UTF-8", "\"nodes\":[{\"name\":\"bad\xff\"}]", "a name that is not UTF-8"},
        {"a Latin-1 animation name", "\"animations\":[{\"name\":\"Pirou\xe9tte\"}]", "a name that is not UTF-8"},
        {"a surrogate in a material", "\"materials\":[{\"name\":\"\xed\xa0\x80\"}]", "a name that is not UTF-8"},
        {"a bad byte in an image uri", "\"images\":[{\"uri\":\"t\xc0\xaf.png\"}]", "a name that is not UTF-8"},
    };
    // Built once, as the rows differ in their JSON alone. Each row still packs its own container
    // round these bytes.
    const std::vector<std::uint8_t> bin = table_bin();
    for (const auto &c : cases) {
        // A new model for each row, so the checks for a zero node count and a null node array see
        // what this read left behind and nothing from the row before.
        gft::model m(gft::glb(table_doc(c.members), bin));
        EXPECT_FALSE(m.ok) << c.what;
        EXPECT_EQ(m.error, c.message) << c.what;
        EXPECT_EQ(m.g.node_count, 0) << c.what; // freed again
        EXPECT_EQ(m.g.nodes, nullptr) << c.what;
    }
    // No binary chunk is given here: the JSON is parsed before a buffer is needed, so these texts
    // give "malformed JSON" and no message about data. The array document parses as JSON, but a
    // glTF root has to be an object, and it is refused with the same words.
    const struct {
        const char *what;
        std::string json;
    } malformed[] = {
        {"an array document", "[]"},
        {"a trailing comma", R"({"nodes":[{},],"asset":{}})"},
        {"nesting past 64", R"({"a":)" + deep + "}"},
        {"nothing", ""},
        {"a cut-off object", R"({"nodes":[{)"},
    };
    for (const auto &c : malformed) {
        gft::model m(gft::glb(c.json));
        EXPECT_FALSE(m.ok) << c.what;
        EXPECT_EQ(m.error, "malformed JSON") << c.what;
    }
    // The temporary model lives to the end of the full expression, so its error can be compared
    // directly.
    EXPECT_EQ(gft::model(gft::glb(R"({"buffers":[{},{}]})")).error, "more than one buffer");
    // An object where the array belongs is counted by its members, as velk_json_len does, so two
    // members are refused just like two buffers.
    EXPECT_EQ(gft::model(gft::glb(R"({"buffers":{"a":{},"b":{}}})")).error, "more than one buffer");
    // One buffer is allowed, but its bytes have to be in the container, so a uri on it is refused.
    EXPECT_EQ(gft::model(gft::glb(R"({"buffers":[{"uri":"x.bin"}]})")).error, "an external buffer");
    // This file has two buffers as well, the second being the extension's fallback. The
    // compression has to be reported ahead of the buffer count, because "more than one buffer"
    // would not tell the user what to do about it.
    EXPECT_EQ(gft::model(gft::glb(R"({"extensionsUsed":["EXT_meshopt_compression"],"buffers":[{},)"
                                  R"({"extensions":{"EXT_meshopt_compression":{"fallback":true}}}]})"))
                  .error,
              "the geometry is compressed with EXT_meshopt_compression, which this reader does not read: gltf-transform copy "
              "in.glb out.glb writes it uncompressed");
}

// Numbers that are infinite or NaN (assimp's BoxWithInfinites has them in
// every position) refuse the file wherever a mesh, skin, animation or node
// holds them, in a sentence that names the place, how many and the fix:
// they were once read, and such a dancer stood invisible in a battle with
// nothing said.
TEST(GltfRead, NumbersNotFiniteAreRefusedNamingTheirPlace)
{
    const float inf = INFINITY, nan = NAN;
    // The views are laid end to end at 0, 36, 72, 108 and 116, and the last one ends at 180. The
    // offsets in the lambda below repeat these numbers.
    std::vector<std::uint8_t> bin = gft::triangle_bin();   // view 0: three good positions
    gft::put_floats(bin, {0, 0, 0, 1, nan, 0, 0, 1, 0});   // view 1: the second vertex NaN
    // Each vertex has one infinite component out of three. The message has to say 3 of 3, since it
    // counts whole elements and not single numbers.
    gft::put_floats(bin, {inf, 0, 0, -inf, 1, 0, inf, 0, 1}); // view 2: every vertex infinite
    gft::put_floats(bin, {0, 1});                          // view 3: two key times
    // The identity with NaN at element 7, which lies off the diagonal. One bad number among
    // sixteen makes the matrix count as 1 of 1.
    for (int i = 0; i < 16; i++)                           // view 4: a matrix holding one NaN
        gft::put_floats(bin, {i == 7 ? nan : static_cast<float>(i == 0 || i == 5 || i == 10 || i == 15)});
    // Accessors 1, 4 and 6 share the view with the NaN. As three VEC3 the second is bad. Accessor
    // 4 takes just the first two, so the key values give 1 of 2. As VEC2 the pairs are (0,0),
    // (0,1) and (NaN,0), so the texture coordinates give 1 of 3.
    auto doc = [](const std::string &members) {
        return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":180}],"bufferViews":[)"
               R"({"byteLength":36},{"byteOffset":36,"byteLength":36},{"byteOffset":72,"byteLength":36},)"
               R"({"byteOffset":108,"byteLength":8},{"byteOffset":116,"byteLength":64}],"accessors":[)"
               R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)" // 0
               R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"},)" // 1
               R"({"bufferView":2,"componentType":5126,"count":3,"type":"VEC3"},)" // 2
               R"({"bufferView":3,"componentType":5126,"count":2,"type":"SCALAR"},)" // 3
               R"({"bufferView":1,"componentType":5126,"count":2,"type":"VEC3"},)" // 4
               R"({"bufferView":4,"componentType":5126,"count":1,"type":"MAT4"},)" // 5
               R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"}],)" // 6
               + members + "}";
    };
    // The common end of the messages about accessor data. The two transform rows use another
    // sentence, because there the number was finite in the JSON and became too large as a float.
    const std::string fix = " are infinite or not a number: mend the model and export it again";
    // The rows also cover how a place is named: by its name when it has one, as in "mesh Box", and
    // by its index when it has none, as in "mesh 0" and "node 0".
    const struct {
        const char *what;
        std::string members;
        std::string message;
    } cases[] = {
        {"every position infinite", R"("meshes":[{"name":"Box","primitives":[{"attributes":{"POSITION":2}}]}])",
         "mesh Box: 3 of 3 positions" + fix},
        {"one NaN position of a mesh without a name", R"("meshes":[{"primitives":[{"attributes":{"POSITION":1}}]}])",
         "mesh 0: 1 of 3 positions" + fix},
        {"normals", R"("meshes":[{"name":"Box","primitives":[{"attributes":{"POSITION":0,"NORMAL":1}}]}])",
         "mesh Box: 1 of 3 normals" + fix},
        {"texture coordinates",
         R"("meshes":[{"name":"Box","primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":6}}]}])",
         "mesh Box: 1 of 3 texture coordinates" + fix},
        {"a morph target", R"("meshes":[{"name":"Face","primitives":[{"attributes":{"POSITION":0},"targets":[{"POSITION":2}]}]}])",
         "mesh Face: 3 of 3 morph target positions" + fix},
        {"inverse bind matrices", R"("nodes":[{}],"skins":[{"name":"Rig","joints":[0],"inverseBindMatrices":5}])",
         "skin Rig: 1 of 1 inverse bind matrices" + fix},
        {"key values", R"("nodes":[{}],"animations":[{"name":"WAIT","channels":[{"sampler":0,"target":{"node":0,"path":"translation"}}],"samplers":[{"input":3,"output":4}]}])",
         "animation WAIT: 1 of 2 key values" + fix},
        {"a node's translation past a float", R"("nodes":[{"name":"Hips","translation":[1e39,0,0]}])",
         "node Hips: its transform holds a number past a float's range: mend the model and export it again"},
        {"a node's matrix past a float", R"("nodes":[{"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,-1e300,0,1]}])",
         "node 0: its transform holds a number past a float's range: mend the model and export it again"},
    };
    for (const auto &c : cases) {
        gft::model m(gft::glb(doc(c.members), bin));
        EXPECT_FALSE(m.ok) << c.what;
        EXPECT_EQ(m.error, c.message) << c.what;
    }
    // The same places with finite numbers read.
    gft::model good(gft::glb(doc(R"("meshes":[{"name":"Box","primitives":[{"attributes":{"POSITION":0}}]}],)"
                                 R"("nodes":[{"name":"Hips","translation":[3e38,0,0],"mesh":0}])"),
                             bin));
    // The translation 3e38 is below the largest float, about 3.4e38, so it reads, while the 1e39
    // in the table above is past it. The two sit on either side of the limit.
    EXPECT_TRUE(good.ok) << good.error;
}

// Extensions: a file that requires one the reader does not read is refused
// naming it, and for those outside tools write, with what to do instead
// (quantized geometry, WebP, AVIF and KTX2 pictures were once refused with
// no way out given); the GPU instancing it reads may be required.
TEST(GltfRead, RequiredExtensionsSayWhatToDo)
{
    const std::string unread = ", which this reader does not read";
    // An empty message doubles as the expected outcome: the loop compares m.ok with
    // message.empty(), so a row cannot ask for success and a message at once.
    const struct {
        const char *extension;
        std::string message; // "" when the file reads
    } cases[] = {
        {"KHR_mesh_quantization", "the file requires the extension KHR_mesh_quantization" + unread +
                                      ": run gltf-transform dequantize on it"},
        {"EXT_texture_webp",
         "the file requires the extension EXT_texture_webp" + unread + ": re-export its images as PNG or JPEG"},
        {"EXT_texture_avif",
         "the file requires the extension EXT_texture_avif" + unread + ": re-export its images as PNG or JPEG"},
        {"KHR_texture_basisu",
         "the file requires the extension KHR_texture_basisu" + unread + ": re-export its images as PNG or JPEG"},
        {"KHR_draco_mesh_compression", "the file requires the extension KHR_draco_mesh_compression" + unread +
                                           ": gltf-transform copy in.glb out.glb writes it uncompressed"},
        {"EXT_mesh_gpu_instancing", ""},
    };
    // In the last row the same extension is listed twice, and that has to read too.
    for (const auto &c : cases) {
        // The extension after one the reader reads is still found.
        gft::model m(gft::glb(gft::one_triangle(std::string(R"(,"extensionsRequired":["EXT_mesh_gpu_instancing",")") +
                                                c.extension + "\"]"),
                              gft::triangle_bin()));
        // The geometry is the plain triangle in each row and does not use the extension. The
        // refusal comes from the extensionsRequired list alone.
        EXPECT_EQ(m.ok, c.message.empty()) << c.extension;
        EXPECT_EQ(m.error, c.message) << c.extension;
    }
}

// EXT_mesh_gpu_instancing (gltf-transform's `instance` and its default
// `optimize` write it): every instance becomes a child node of the node
// that lists it, with its mesh and the instance's transform, and that node
// keeps its transform and children but no mesh; they were once ignored, so
// a stage showed one pillar of six. Rotations may be normalised shorts; a
// missing attribute is the identity's part.
TEST(GltfRead, GpuInstancesAreReadAsNodes)
{
    // The views start at 0, 36, 72 and 96 and end at 120. The rotations take 24 bytes, three
    // quaternions of four shorts, which keeps the floats after them aligned to four bytes.
    std::vector<std::uint8_t> bin = gft::triangle_bin();           // view 0
    gft::put_floats(bin, {1, 0, 0, 2, 0, 0, 3, 0, 0});             // view 1 at 36: translations
    // Read four at a time as x, y, z, w. 32767 normalises to 1, so the first and third are the
    // identity (0,0,0,1), and the second is (0,0,1,0), a half turn about z.
    for (int v : {0, 0, 0, 32767, 0, 0, 32767, 0, 0, 0, 0, 32767}) // view 2 at 72: rotations, normalised shorts
        velk_test_le16(bin, static_cast<unsigned>(v));
    // Two scales against three translations: used alone they make two instances, used together the
    // counts disagree and the file is refused.
    gft::put_floats(bin, {2, 2, 2, 1, 1, 1});                       // view 3 at 96: two scales
    // Node 0 lists the instances with the given attributes and has node 1, the lamp, as its
    // ordinary child. The second argument adds nodes after these two. Accessor 4 claims 2000
    // elements on a view of 36 bytes, so its count is useful and its data is not there.
    auto doc = [](const std::string &attributes, const std::string &more = "") {
        return R"({"asset":{"version":"2.0"},"extensionsUsed":["EXT_mesh_gpu_instancing"],"buffers":[{"byteLength":120}],)"
               R"("bufferViews":[{"byteLength":36},{"byteOffset":36,"byteLength":36},{"byteOffset":72,"byteLength":24},)"
               R"({"byteOffset":96,"byteLength":24}],"accessors":[)"
               R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
               R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"},)"
               R"({"bufferView":2,"componentType":5122,"normalized":true,"count":3,"type":"VEC4"},)"
               R"({"bufferView":3,"componentType":5126,"count":2,"type":"VEC3"},)"
               R"({"bufferView":1,"componentType":5126,"count":2000,"type":"SCALAR"}],)"
               R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
               R"("nodes":[{"name":"pillars","mesh":0,"translation":[0,0,5],"children":[1],)"
               R"("extensions":{"EXT_mesh_gpu_instancing":{"attributes":{)" +
               attributes + R"(}}}},{"name":"lamp"})" + more + "]}";
    };
    {
        // _ID points to an accessor of two elements beside three translations and three rotations.
        // It is an attribute of the file's own and takes no part in the transform, so its count is
        // not held against the others.
        gft::model m(gft::glb(doc(R"("TRANSLATION":1,"ROTATION":2,"_ID":3)"), bin));
        ASSERT_TRUE(m.ok) << m.error;
        const velk_gltf &g = m.g;
        // The two nodes of the file keep their indices and the three instances are added after
        // them as 2, 3 and 4. Indices used elsewhere in the file, such as children, therefore stay
        // valid.
        ASSERT_EQ(g.node_count, 5);
        EXPECT_EQ(g.instance_nodes, 3);
        EXPECT_EQ(g.nodes[0].mesh, -1); // drawn through its instances alone
        EXPECT_EQ(g.nodes[0].translation[2], 5.0f);
        EXPECT_EQ(g.nodes[1].parent, 0);
        // The instances have node 0 as their parent, so they do not show up as further roots.
        ASSERT_EQ(g.root_count, 1);
        EXPECT_EQ(g.roots[0], 0);
        // k is the instance and 2 + k its node. The translations were written as x = 1, 2 and 3,
        // hence 1 + k, and the missing SCALE gives 1.
        for (int k = 0; k < 3; k++) {
            const velk_gltf_node &n = g.nodes[2 + k];
            EXPECT_EQ(std::string(n.name), "pillars_" + std::to_string(k));
            EXPECT_EQ(n.parent, 0);
            EXPECT_EQ(n.mesh, 0);
            EXPECT_EQ(n.translation[0], 1.0f + static_cast<float>(k));
            EXPECT_EQ(n.scale[1], 1.0f);
            float want[16];
            // The expected matrix comes from the same function and the same parts, so the elements
            // are compared exactly. It also shows that the matrix is local: the 5 on z of the
            // parent is not in it.
            velk_gltf_trs_matrix(want, n.translation, n.rotation, n.scale);
            for (int i = 0; i < 16; i++)
                EXPECT_EQ(n.matrix[i], want[i]) << k << " " << i;
        }
        // The second instance turns a half turn about z: x goes to -x.
        EXPECT_NEAR(g.nodes[3].matrix[0], -1.0f, 1e-4f);
        // Element 12 is the x translation, 2 for this instance. The half turn does not flip it,
        // because the translation is applied after the rotation.
        EXPECT_FLOAT_EQ(g.nodes[3].matrix[12], 2.0f);
    }
    {
        // Only scales: two instances in place, each its own size.
        gft::model m(gft::glb(doc(R"("SCALE":3)"), bin));
        ASSERT_TRUE(m.ok) << m.error;
        ASSERT_EQ(m.g.node_count, 4);
        // The first scale is 2 and the second 1. Element 12 of the second matrix is 0, the
        // identity's part for a missing TRANSLATION.
        EXPECT_EQ(m.g.nodes[2].matrix[0], 2.0f);
        EXPECT_EQ(m.g.nodes[3].matrix[0], 1.0f);
        EXPECT_EQ(m.g.nodes[3].matrix[12], 0.0f);
    }
    // In the second row _ID is the one attribute, and its count still gives the number of
    // instances. 2000 is over the limit of 1024, and the message is about that limit and not about
    // the bytes that accessor 4 lacks.
    const struct {
        const char *what;
        std::string json;
        std::string message;
    } refused[] = {
        {"attributes of two counts", doc(R"("TRANSLATION":1,"SCALE":3)"),
         "node pillars: its instances (EXT_mesh_gpu_instancing) are not read: instance scales of another count or "
         "unreadable"},
        {"more instances than a model may have", doc(R"("_ID":4)"),
         "node pillars: its 2000 instances (EXT_mesh_gpu_instancing) take the model past 1024 instances: make fewer "
         "copies"},
    };
    for (const auto &r : refused) {
        gft::model m(gft::glb(r.json, bin));
        EXPECT_FALSE(m.ok) << r.what;
        EXPECT_EQ(m.error, r.message) << r.what;
    }
    // A node without a mesh draws nothing to instance; a long name keeps its
    // number and stays whole characters.
    const std::string long_name = std::string(60, 'n') + "\xC3\xA9\xC3\xA9";
    // The added node lists the same three translations but has no mesh, so it must not gain
    // instances.
    std::string json = doc(R"("TRANSLATION":1)", R"(,{"name":"empty","extensions":{"EXT_mesh_gpu_instancing":)"
                                                   R"({"attributes":{"TRANSLATION":1}}}})");
    // Replaces the first match, the name of node 0. Seven is the length of "pillars".
    json.replace(json.find("pillars"), 7, long_name);
    gft::model m(gft::glb(json, bin));
    ASSERT_TRUE(m.ok) << m.error;
    // Three nodes in the file and three instances of node 0. "empty" is node 2, so the instances
    // are 3, 4 and 5.
    ASSERT_EQ(m.g.node_count, 6);
    EXPECT_EQ(m.g.nodes[2].mesh, -1);
    // A name holds 63 bytes, and "_2" takes two of them, which leaves 61: sixty n and the first
    // byte of a two-byte letter. Half a letter may not stay, so the name is cut to the sixty n
    // before the number is added.
    EXPECT_EQ(std::string(m.g.nodes[5].name), std::string(60, 'n') + "_2");
}

// Starts from one good container and spoils a single field in most rows. A container is a 12-byte
// header with the file length at offset 8, then chunks, each with a length and a type of four
// bytes before its data.
TEST(GltfRead, ContainerRulesAndLyingChunks)
{
    const std::vector<std::uint8_t> good = gft::glb(gft::one_triangle(""), gft::triangle_bin());
    EXPECT_TRUE(gft::model(good).ok) << gft::model(good).error;
    // Returns a copy of the good file with one 32-bit field overwritten, low byte first. The good
    // file stays as it was for the next row.
    auto with = [&](std::size_t at, std::uint32_t v) {
        std::vector<std::uint8_t> b = good;
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
        b[at + 2] = static_cast<std::uint8_t>(v >> 16);
        b[at + 3] = static_cast<std::uint8_t>(v >> 24);
        return b;
    };
    // The JSON chunk's length is at offset 12 and its data starts at 20. Two bytes are enough for
    // a document this small. The binary chunk's header then starts at 20 + json_len.
    const std::size_t json_len = good[12] | good[13] << 8;
    auto text = [](const std::string &t) { return std::vector<std::uint8_t>(t.begin(), t.end()); };
    // The good file holds 324 bytes, so 304 follow the first 20. The short buffer has 19 bytes,
    // one less than a header and a chunk header. A file length of 40 ends inside the JSON, and the
    // last row changes the first chunk's type to that of a binary chunk, so no JSON is left to
    // find.
    const struct {
        const char *what;
        std::vector<std::uint8_t> bytes;
        const char *message;
    } cases[] = {
        {"a short buffer", std::vector<std::uint8_t>(good.begin(), good.begin() + 19), "not a glTF 2.0 binary"},
        {"another magic", with(0, 0x46546C68), "not a glTF 2.0 binary"},
        {"version 1", with(4, 1), "not a glTF 2.0 binary"},
        {"a .gltf text file",
         text("\xEF\xBB\xBF\n  {\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"uri\":\"a.bin\"}]}"),
         "a glTF text file (.gltf): save it as a binary .glb with its buffers inside"},
        {"a JSON chunk longer than the file", with(12, 0x7FFFFFF0),
         "a truncated chunk: its JSON chunk needs 2147483632 bytes and the file ends 304 bytes into it: the file was "
         "cut short: copy or download it again, or export the model again"},
        {"a JSON chunk of 4 GiB", with(12, 0xFFFFFFFF),
         "a truncated chunk: its JSON chunk needs 4294967295 bytes and the file ends 304 bytes into it: the file was "
         "cut short: copy or download it again, or export the model again"},
        {"a binary chunk past the end", with(20 + json_len, 4000),
         "a truncated chunk: its binary chunk needs 4000 bytes and the file ends 36 bytes into it: the file was cut "
         "short: copy or download it again, or export the model again"},
        {"a header length that cuts the JSON", with(8, 40),
         "a truncated chunk: the header gives the file's length as 40 bytes, which cuts its JSON chunk, and the file "
         "holds 324: the tool that last wrote it put a wrong length: export the model again"},
        {"only a binary chunk", with(16, 0x004E4942), "no JSON chunk"},
    };
    for (const auto &c : cases) {
        gft::model m(c.bytes);
        EXPECT_FALSE(m.ok) << c.what;
        EXPECT_EQ(m.error, c.message) << c.what;
    }
    // Bytes past the header's length are ignored: here a chunk header that lies.
    std::vector<std::uint8_t> tail = good;
    // Adds a chunk header with a huge length and the type of a JSON chunk. The file length at
    // offset 8 is left alone, so these eight bytes lie behind the end that the header gives.
    for (std::uint32_t v : {0xFFFFFF00u, 0x4E4F534Au})
        velk_test_le32(tail, v);
    EXPECT_TRUE(gft::model(tail).ok);
    // A JSON chunk after the binary chunk is still found; a second JSON chunk is skipped.
    std::vector<std::uint8_t> swapped(good.begin(), good.begin() + 12);
    // Rebuilds the file as header, binary chunk, JSON chunk. The binary chunk starts right behind
    // the JSON data and is copied with its own chunk header.
    swapped.insert(swapped.end(), good.begin() + 20 + static_cast<std::ptrdiff_t>(json_len), good.end());
    swapped.insert(swapped.end(), good.begin() + 12, good.begin() + 20 + static_cast<std::ptrdiff_t>(json_len));
    // Its document is an array, which the reader refuses as malformed. If the second JSON chunk
    // were used in place of the first, the read would fail.
    const std::vector<std::uint8_t> junk = gft::glb("[]");
    swapped.insert(swapped.end(), junk.begin() + 12, junk.end());
    // Four bytes at the end are too few for another chunk header, so the walk over the chunks has
    // to stop before them.
    velk_test_le32(swapped, 0);
    // The file has grown, so its length has to be written again or the added chunks would lie past
    // the end. Two bytes will do: the upper two are zero in the good file, and this one is still
    // far below 64 KiB.
    swapped[8] = static_cast<std::uint8_t>(swapped.size());
    swapped[9] = static_cast<std::uint8_t>(swapped.size() >> 8);
    gft::model m(swapped);
    EXPECT_TRUE(m.ok) << m.error;
    // The one mesh belongs to the good document, so the right JSON chunk was used.
    EXPECT_EQ(m.g.mesh_count, 1);
    // No message buffer at all is fine.
    velk_gltf g{};
    // Ten bytes are less than the header, so the read fails and has a message to give. With a null
    // buffer of size zero it has to skip the writing.
    EXPECT_FALSE(velk_gltf_read(&g, good.data(), 10, nullptr, 0));
}

// An empty document first, then a crowded one where good values stand beside missing, misspelt and
// out-of-range ones. It shows which of them get a default, which are kept as given and which are
// left out while the file still reads.
TEST(GltfRead, DocumentRulesAndDefaults)
{
    {
        gft::model m(gft::glb("{}"));
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(m.g.node_count, 0);
        EXPECT_EQ(m.g.root_count, 0);
        EXPECT_NE(m.g.roots, nullptr); // at least one slot
    }
    const std::string long_name(100, 'n');
    // Uses the accessors of table_doc by number. Several that refuse a file elsewhere are harmless
    // here because of where they stand: the four indices of accessor 7 belong to a primitive of
    // points, and accessor 9 with its two elements is a second set of joints.
    const std::string json = table_doc(
        R"("nodes":[{"name":")" + long_name + R"(","children":[2],"weights":[0.5,"x"]},)"
        R"({"matrix":[1,0,0,0,0,2,0,0,0,0,3,0,4,5,6,1],"mesh":7,"skin":-3},)"
        R"({"translation":[1,2,3],"rotation":[0,0,1,0],"scale":[2,2,2],"matrix":[1,2]}],)"
        R"("meshes":[{"weights":[0.25],"primitives":[{"attributes":{"POSITION":0,"COLOR_0":5,"TEXCOORD_0":99},"material":4},)"
        R"({"attributes":{"POSITION":0},"mode":0,"indices":7},{"attributes":{"POSITION":5,"JOINTS_1":9}}]}],)"
        R"("extensionsUsed":["KHR_texture_transform"],)"
        R"("images":[{"uri":"data:application/octet-stream;base64,A A E=C","mimeType":"image/png"},{"uri":"tex/skin.png"}],)"
        R"("textures":[{"source":1},{"source":9}],)"
        R"("materials":[{"pbrMetallicRoughness":{"baseColorFactor":[0.5,"x"],"baseColorTexture":{"index":0}},"alphaMode":"MASK","doubleSided":1},)"
        R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":1}},"alphaMode":"BLEND","doubleSided":true}],)"
        R"("skins":[{"joints":[0,2]}],)"
        R"("animations":[{"name":"two","channels":[{"sampler":0,"target":{"node":0,"path":"translation"}},)"
        R"({"sampler":1,"target":{"node":2,"path":"scale"}},{"sampler":0,"target":{"node":0,"path":"colour"}},)"
        R"({"sampler":0,"target":{"path":"translation"}},{"sampler":0}],)"
        R"("samplers":[{"input":1,"output":3,"interpolation":"STEP"},{"input":4,"output":5,"interpolation":"other"}]}])");
    gft::model m(gft::glb(json, table_bin()));
    ASSERT_TRUE(m.ok) << m.error;
    const velk_gltf &g = m.g;
    ASSERT_EQ(g.node_count, 3);
    // The name buffer holds 63 bytes and a terminator, so a name of 100 letters is cut and not
    // refused.
    EXPECT_EQ(std::string(g.nodes[0].name), long_name.substr(0, 63));
    EXPECT_EQ(g.nodes[2].parent, 0);
    EXPECT_EQ(g.nodes[0].parent, -1);
    ASSERT_EQ(g.nodes[0].weight_count, 2);
    EXPECT_EQ(g.nodes[0].weights[0], 0.5f);
    // The "x" in the weights is no number. It keeps its place as 0, so the weights after it would
    // not move up.
    EXPECT_EQ(g.nodes[0].weights[1], 0.0f);
    EXPECT_EQ(g.nodes[1].mesh, 7); // kept as given: users check it
    EXPECT_EQ(g.nodes[1].skin, -3);
    EXPECT_EQ(g.nodes[1].matrix[5], 2.0f);
    // The node gives a matrix, and its elements 12 to 14, here 4, 5 and 6, are also stored as the
    // translation. The stored rotation is the identity.
    EXPECT_EQ(g.nodes[1].translation[2], 6.0f);
    EXPECT_EQ(g.nodes[1].rotation[3], 1.0f);
    EXPECT_EQ(g.nodes[1].scale[0], 1.0f);
    // A matrix of two members: the parts build it (a half turn about z, scale 2).
    EXPECT_FLOAT_EQ(g.nodes[2].matrix[0], -2.0f);
    EXPECT_FLOAT_EQ(g.nodes[2].matrix[5], -2.0f);
    EXPECT_FLOAT_EQ(g.nodes[2].matrix[10], 2.0f);
    // The translation (1, 2, 3) sits in elements 12 to 14 as it is: the scale of 2 does not reach
    // it.
    EXPECT_FLOAT_EQ(g.nodes[2].matrix[13], 2.0f);
    // Roots without scenes: the parentless nodes in order.
    ASSERT_EQ(g.root_count, 2);
    // Node 2 is a child of node 0 and drops out, which leaves nodes 0 and 1.
    EXPECT_EQ(g.roots[0], 0);
    EXPECT_EQ(g.roots[1], 1);
    ASSERT_EQ(g.mesh_count, 1);
    ASSERT_EQ(g.meshes[0].prim_count, 3);
    const velk_gltf_prim &p0 = g.meshes[0].prims[0];
    EXPECT_EQ(p0.vertex_count, 3);
    // The document has two materials. Like a node's mesh and skin, the index is stored without a
    // check against the list, so whoever uses it has to test the range.
    EXPECT_EQ(p0.material, 4);
    EXPECT_EQ(p0.texcoords, nullptr); // unreadable: left out
    ASSERT_NE(p0.colours, nullptr);
    EXPECT_EQ(p0.colours[3], 1.0f); // VEC3 colours: alpha 1
    // Colours are stored four floats a vertex even when the file has three. Index 4 is therefore
    // the red of the second vertex, the fourth float of view 3.
    EXPECT_EQ(p0.colours[4], 4.0f);
    ASSERT_EQ(p0.index_count, 3);
    // The primitive has no indices, so the reader fills in 0, 1, 2. Code that draws triangles can
    // then rely on an index list.
    EXPECT_EQ(p0.indices[2], 2);
    const velk_gltf_prim &p1 = g.meshes[0].prims[1];
    EXPECT_EQ(p1.index_count, 0); // points read no indices
    EXPECT_EQ(p1.indices, nullptr);
    EXPECT_EQ(g.meshes[0].prims[2].vertex_count, 3);
    EXPECT_EQ(g.extra_joint_sets, 1); // a second set of joints is counted, not read
    ASSERT_EQ(g.image_count, 2);
    // The base64 text is "A A E=C". With the spaces and the equals sign passed over, AAEC is left,
    // which decodes to the bytes 0, 1 and 2.
    ASSERT_EQ(g.images[0].size, 3u);
    EXPECT_EQ(g.images[0].data[0], 0);
    EXPECT_EQ(g.images[0].data[1], 1);
    EXPECT_EQ(g.images[0].data[2], 2);
    // The uri itself says application/octet-stream, and the image's mimeType member wins over it.
    EXPECT_STREQ(g.images[0].mime, "image/png");
    EXPECT_STREQ(g.images[0].uri, "");
    EXPECT_STREQ(g.images[1].uri, "tex/skin.png");
    // An image named by a path has its uri here and no bytes. The picture file does not have to
    // exist for the model to read.
    EXPECT_EQ(g.images[1].data, nullptr);
    ASSERT_EQ(g.material_count, 2);
    EXPECT_EQ(g.materials[0].base_colour[0], 0.5f);
    // The factor is [0.5,"x"]. The "x" and the two missing members leave their components at 1.
    EXPECT_EQ(g.materials[0].base_colour[1], 1.0f);
    // The material names texture 0, and that texture's source is image 1. What is stored is the
    // image, so the user of a material does not need the texture list.
    EXPECT_EQ(g.materials[0].image, 1);
    EXPECT_EQ(g.materials[0].alpha_mode, VELK_GLTF_MASK);
    EXPECT_EQ(g.materials[0].double_sided, 0); // only the literal true
    EXPECT_EQ(g.materials[1].image, -1);       // a source past the images
    EXPECT_EQ(g.materials[1].alpha_mode, VELK_GLTF_BLEND);
    EXPECT_EQ(g.materials[1].double_sided, 1);
    ASSERT_EQ(g.skin_count, 1);
    EXPECT_EQ(g.skins[0].inverse_bind[0], 1.0f); // identity without matrices
    // Sixteen floats a joint, so this is the last diagonal element of the second joint's matrix.
    EXPECT_EQ(g.skins[0].inverse_bind[16 + 15], 1.0f);
    EXPECT_EQ(g.skins[0].inverse_bind[1], 0.0f);
    ASSERT_EQ(g.anim_count, 1);
    const velk_gltf_anim &a = g.anims[0];
    // The skipped ones are an unknown path, a target without a node and a channel without a
    // target. A target that does name a node, but one past the list, refuses the file, as the
    // table of refusals shows.
    ASSERT_EQ(a.channel_count, 2); // the other three are skipped
    EXPECT_EQ(a.channels[0].interpolation, VELK_GLTF_STEP);
    // An interpolation the reader does not know is read as linear.
    EXPECT_EQ(a.channels[1].interpolation, VELK_GLTF_LINEAR);
    EXPECT_EQ(a.channels[1].key_count, 3);
    // The first channel ends at 1 s and the second at 3 s, so the duration is the latest key time
    // over the channels.
    EXPECT_EQ(a.duration, 3.0f); // the times 1, 2, 3 of accessor 4
    // The animation has no extras, and -1 marks a number that was not given.
    EXPECT_EQ(a.frames, -1);
    EXPECT_EQ(a.hold, -1);
    EXPECT_EQ(a.sync_count, 0);
}

// Five primitives of one vertex each, so that the conversion of a component type can be read
// straight from the positions. They are points, because a single vertex cannot make a triangle.
TEST(GltfRead, NormalisedAndWideComponents)
{
    std::vector<std::uint8_t> bin;
    // As normalised bytes -128 / 127 would be a little under -1, so it is clamped, and -128 and
    // -127 both give -1. The shorts below do the same at -32768. The fourth value in each of these
    // two views just fills it to a multiple of four.
    for (int v : {-128, -127, 127, 0})
        bin.push_back(static_cast<std::uint8_t>(v));
    for (int v : {-32768, 32767, 0, 0})
        velk_test_le16(bin, static_cast<unsigned>(v));
    velk_test_le32(bin, 4000000000u);
    velk_test_le32(bin, 7);
    velk_test_le32(bin, 0);
    const std::string json =
        R"({"bufferViews":[{"byteLength":4},{"byteOffset":4,"byteLength":8},{"byteOffset":12,"byteLength":12}],)"
        R"("accessors":[{"bufferView":0,"componentType":5120,"count":1,"type":"VEC3","normalized":true},)"
        R"({"bufferView":1,"componentType":5122,"count":1,"type":"VEC3","normalized":true},)"
        R"({"bufferView":2,"componentType":5125,"count":1,"type":"VEC3","normalized":true},)"
        R"({"bufferView":0,"componentType":5120,"count":1,"type":"VEC3"},)"
        R"({"bufferView":2,"componentType":5127,"count":1,"type":"VEC3"}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"mode":0},{"attributes":{"POSITION":1},"mode":0},)"
        R"({"attributes":{"POSITION":2},"mode":0},{"attributes":{"POSITION":3},"mode":0},{"attributes":{"POSITION":4},"mode":0}]}]})";
    gft::model m(gft::glb(json, bin));
    ASSERT_TRUE(m.ok) << m.error;
    const velk_gltf_prim *p = m.g.meshes[0].prims;
    // One row a primitive. The third shows that 32-bit integers are taken as plain numbers
    // although the accessor says normalised. The fourth reads the bytes of the first again without
    // the flag. The last has a component type that is not in the format and comes out as zeros.
    const float want[5][3] = {{-1.0f, -1.0f, 1.0f}, {-1.0f, 1.0f, 0.0f}, {4e9f, 7.0f, 0.0f}, {-128, -127, 127}, {0, 0, 0}};
    for (int i = 0; i < 5; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(p[i].positions[k], want[i][k]) << i << "," << k;
}

TEST(GltfRead, AttributesWrittenByGltfTransform)
{
    gft::model m(gft::fixture("attributes.glb"));
    ASSERT_TRUE(m.ok) << m.error;
    ASSERT_EQ(m.g.mesh_count, 1);
    ASSERT_EQ(m.g.meshes[0].prim_count, 3);
    const velk_gltf_prim &tri = m.g.meshes[0].prims[0];
    ASSERT_NE(tri.colours, nullptr);
    // The third channel is 0.2, the byte 51 divided by 255.
    const float colour0[4] = {1.0f, 0.0f, 0.2f, 1.0f}; // u8 VEC3 normalised, alpha filled
    for (int k = 0; k < 4; k++)
        EXPECT_FLOAT_EQ(tri.colours[k], colour0[k]);
    ASSERT_NE(tri.texcoords, nullptr);
    EXPECT_FLOAT_EQ(tri.texcoords[0], 1.0f);
    // Texture coordinates are two floats a vertex, so index 2 is the u of the second vertex. It is
    // stored as an unsigned short, which is divided by 65535.
    EXPECT_FLOAT_EQ(tri.texcoords[2], 32768.0f / 65535.0f);
    ASSERT_EQ(tri.index_count, 3);
    EXPECT_EQ(tri.indices[1], 1);
    const velk_gltf_prim &list = m.g.meshes[0].prims[1];
    ASSERT_EQ(list.index_count, 6);
    // The indices count up from zero through six vertices, so each three in a row make one
    // triangle.
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(list.indices[i], i);
    EXPECT_EQ(m.g.meshes[0].prims[2].index_count, 0);
    EXPECT_EQ(m.g.meshes[0].prims[2].positions[3], -5.0f);
}

// Sparse accessors (core glTF 2.0; `gltf-transform optimize` writes them):
// the model gltf-transform wrote with every vertex and key accessor sparse
// reads as the same model written plainly.
TEST(GltfRead, SparseAccessorsReadAsTheirPlainForm)
{
    // The plain fixture is the reference: the checks compare the two reads, so the values need not
    // be written out here.
    gft::model sparse(gft::fixture("sparse.glb")), plain(gft::fixture("morph.glb"));
    ASSERT_TRUE(sparse.ok) << sparse.error;
    ASSERT_TRUE(plain.ok) << plain.error;
    const velk_gltf_prim &s = sparse.g.meshes[0].prims[0], &p = plain.g.meshes[0].prims[0];
    ASSERT_EQ(s.vertex_count, 4);
    ASSERT_EQ(s.target_count, 2);
    // Four vertices of three floats. Both morph targets have the same layout as the positions and
    // can share the index.
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(s.positions[i], p.positions[i]) << i;
        EXPECT_EQ(s.targets[0][i], p.targets[0][i]) << i;
        EXPECT_EQ(s.targets[1][i], p.targets[1][i]) << i;
    }
    ASSERT_NE(s.normals, nullptr);
    for (int v = 0; v < 4; v++)
        EXPECT_EQ(s.normals[3 * v + 2], 1.0f) << v;
    ASSERT_EQ(sparse.g.anim_count, plain.g.anim_count);
    for (int a = 0; a < plain.g.anim_count; a++) {
        const velk_gltf_channel &cs = sparse.g.anims[a].channels[0], &cp = plain.g.anims[a].channels[0];
        ASSERT_EQ(cs.key_count, cp.key_count);
        ASSERT_EQ(cs.components, cp.components);
        // A cubic key holds an in-tangent, a value and an out-tangent, three groups of components.
        // Other channels hold one. The loop has to cover the tangents too, since they come from
        // the same sparse accessor.
        const int n = cp.key_count * cp.components * (cp.interpolation == 2 ? 3 : 1);
        for (int k = 0; k < n; k++)
            EXPECT_EQ(cs.values[k], cp.values[k]) << a << " " << k;
    }
}

// Vertex attributes share one interleaved view in this fixture, so the reader has to step by the
// stride. The checks pick later vertices, because a wrong stride can still get the first one
// right.
TEST(GltfRead, SkinnedModelWithInterleavedVertices)
{
    gft::model m(gft::fixture("skinned_cm.glb"));
    ASSERT_TRUE(m.ok) << m.error;
    const velk_gltf &g = m.g;
    ASSERT_EQ(g.node_count, 6);
    EXPECT_STREQ(g.nodes[1].name, "hips");
    EXPECT_EQ(g.nodes[1].parent, 0);
    EXPECT_EQ(g.nodes[5].parent, 1);
    EXPECT_FLOAT_EQ(g.nodes[0].matrix[0], 0.01f);
    ASSERT_EQ(g.root_count, 1);
    EXPECT_EQ(g.roots[0], 0);
    const velk_gltf_prim &p = g.meshes[0].prims[0];
    ASSERT_EQ(p.vertex_count, 6);
    EXPECT_FLOAT_EQ(p.positions[3 * 5 + 1], 1.25f);
    ASSERT_NE(p.joints, nullptr);
    // Four joints and four weights a vertex, so 4 * 4 is the start of vertex 4. Its first weight,
    // 0.75, belongs to joint 2 of the skin's list, which is not a node index.
    EXPECT_EQ(p.joints[4 * 4 + 0], 2);
    EXPECT_EQ(p.joints[4 * 4 + 1], 1);
    EXPECT_FLOAT_EQ(p.weights[4 * 4 + 0], 0.75f);
    ASSERT_NE(p.normals, nullptr);
    EXPECT_FLOAT_EQ(p.normals[3 * 2 + 2], 1.0f);
    ASSERT_EQ(g.skin_count, 1);
    ASSERT_EQ(g.skins[0].joint_count, 3);
    EXPECT_EQ(g.skins[0].joints[2], 3);
    EXPECT_EQ(g.skins[0].skeleton, 1);
    // The third joint's matrix. The root node scales by 0.01, and its inverse brings a factor of
    // 100. The -50 in element 12 is an offset of -0.5 times that same 100.
    EXPECT_FLOAT_EQ(g.skins[0].inverse_bind[16 * 2 + 0], 100.0f);
    EXPECT_FLOAT_EQ(g.skins[0].inverse_bind[16 * 2 + 12], -50.0f);
    ASSERT_EQ(g.anim_count, 3);
    const velk_gltf_anim &walk = g.anims[1];
    EXPECT_STREQ(walk.name, "walk");
    EXPECT_EQ(walk.rate, 2);
    EXPECT_EQ(walk.hold, 1);
    EXPECT_EQ(walk.phase, 5);
    EXPECT_EQ(walk.no_wrap, -1);
    ASSERT_EQ(walk.sync_count, 2);
    EXPECT_EQ(walk.sync[1], 20);
    ASSERT_EQ(walk.event_count, 1);
    // An event is type, frame and argument, so index 2 is the argument.
    EXPECT_EQ(walk.events[0][2], 7);
    EXPECT_EQ(g.anims[2].channels[0].interpolation, VELK_GLTF_STEP);
    EXPECT_FLOAT_EQ(g.anims[2].duration, 0.5f);
}

TEST(GltfRead, StageMaterialsAndEmbeddedImage)
{
    gft::model m(gft::fixture("stage.glb"));
    ASSERT_TRUE(m.ok) << m.error;
    ASSERT_EQ(m.g.image_count, 1);
    const velk_gltf_image &img = m.g.images[0];
    EXPECT_STREQ(img.mime, "image/png");
    // A PNG file starts with a signature of eight bytes, in which P, N and G are bytes 1 to 3. The
    // assert also covers the reads that follow.
    ASSERT_GT(img.size, 8u);
    EXPECT_EQ(img.data[1], 'P');
    EXPECT_EQ(img.data[3], 'G');
    ASSERT_EQ(m.g.material_count, 2);
    EXPECT_EQ(m.g.materials[0].image, 0);
    EXPECT_EQ(m.g.materials[1].alpha_mode, VELK_GLTF_BLEND);
    EXPECT_EQ(m.g.materials[1].double_sided, 1);
    EXPECT_FLOAT_EQ(m.g.materials[1].base_colour[1], 0.5f);
    ASSERT_EQ(m.g.root_count, 2);
}

TEST(GltfRead, AnimationExtrasAndPackedRotations)
{
    gft::model m(gft::fixture("channels.glb"));
    ASSERT_TRUE(m.ok) << m.error;
    ASSERT_EQ(m.g.anim_count, 5);
    const velk_gltf_anim &a = m.g.anims[4];
    EXPECT_EQ(a.frames, 12);
    EXPECT_EQ(a.rate, 3);
    EXPECT_EQ(a.phase, -4);
    EXPECT_EQ(a.no_wrap, 0);
    EXPECT_EQ(a.hold, 2); // truncated toward zero
    ASSERT_EQ(a.sync_count, 3);
    EXPECT_EQ(a.sync[0], 1);
    // 70000 does not fit in 16 bits. Its low 16 bits are 70000 - 65536 = 4464. In the event below,
    // 40000 becomes -25536 in the same way, since its top bit is the sign.
    EXPECT_EQ(a.sync[1], static_cast<std::int16_t>(70000 - 65536)); // 16 bits kept
    EXPECT_EQ(a.sync[2], 0);                                        // not a number
    ASSERT_EQ(a.event_count, 2);
    EXPECT_EQ(a.events[1][0], 16);
    EXPECT_EQ(a.events[1][2], static_cast<std::int16_t>(40000 - 65536));
    const velk_gltf_channel &c = a.channels[0];
    ASSERT_EQ(c.components, 4);
    EXPECT_FLOAT_EQ(c.values[3], 1.0f);
    // Four components a key, so index 4 is the x of the second key. 23170 / 32767 is about 0.7071,
    // the sine of 45 degrees, which makes a quarter turn about x.
    EXPECT_NEAR(c.values[4], 23170.0f / 32767.0f, 1e-6);
    // The weights channel: two components a key, three groups a cubic key.
    const velk_gltf_channel &w = m.g.anims[3].channels[0];
    EXPECT_EQ(w.path, VELK_GLTF_WEIGHTS);
    EXPECT_EQ(w.components, 2);
    EXPECT_EQ(w.key_count, 2);
}

// The Khronos binary samples Debian ships: every one reads, and its vertices
// match the counts, bounds and index ranges its own JSON declares (read by
// Python, not by our parser); the one whose positions are infinite is
// refused.
TEST(GltfRead, AssimpSamplesAgreeWithTheirJson)
{
    const char *dir = "/usr/share/assimp/models/glTF2";
    const char *files[] = {"2CylinderEngine-glTF-Binary/2CylinderEngine.glb", "BoxBadNormals-glTF-Binary/BoxBadNormals.glb",
                           "BoxTextured-glTF-Binary/BoxTextured.glb", "BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb"};
    // Prints one line for each primitive: vertex count, index count or 0, whether bounds are
    // declared, then the three lows and three highs. It walks files, meshes and primitives in the
    // same order as the loops below, and those take the lines one after another, so the two orders
    // have to stay alike.
    const std::string script = R"(import json,struct,sys
for f in sys.argv[1:]:
  d=open(f,'rb').read()
  j=json.loads(d[20:20+struct.unpack('<I',d[12:16])[0]])
  a=j['accessors']
  for m in j['meshes']:
    for p in m['primitives']:
      q=a[p['attributes']['POSITION']]
      i=a[p['indices']]['count'] if 'indices' in p else 0
      lo=q.get('min',[0,0,0]); hi=q.get('max',[0,0,0])
      print(q['count'],i,int('min' in q),*lo,*hi)
)";
    // Removed when the test ends, so it has to be declared before the script runs and stay in
    // scope while it does.
    velk_temp_dir tmp;
    // If the script cannot be written, Python has nothing to run and returns an error, which the
    // check of status below catches.
    if (FILE *py = std::fopen(tmp.file("bounds.py").c_str(), "w")) {
        std::fputs(script.c_str(), py);
        std::fclose(py);
    }
    std::string args;
    for (const char *f : files)
        args += std::string(" ") + dir + "/" + f;
    // Starts as a failure, so a run that does not set it is not mistaken for success.
    int status = -1;
    const std::string out = velk_test_run("python3 " + tmp.file("bounds.py") + args, &status);
    std::istringstream lines(out);
    for (const char *f : files) {
        const std::string path = std::string(dir) + "/" + f;
        const std::vector<std::uint8_t> bytes = gft::read_file(path);
        // Tested before status, because the script stops at a missing file and would return an
        // error too. In this order the failure names the sample and how to install it.
        if (bytes.empty()) {
            ADD_FAILURE() << path << " is missing: tools/deps.sh installs assimp-testmodels";
            continue;
        }
        ASSERT_EQ(status, 0);
        gft::model m(bytes);
        if (std::string(f).find("Infinites") != std::string::npos) {
            // Every one of its positions is infinite: refused, naming how many.
            int count = 0;
            std::string rest;
            // Takes the line of this file's one primitive from the stream, the count as a number
            // and the remainder as text. This keeps the stream in step with the file list.
            ASSERT_TRUE(lines >> count && std::getline(lines, rest)) << f;
            EXPECT_FALSE(m.ok) << f;
            EXPECT_EQ(m.error, "mesh Mesh: " + std::to_string(count) + " of " + std::to_string(count) +
                                   " positions are infinite or not a number: mend the model and export it again");
            continue;
        }
        ASSERT_TRUE(m.ok) << f << ": " << m.error;
        // Counts the primitives compared. Without it a file that read as no meshes would pass, as
        // the loops would do nothing.
        int checked = 0;
        for (int i = 0; i < m.g.mesh_count; i++)
            for (int k = 0; k < m.g.meshes[i].prim_count; k++) {
                const velk_gltf_prim &p = m.g.meshes[i].prims[k];
                int count = 0, indices = 0, bounded = 0;
                float lo[3], hi[3];
                // Ten fields, the same ones in the same order as the script's print. If they run
                // out, the reader found more primitives than the JSON declares.
                ASSERT_TRUE(lines >> count >> indices >> bounded >> lo[0] >> lo[1] >> lo[2] >> hi[0] >> hi[1] >> hi[2]) << f;
                EXPECT_EQ(p.vertex_count, count) << f;
                // The script prints 0 for a primitive without indices. The reader numbers such
                // vertices itself, so the expected index count is then the vertex count.
                EXPECT_EQ(p.index_count, indices ? indices : count) << f;
                for (int n = 0; n < p.index_count; n++)
                    ASSERT_TRUE(p.indices[n] >= 0 && p.indices[n] < p.vertex_count);
                // c is the axis. When the JSON gives no bounds the script prints zeros in their
                // place, and bounded skips the comparison with them.
                for (int c = 0; bounded && c < 3; c++) {
                    // The ends start the wrong way round, so the first vertex replaces both.
                    float mn = INFINITY, mx = -INFINITY;
                    for (int v = 0; v < p.vertex_count; v++) {
                        mn = std::fmin(mn, p.positions[3 * v + c]);
                        mx = std::fmax(mx, p.positions[3 * v + c]);
                    }
                    EXPECT_FLOAT_EQ(mn, lo[c]) << f;
                    EXPECT_FLOAT_EQ(mx, hi[c]) << f;
                }
                checked++;
            }
        EXPECT_GT(checked, 0) << f;
        if (std::string(f).find("BoxTextured") != std::string::npos) {
            ASSERT_EQ(m.g.image_count, 1);
            EXPECT_EQ(m.g.images[0].data[1], 'P');
            EXPECT_EQ(m.g.materials[0].image, 0);
            EXPECT_NE(m.g.meshes[0].prims[0].texcoords, nullptr);
        }
    }
}

} // namespace

namespace {

// Channels may share one sampler, and each keeps its own copy: 200 copies
// of a 1 MiB sampler are refused rather than allowed to take 200 MiB.
TEST(GltfRead, SharedAccessorsCannotMultiplyWithoutLimit)
{
    // 65536 times of 4 bytes and as many VEC3 values of 12 bytes make 262144 + 786432 bytes,
    // exactly 1 MiB. These numbers are written out again in the JSON below.
    const int keys = 65536;
    std::vector<std::uint8_t> bin;
    // The times have to rise or the file would be refused for their order instead. Floats hold
    // whole numbers of this size exactly, so no two keys become equal.
    for (int k = 0; k < keys; k++)
        gft::put_floats(bin, {static_cast<float>(k)});
    // The key values are zeros; just their size matters here.
    bin.resize(bin.size() + 12 * static_cast<std::size_t>(keys), 0);
    auto doc = [&](int channels) {
        std::string list;
        // The channels are identical and name the same sampler. The comma goes before each one but
        // the first, since JSON allows none at the end.
        for (int c = 0; c < channels; c++)
            list += std::string(c ? "," : "") + R"({"sampler":0,"target":{"node":0,"path":"translation"}})";
        return R"({"nodes":[{}],"bufferViews":[{"byteLength":262144},{"byteOffset":262144,"byteLength":786432}],)"
               R"("accessors":[{"bufferView":0,"componentType":5126,"count":65536,"type":"SCALAR"},)"
               R"({"bufferView":1,"componentType":5126,"count":65536,"type":"VEC3"}],)"
               R"("animations":[{"channels":[)" + list + R"(],"samplers":[{"input":0,"output":1}]}]})";
    };
    // Four copies need 4 MiB from a chunk of 1 MiB, and that is still allowed. Ordinary sharing
    // must go on working, so the limit cannot be the size of the file itself.
    gft::model few(gft::glb(doc(4), bin));
    EXPECT_TRUE(few.ok) << few.error;
    gft::model many(gft::glb(doc(200), bin));
    EXPECT_FALSE(many.ok);
    EXPECT_EQ(many.error, "accessors that need more memory than the file can explain");
}

} // namespace

// What outside tools write that the reader does not read, or reads its own
// way, is noted on the record once, naming the place, the count and the fix
// (the game's loaders and the model check say the same notes): Blender's
// export through a second UV map, assimp's Windows image path, and the Khronos validator's errors that change the picture (joints
// past the skin, weights that do not sum to one, a header length that lies).
// They were once read without a word, and the Windows path refused the model.
TEST(GltfRead, WhatIsNotReadIsNotedWithItsFix)
{
    // Gives the notes as pairs of level and text in the order they were recorded. Comparing the
    // whole list checks the number of notes and their order along with the words.
    auto notes_of = [](const gft::model &m) {
        std::vector<std::pair<int, std::string>> out;
        for (int i = 0; i < m.g.note_count; i++)
            out.emplace_back(m.g.note_level[i], m.g.notes[i]);
        return out;
    };
    using notes = std::vector<std::pair<int, std::string>>;
    const gft::model uv2(gft::fixture("blender/uv2.glb"));
    ASSERT_TRUE(uv2.ok) << uv2.error;
    EXPECT_EQ(notes_of(uv2),
              (notes{{2, "material picture: its base colour texture reads UV map 2 (texCoord 1), and only the first "
                         "(TEXCOORD_0) is read: it is drawn with the first UV map, or untextured without one: in "
                         "Blender, make that UV map the only one, or the first, in Object Data Properties > UV Maps, "
                         "and export again"}}));
    // A Mapping node's transform (which Blender's export requires) is laid on
    // the coordinates: the board's corners take the whole picture, as in
    // own_stage.glb. It was once refused, or drawn a quarter of the picture.
    const gft::model mapping(gft::fixture("blender/mapping.glb"));
    ASSERT_TRUE(mapping.ok) << mapping.error;
    EXPECT_EQ(mapping.g.note_count, 0);
    // Rounded to thousandths and sorted, so neither small float errors nor the order of the
    // vertices in the export matter. Just the set of four corners is compared.
    std::vector<std::pair<long, long>> corners;
    const velk_gltf_prim &board = mapping.g.meshes[0].prims[0];
    ASSERT_NE(board.texcoords, nullptr);
    for (int v = 0; v < board.vertex_count; v++)
        corners.emplace_back(std::lround(board.texcoords[2 * v] * 1000), std::lround(board.texcoords[2 * v + 1] * 1000));
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(corners, (std::vector<std::pair<long, long>>{{0, 0}, {0, 1000}, {1000, 0}, {1000, 1000}}));
    // Read as the Windows path it is, inside the model's folder.
    const gft::model windows(gft::fixture("assimp/backslash.glb"));
    ASSERT_TRUE(windows.ok) << windows.error;
    ASSERT_EQ(windows.g.image_count, 1);
    EXPECT_STREQ(windows.g.images[0].uri, "./tex.jpg");
    // This note has level 1, while the others in this test have level 2: the path was understood
    // and the picture is not changed by it.
    EXPECT_EQ(notes_of(windows), (notes{{1, "image 0: its uri .\\tex.jpg is a Windows path: read as ./tex.jpg"}}));
    // A backslash that climbs out is still refused.
    EXPECT_EQ(gft::model(gft::glb(gft::one_triangle(R"(,"images":[{"uri":"..\\..\\x.png"}])"), gft::triangle_bin())).error,
              "an image uri outside the model's folder");

    // One skinned triangle: joints (u8) and weights (float) per vertex.
    auto skinned = [](std::initializer_list<std::uint8_t> joints, std::initializer_list<float> weights) {
        // Positions take 36 bytes, the twelve joint bytes go to 36 and the twelve weights to 48,
        // which makes 96. A caller has to pass exactly twelve of each, or the views in the JSON no
        // longer match.
        std::vector<std::uint8_t> bin = gft::triangle_bin();
        bin.insert(bin.end(), joints);
        gft::put_floats(bin, weights);
        return gft::glb(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":96}],)"
                        R"("bufferViews":[{"byteLength":36},{"byteOffset":36,"byteLength":12},)"
                        R"({"byteOffset":48,"byteLength":48}],"accessors":[)"
                        R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
                        R"({"bufferView":1,"componentType":5121,"count":3,"type":"VEC4"},)"
                        R"({"bufferView":2,"componentType":5126,"count":3,"type":"VEC4"}],)"
                        R"("meshes":[{"name":"Body","primitives":[{"attributes":{"POSITION":0,"JOINTS_0":1,)"
                        R"("WEIGHTS_0":2}}]}],"nodes":[{"mesh":0,"skin":0},{"name":"Hips"},{"name":"Spine"}],)"
                        R"("skins":[{"joints":[1,2]}]})",
                        bin);
    };
    // The skin has two joints, so 0 and 1 are its valid numbers, and each vertex's weights sum to
    // one: 0.5 + 0.5, 1, and 0.25 + 0.75. This is the control case without a note.
    const gft::model fine(skinned({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
                                  {0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 0.25f, 0.75f, 0, 0}));
    ASSERT_TRUE(fine.ok) << fine.error;
    EXPECT_EQ(fine.g.note_count, 0);
    // The third vertex gives a weight of 0.25 to joint 5, past the skin's two. The second vertex's
    // weights sum to 0.3 and the third's to 0.5, so two vertices do not sum to one and the first
    // of them is the one with 0.3.
    const gft::model odd(skinned({0, 1, 0, 0, 1, 0, 0, 0, 0, 5, 0, 0},
                                 {0.5f, 0.5f, 0, 0, 0.3f, 0, 0, 0, 0.25f, 0.25f, 0, 0}));
    ASSERT_TRUE(odd.ok) << odd.error;
    EXPECT_EQ(notes_of(odd),
              (notes{{2, "mesh Body: 1 vertices are weighted to joints past its skin's 2 (joint 5): they do not follow "
                         "those joints: weight them to bones of the armature (and remove vertex groups of no bone) and "
                         "export again"},
                     {2, "mesh Body: the joint weights of 2 vertices do not sum to one (the first sums to 0.3): they "
                         "are scaled to one: in Blender, Weight Paint > Weights > Normalize All, and export again"}}));

    // A header length that is not the file's: the file is read to the
    // shorter, and the lie said.
    std::vector<std::uint8_t> longer = gft::glb(gft::one_triangle(""), gft::triangle_bin());
    // Taken before the header is changed, since the message has to give both lengths.
    const std::uint32_t real = static_cast<std::uint32_t>(longer.size());
    // Writes the real length plus 64 into the four bytes at offset 8, low byte first. The chunks
    // themselves are whole, so the file can still be read, unlike a chunk that runs past the end.
    for (int k = 0; k < 4; k++)
        longer[8 + k] = static_cast<std::uint8_t>((real + 64) >> (8 * k));
    const gft::model lie(longer);
    ASSERT_TRUE(lie.ok) << lie.error;
    EXPECT_EQ(notes_of(lie), (notes{{2, "the header gives the file's length as " + std::to_string(real + 64) +
                                            " bytes, and the file holds " + std::to_string(real) +
                                            ": it is read to its end: export the model again"}}));
}
