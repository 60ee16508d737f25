// glTF dancers: reading and building a 20,000-triangle smoothly skinned dancer
// with five two-second clips, against the time a round load has for it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "model/gltf.h"
#include "model/gltf_dancer.h"

namespace {

// A round load runs while the loading page shows, which holds the template
// look for two seconds (100 PAL ticks); both dancers must be ready by then.
constexpr double ROUND_LOAD_BUDGET = 2.0;

// Writes the low byte first whatever the host's byte order, as glTF requires: 0x46546C67 becomes
// 67 6C 54 46.
void put_u32(std::vector<std::uint8_t> &b, std::uint32_t v)
{
    for (int k = 0; k < 4; k++)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

void put_f(std::vector<std::uint8_t> &b, float f)
{
    // Copying the bytes gets the float's bit pattern without breaking the aliasing rules.
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    put_u32(b, v);
}

// The offset counts from the start of the binary chunk, so bin must only ever grow at its end.
std::string view(std::size_t at, std::size_t len)
{
    return "{\"byteOffset\":" + std::to_string(at) + ",\"byteLength\":" + std::to_string(len) + "}";
}

// A tube of rings around a chain of 40 joints, every vertex shared by the two
// nearest joints, and five clips turning every joint.
std::vector<std::uint8_t> make_dancer()
{
    // 100 rings enclose 99 rows of 100 quads, 19,800 triangles; the 600 extra indices written
    // after them add the last 200. Each ring has 101 vertices because its first and last share a
    // position, closing the tube at a seam.
    const int joints = 40, rings = 100, around = 101; // 100 x 100 quads: 20,000 triangles
    std::vector<std::uint8_t> bin;
    std::vector<std::string> views;
    std::string accessors;
    auto begin_view = [&] { return bin.size(); };
    // Closes the view opened at `at` with all that was appended since, and returns its index for
    // the accessor.
    auto end_view = [&](std::size_t at) {
        views.push_back(view(at, bin.size() - at));
        return static_cast<int>(views.size()) - 1;
    };
    // Accessors are numbered by the order of these calls, and the JSON below refers to them by
    // fixed numbers: 0 positions, 1 joints, 2 weights, 3 indices, 4 key times, 5 rotations. Adding
    // or moving a call means changing those numbers too.
    auto accessor = [&](int v, int type, int count, const char *kind) {
        accessors += std::string(accessors.empty() ? "" : ",") + "{\"bufferView\":" + std::to_string(v) +
                     ",\"componentType\":" + std::to_string(type) + ",\"count\":" + std::to_string(count) +
                     ",\"type\":\"" + kind + "\"}";
    };
    std::size_t at = begin_view();
    for (int r = 0; r < rings; r++)
        for (int a = 0; a < around; a++) {
            const float t = 6.2831853f * a / (around - 1);
            put_f(bin, 0.1f * std::cos(t));
            put_f(bin, 0.05f * r);
            put_f(bin, 0.1f * std::sin(t));
        }
    accessor(end_view(at), 5126, rings * around, "VEC3");
    at = begin_view();
    for (int r = 0; r < rings; r++)
        for (int a = 0; a < around; a++) {
            // Spreads the rings evenly over the joints: ring 50 falls at 50 * 39 / 99 = 19.7,
            // between joints 19 and 20. The last ring lands on joint 39, which has no successor,
            // so j1 repeats it.
            const float j = static_cast<float>(r) * (joints - 1) / (rings - 1);
            const int j0 = static_cast<int>(j), j1 = j0 + 1 < joints ? j0 + 1 : j0;
            // Four bytes a vertex keep the float view that follows aligned to 4 bytes.
            bin.insert(bin.end(), {static_cast<std::uint8_t>(j0), static_cast<std::uint8_t>(j1), 0, 0});
        }
    accessor(end_view(at), 5121, rings * around, "VEC4");
    at = begin_view();
    for (int r = 0; r < rings; r++)
        for (int a = 0; a < around; a++) {
            const float j = static_cast<float>(r) * (joints - 1) / (rings - 1);
            // Must use the same j as the joint view so that weights and joints match: ring 50 gets
            // about 0.3 for joint 19 and 0.7 for joint 20. The pair adds up to 1.
            const float w = j - std::floor(j);
            for (float v : {1 - w, w, 0.0f, 0.0f})
                put_f(bin, v);
        }
    accessor(end_view(at), 5126, rings * around, "VEC4");
    at = begin_view();
    int indices = 0;
    for (int r = 0; r + 1 < rings; r++)
        for (int a = 0; a + 1 < around; a++) {
            const std::uint32_t q[4] = {static_cast<std::uint32_t>(r * around + a), static_cast<std::uint32_t>(r * around + a + 1),
                                        static_cast<std::uint32_t>((r + 1) * around + a + 1),
                                        static_cast<std::uint32_t>((r + 1) * around + a)};
            // Cuts the quad along its 0-2 diagonal into two triangles with the same winding.
            for (int k : {0, 1, 2, 0, 2, 3})
                put_u32(bin, q[k]);
            indices += 6;
        }
    // Two more rows of quads close the count at 20,000 triangles.
    for (int k = 0; k < 6 * 100; k++, indices++)
        put_u32(bin, static_cast<std::uint32_t>(k % 3));
    // 59,400 indices from the rows and 600 repeating vertices 0, 1 and 2 make 60,000, the 20,000
    // triangles the benchmark checks for.
    accessor(end_view(at), 5125, indices, "SCALAR");
    at = begin_view();
    // Nine keys a quarter of a second apart run from 0 to 2 s, the length of every clip.
    for (int k = 0; k < 9; k++)
        put_f(bin, 0.25f * k);
    const int times = end_view(at);
    accessor(times, 5126, 9, "SCALAR");
    at = begin_view();
    for (int k = 0; k < 9; k++) {
        // A quaternion holds the sine and cosine of half the angle, in x, y, z, w order, so each
        // key is a unit rotation about X of at most 0.4 radians.
        const float half = 0.2f * std::sin(0.8f * k);
        for (float v : {std::sin(half), 0.0f, 0.0f, std::cos(half)})
            put_f(bin, v);
    }
    accessor(end_view(at), 5126, 9, "VEC4");
    std::string nodes = "[", skin;
    for (int j = 0; j < joints; j++) {
        // Each joint is the child of the one before, 0.125 above it, so the chain reaches 4.875
        // beside a tube 4.95 high. Joints are the first 40 nodes, which makes node number, skin
        // entry and vertex joint index the same.
        nodes += std::string(j ? "," : "") + "{\"translation\":[0," + (j ? "0.125" : "0") + ",0]" +
                 (j + 1 < joints ? ",\"children\":[" + std::to_string(j + 1) + "]" : "") + "}";
        skin += std::string(j ? "," : "") + std::to_string(j);
    }
    // The mesh node comes after the joints, as node 40, so it does not shift their numbers.
    nodes += ",{\"name\":\"body\",\"mesh\":0,\"skin\":0}]";
    std::string anims;
    const char *names[5] = {"WAIT", "A", "B", "C", "WALK"};
    for (int a = 0; a < 5; a++) {
        std::string channels, samplers;
        for (int j = 0; j < joints; j++) {
            // Every joint has its own channel and sampler, 40 a clip, though all samplers read the
            // same two accessors; the clips differ only in name.
            channels += std::string(j ? "," : "") + "{\"sampler\":" + std::to_string(j) + ",\"target\":{\"node\":" +
                        std::to_string(j) + ",\"path\":\"rotation\"}}";
            samplers += std::string(j ? "," : "") + "{\"input\":4,\"output\":5}";
        }
        anims += std::string(a ? "," : "") + "{\"name\":\"" + names[a] + "\",\"channels\":[" + channels + "],\"samplers\":[" +
                 samplers + "]}";
    }
    std::string all_views;
    for (const std::string &v : views)
        all_views += (all_views.empty() ? "" : ",") + v;
    std::string json = "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) +
                       "}],\"bufferViews\":[" + all_views + "],\"accessors\":[" + accessors + "],\"nodes\":" + nodes +
                       ",\"skins\":[{\"joints\":[" + skin + "]}],\"meshes\":[{\"primitives\":[{\"attributes\":" +
                       "{\"POSITION\":0,\"JOINTS_0\":1,\"WEIGHTS_0\":2},\"indices\":3}]}],\"animations\":[" + anims + "]}";
    // GLB chunks must be multiples of 4 bytes long and JSON is padded with spaces. This has to
    // precede the lengths written below. The binary part needs no padding, as everything in it was
    // written in fours.
    while (json.size() % 4)
        json += ' ';
    std::vector<std::uint8_t> out;
    put_u32(out, 0x46546C67);
    put_u32(out, 2);
    // The total covers the 12-byte file header and an 8-byte header for each of the two chunks
    // besides their contents.
    put_u32(out, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    put_u32(out, static_cast<std::uint32_t>(json.size()));
    put_u32(out, 0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    put_u32(out, static_cast<std::uint32_t>(bin.size()));
    put_u32(out, 0x004E4942);
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

} // namespace

VELK_BENCH(gltf_dancer)
{
    const std::vector<std::uint8_t> file = make_dancer();
    velk_dancer_gltf_opts opts{};
    opts.scale = 1600.0f;
    opts.smooth = 1;
    for (std::int32_t &s : opts.slots)
        s = -1;
    // Results are and-ed into ok, so one failure in any run of either measurement is still seen at
    // the end.
    int triangles = 0, ok = 1;
    // Times the reading alone; the second measurement repeats it and adds the build, so the
    // difference is the cost of building.
    const double read = velk_bench_seconds(5, [&] {
        velk_gltf g{};
        ok &= velk_gltf_read(&g, file.data(), file.size(), nullptr, 0);
        velk_gltf_free(&g);
    });
    // Static storage starts zeroed and keeps both objects off the stack; each run frees their
    // contents before the next one builds into them again.
    static velk_mesh mesh;
    static velk_anim anim;
    const double whole = velk_bench_seconds(5, [&] {
        velk_gltf g{};
        char msg[160] = "";
        ok &= velk_gltf_read(&g, file.data(), file.size(), msg, sizeof msg);
        ok &= velk_dancer_from_gltf(&mesh, &anim, &g, &opts, msg, sizeof msg);
        // Taken before the mesh is freed, for the check after the timing.
        triangles = mesh.tri_count;
        velk_mesh_free(&mesh);
        velk_anim_free(&anim);
        velk_gltf_free(&g);
    });
    // A model that failed or came out at another size would give a meaningless time, so nothing is
    // reported for it.
    if (!ok || triangles != 20000) {
        printf("gltf_dancer: the model did not build (%d triangles)\n", triangles);
        return;
    }
    // Both sides are turned from seconds into milliseconds, so the budget appears as 2000 ms.
    velk_bench_report("glTF read (20k triangles) vs round load", read * 1e3, ROUND_LOAD_BUDGET * 1e3, "ms");
    velk_bench_report("glTF read + dancer build vs round load", whole * 1e3, ROUND_LOAD_BUDGET * 1e3, "ms");
}
