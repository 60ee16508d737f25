// Helpers of the disc format tests: outside tools run quietly (genisoimage,
// bchunk, ImageMagick, ffmpeg) and whole files as bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Runs a shell command with its output discarded; its exit status.
int disc_run(const std::string &cmd);
// Whole files as bytes (empty when the file cannot be read).
std::vector<std::uint8_t> disc_read(const std::string &path);
void disc_write(const std::string &path, const std::vector<std::uint8_t> &bytes);
// The relative paths of every regular file under a folder (links followed).
std::vector<std::string> disc_files(const std::string &root);
