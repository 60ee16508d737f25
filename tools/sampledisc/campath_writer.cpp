// Camera path blocks: a key holds the eye, the target when each key has one,
// and the extra value when asked for; the shared target follows the flags.
#include "sampledisc/campath_writer.h"

#include "sampledisc/dfs_writer.h"

sd_bytes sd_cam_block(const sd_cam_path &p)
{
    sd_bytes out;
    sd_put16(out, static_cast<std::uint32_t>(p.keys.size()));
    sd_put16(out, p.flags);
    if (!(p.flags & SD_CAM_TARGETS))
        for (int i = 0; i < 3; i++)
            sd_put16(out, static_cast<std::uint16_t>(p.target[i]));
    for (const sd_cam_key &k : p.keys) {
        for (int i = 0; i < 3; i++)
            sd_put16(out, static_cast<std::uint16_t>(k.eye[i]));
        if (p.flags & SD_CAM_TARGETS)
            for (int i = 0; i < 3; i++)
                sd_put16(out, static_cast<std::uint16_t>(k.target[i]));
        if (p.flags & SD_CAM_EXTRA)
            sd_put16(out, static_cast<std::uint16_t>(k.extra));
    }
    return out;
}

sd_bytes sd_cam_list(const std::vector<sd_cam_path> &paths)
{
    std::vector<sd_bytes> blocks;
    for (const sd_cam_path &p : paths) {
        if (p.keys.empty())
            return {};
        blocks.push_back(sd_cam_block(p));
    }
    return sd_block_list(blocks);
}
