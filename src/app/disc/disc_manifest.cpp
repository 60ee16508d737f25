// The extraction's checksums: each file read back after it was written and
// hashed (64-bit FNV-1a), and checked again by --check-data.
#include "app/disc/disc_manifest.h"

#include "util/file_record.h"
#include "util/log.h"

int velk_disc_manifest_add(std::string *manifest, const char *folder, const char *rel)
{
    return velk_record_add(manifest, folder, rel);
}

int velk_disc_manifest_check(const char *folder, const std::string &marker)
{
    const std::vector<velk_record_finding> found = velk_record_check(folder, marker, true);
    for (const velk_record_finding &f : found)
        velk_log_at(VELK_LOG_ERROR, "DATA PROBLEM: %s %s since it was extracted from the disc image\n", f.path.c_str(),
                    f.why == "is missing" ? "is missing or cannot be read" : f.why.c_str());
    return static_cast<int>(found.size());
}
