// Disc image fixtures for the tests: trees written by genisoimage and xorriso,
// and the small raw-sector wrapping that turns their sectors into .bin images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Runs a shell command quietly; its exit status.
int disc_run(const std::string &cmd);
// Whole files as bytes.
std::vector<std::uint8_t> disc_read(const std::string &path);
void disc_write(const std::string &path, const std::vector<std::uint8_t> &bytes);

// Wraps 2056-byte XA sectors (subheader and user data, as `genisoimage
// -sectype xa1` writes them) into raw 2352-byte Mode 2 sectors: sync, the
// BCD address, mode 2, the subheader, the data. EDC and ECC are left zero:
// the readers under test never check them. Sectors listed in form2 get the
// Form 2 bit in both subheader copies.
std::vector<std::uint8_t> disc_wrap_mode2(const std::vector<std::uint8_t> &xa1,
                                          const std::vector<std::uint32_t> &form2 = {});
// Wraps cooked 2048-byte sectors into raw Mode 1 sectors (EDC/ECC zero).
std::vector<std::uint8_t> disc_wrap_mode1(const std::vector<std::uint8_t> &cooked);
// The 2048 user-data bytes of each 2056-byte XA sector.
std::vector<std::uint8_t> disc_xa1_user_data(const std::vector<std::uint8_t> &xa1);
