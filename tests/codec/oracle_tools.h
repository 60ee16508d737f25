// Helpers of the codec tests: outside programs (ffmpeg, vcdimager) run on
// files the tests wrote, and whole files in and out of byte vectors.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace oracle {

inline bool have(const char *tool)
{
    const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs a command line built from the tests' own temporary paths.
inline bool run(const std::string &cmd)
{
    return std::system(cmd.c_str()) == 0;
}

inline bool write(const std::string &path, const void *data, std::size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

inline std::vector<std::uint8_t> read(const std::string &path)
{
    std::vector<std::uint8_t> out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// The first sound stream of a raw-sector STR/XA file, decoded by ffmpeg's
// psxstr demuxer and adpcm_xa decoder into interleaved 16-bit samples.
inline std::vector<std::int16_t> xa_pcm(const std::string &in, const std::string &scratch)
{
    std::vector<std::int16_t> pcm;
    if (!run("ffmpeg -nostdin -v fatal -y -f psxstr -i '" + in + "' -map 0:a:0 -f s16le -c:a pcm_s16le '" +
             scratch + "'"))
        return pcm;
    const std::vector<std::uint8_t> bytes = read(scratch);
    pcm.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < pcm.size(); i++)
        pcm[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return pcm;
}

// The video of a raw-sector STR file decoded by ffmpeg (psxstr + mdec) into
// raw frames of the given pixel format, all frames back to back.
inline std::vector<std::uint8_t> str_video(const std::string &in, const std::string &scratch, const char *pix_fmt)
{
    if (!run("ffmpeg -nostdin -v fatal -y -f psxstr -i '" + in + "' -map 0:v:0 -f rawvideo -pix_fmt " + pix_fmt +
             " '" + scratch + "'"))
        return {};
    return read(scratch);
}

// Both at once, with one run of ffmpeg: the movie's video frames and sound.
inline bool str_av(const std::string &in, const std::string &scratch, const char *pix_fmt,
                   std::vector<std::uint8_t> *video, std::vector<std::int16_t> *pcm)
{
    if (!run("ffmpeg -nostdin -v fatal -y -f psxstr -i '" + in + "' -map 0:v:0 -f rawvideo -pix_fmt " + pix_fmt +
             " '" + scratch + ".video' -map 0:a:0 -f s16le -c:a pcm_s16le '" + scratch + ".pcm'"))
        return false;
    *video = read(scratch + ".video");
    const std::vector<std::uint8_t> bytes = read(scratch + ".pcm");
    pcm->resize(bytes.size() / 2);
    for (std::size_t i = 0; i < pcm->size(); i++)
        (*pcm)[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return true;
}

} // namespace oracle
