// The content extraction of the whole sample disc, and the share of it
// spent running the game's code in the interpreter (the rest is reading
// archives, tables and writing the text).
#include "bench.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "extract/assets.h"
#include "extract/extract_run.h"
#include "extract/extract_tables.h"
#include "util/log.h"

VELK_BENCH(content_extract)
{
    char dir[] = "/tmp/velk-bench-content-XXXXXX";
    if (!mkdtemp(dir)) {
        velk_bench_report("content: no temporary folder", 0, 1, "");
        return;
    }
    velk_assets *store = velk_assets_open(VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
    if (!store) {
        velk_bench_report("content: the sample disc is missing", 0, 1, "");
        return;
    }
    int ok = 1;
    double code = 1e30, setup = 1e30;
    const double total = velk_bench_seconds(3, [&] {
        const std::uint64_t code0 = velk_xrun_nanoseconds(VELK_XRUN_CODE), setup0 = velk_xrun_nanoseconds(VELK_XRUN_SETUP);
        ok &= velk_content_extract(store, (std::string(dir) + "/content").c_str());
        const double c = static_cast<double>(velk_xrun_nanoseconds(VELK_XRUN_CODE) - code0) / 1e9;
        const double s = static_cast<double>(velk_xrun_nanoseconds(VELK_XRUN_SETUP) - setup0) / 1e9;
        code = c < code ? c : code;
        setup = s < setup ? s : setup;
    });
    velk_assets_close(store);
    std::system((std::string("rm -rf '") + dir + "'").c_str());
    if (!ok)
        velk_bench_report("content: the extraction failed", 0, 1, "");
    velk_bench_report("content: running game code / whole extraction", code, total, "s");
    velk_bench_report("content: interpreter contexts set up / whole", setup, total, "s");
    velk_bench_report("content: interpreter in all / whole", code + setup, total, "s");
}
