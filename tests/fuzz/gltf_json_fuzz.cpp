// Fuzz target of the glTF reader's JSON parser: parse any bytes, then walk
// every value with the look-ups (members, elements, numbers, text copies).
#include <cstdint>
#include <cstring>

#include "model/gltf_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    velk_json_doc doc{};
    unsigned sum = 0;
    if (velk_json_parse(&doc, reinterpret_cast<const char *>(data), size)) {
        for (int v = 0; v < doc.count && v < 4096; v++) {
            char text[64];
            velk_json_text(&doc, v, text, sizeof text);
            sum += static_cast<unsigned>(std::strlen(text));
            sum += static_cast<unsigned>(velk_json_utf8(&doc, v));
            sum += static_cast<unsigned>(velk_json_int_value(&doc, v, 0));
            sum += velk_json_float_value(&doc, v, 0.0f) > 0.0f;
            sum += static_cast<unsigned>(velk_json_len(&doc, v));
            sum += static_cast<unsigned>(velk_json_at(&doc, v, 1) + velk_json_get(&doc, v, "nodes"));
            sum += static_cast<unsigned>(velk_json_int(&doc, v, "count", 0) + velk_json_streq(&doc, v, "VEC3"));
        }
    }
    velk_json_free(&doc);
    return static_cast<int>(sum & 0);
}
