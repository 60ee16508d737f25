// Helpers of the glTF tests: the models tests/fixtures/gltf/make_fixtures.cjs
// wrote, small .glb files put together from JSON text, and a read model.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/gltf.h"
#include "support/bytes.h"
#include "util/blob.h"

namespace gft {

inline std::vector<std::uint8_t> read_file(const std::string &path)
{
    blob b{};
    if (!blob_read_file(&b, path.c_str()))
        return {};
    std::vector<std::uint8_t> out(b.data, b.data + b.length);
    blob_free(&b);
    return out;
}

// A committed fixture by name ("skinned.glb", "blender/rig.glb").
inline std::vector<std::uint8_t> fixture(const std::string &name)
{
    std::vector<std::uint8_t> b = read_file(std::string(VELK_TEST_SOURCE_DIR) + "/fixtures/gltf/" + name);
    EXPECT_FALSE(b.empty()) << name;
    return b;
}

inline void put_floats(std::vector<std::uint8_t> &bin, std::initializer_list<float> values)
{
    for (float v : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        velk_test_le32(bin, bits);
    }
}

// A .glb of a JSON chunk and, when bin is not empty, a binary chunk.
inline std::vector<std::uint8_t> glb(std::string json, std::vector<std::uint8_t> bin = {})
{
    while (json.size() % 4)
        json += ' ';
    while (bin.size() % 4)
        bin.push_back(0);
    std::vector<std::uint8_t> b;
    velk_test_le32(b, 0x46546C67);
    velk_test_le32(b, 2);
    velk_test_le32(b, static_cast<std::uint32_t>(12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size())));
    velk_test_le32(b, static_cast<std::uint32_t>(json.size()));
    velk_test_le32(b, 0x4E4F534A);
    b.insert(b.end(), json.begin(), json.end());
    if (!bin.empty()) {
        velk_test_le32(b, static_cast<std::uint32_t>(bin.size()));
        velk_test_le32(b, 0x004E4942);
        b.insert(b.end(), bin.begin(), bin.end());
    }
    return b;
}

// A .glb (as bytes in a string) with its JSON chunk edited: the first `from`
// replaced by `to`; empty when `from` is not there.
inline std::string edited(const std::string &file, const std::string &from, const std::string &to)
{
    if (file.size() < 20)
        return {};
    const std::size_t length = static_cast<std::uint8_t>(file[12]) | static_cast<std::uint8_t>(file[13]) << 8 |
                               static_cast<std::size_t>(static_cast<std::uint8_t>(file[14])) << 16;
    std::string json = file.substr(20, length);
    const std::size_t at = json.find(from);
    if (at == std::string::npos || file.size() < 20 + length + 8)
        return {};
    json.replace(at, from.size(), to);
    const std::vector<std::uint8_t> bin(file.begin() + static_cast<long>(20 + length + 8), file.end());
    const std::vector<std::uint8_t> out = glb(json, bin);
    return std::string(out.begin(), out.end());
}

// The three.js dancer (threejs_dancer.glb) as an export whose up is +Z
// gives it: turned a quarter turn about x, it lies along z.
inline std::string z_up_dancer()
{
    std::string file;
    for (std::uint8_t c : fixture("threejs_dancer.glb"))
        file += static_cast<char>(c);
    return edited(file, R"({"name":"dancer","children":[1,4]})",
                  R"({"name":"dancer","rotation":[0.70710678,0,0,0.70710678],"children":[1,4]})");
}

// A read model, freed with the test.
struct model {
    velk_gltf g{};
    std::string error;
    int ok = 0;

    explicit model(const std::vector<std::uint8_t> &bytes)
    {
        char msg[VELK_GLTF_NOTE] = "";
        // An exact-size copy: reading one byte past it shows under ASan.
        std::vector<std::uint8_t> copy(bytes);
        ok = velk_gltf_read(&g, copy.empty() ? nullptr : copy.data(), copy.size(), msg, sizeof msg);
        error = msg;
    }
    ~model() { velk_gltf_free(&g); }
    model(const model &) = delete;
    model &operator=(const model &) = delete;
};

// The JSON of one triangle primitive over a bin of three float positions
// (36 bytes, view 0) with `extra` inserted into the top-level object.
inline std::string one_triangle(const std::string &extra, const std::string &prim_extra = "")
{
    return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":36}],)"
           R"("bufferViews":[{"buffer":0,"byteLength":36}],)"
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0})" +
           prim_extra + R"(}]}],"nodes":[{"mesh":0}])" + extra + "}";
}

inline std::vector<std::uint8_t> triangle_bin()
{
    std::vector<std::uint8_t> bin;
    put_floats(bin, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    return bin;
}

} // namespace gft
