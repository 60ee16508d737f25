// The PAL disc's other four languages: every file whose name carries the
// English letter (the dancers' and stages' folders, the common archives of
// DFS1) again under the language's letter. The copies hold the English
// bytes except the front end's archive, whose menu sheet carries the
// language's words. Each copy has sectors of its own: a reader may refuse a
// file whose sectors another file already holds.
#include <cstdio>

#include "sampledisc/design_menu_words.h"
#include "sampledisc/dfs_writer.h"
#include "sampledisc/disc.h"
#include "sampledisc/tim_writer.h"

const char SD_LANG_LETTERS[SD_LANGS + 1] = "EFGIS";

sd_bytes sd_picture_tim(const sd_picture &p)
{
    sd_tim t{};
    t.bits = p.bits;
    t.width = p.width;
    t.height = p.height;
    t.indices = p.indices.data();
    t.direct = p.direct.data();
    t.palette = p.palette.data();
    t.palette_width = p.palette_width;
    t.palette_rows = p.palette_rows;
    t.x = p.x;
    t.y = p.y;
    t.clut_x = p.clut_x;
    t.clut_y = p.clut_y;
    return sd_tim_build(&t);
}

std::string sd_lang_path(const std::string &path, int lang)
{
    if (lang <= 0 || lang >= SD_LANGS)
        return path;
    std::string out = path;
    const char letter = SD_LANG_LETTERS[lang];
    auto ends = [&](const char *tail) {
        const std::string t = tail;
        return path.size() >= t.size() && path.compare(path.size() - t.size(), t.size(), t) == 0;
    };
    if (path.rfind("PLAYER1E/", 0) == 0 || path.rfind("PLAYER3E/", 0) == 0)
        out[7] = letter;
    else if (path.rfind("STAGEE/", 0) == 0)
        out[5] = letter;
    else if (path.rfind("DFS1/", 0) == 0 && path.size() >= 12 && (ends("_E.DFS") || ends("_E.BPE")))
        out[path.size() - 5] = letter;
    else
        return "";
    return out;
}

sd_bytes sd_front_archive(int lang)
{
    std::vector<sd_bytes> entries;
    for (const sd_front_key &k : sd_front_keys_for(lang))
        for (const sd_picture &p : k.pictures) {
            entries.push_back(sd_picture_tim(p));
            if (entries.back().empty())
                return {};
        }
    return sd_dfs_build(entries);
}

bool sd_build_languages(std::vector<sd_iso_file> *files, sd_manifest *m, std::string *reason)
{
    const std::size_t english = files->size();
    std::string rows;
    for (int lang = 1; lang < SD_LANGS; lang++)
        for (std::size_t i = 0; i < english; i++) {
            const sd_iso_file &f = (*files)[i];
            const std::string path = sd_lang_path(f.path, lang);
            if (path.empty() || !f.raw.empty())
                continue;
            sd_iso_file copy{path, f.path == SD_FRONT_ARCHIVE ? sd_front_archive(lang) : f.data, {}, f.left_out};
            if (copy.data.empty()) {
                *reason = "the front end's archive of language " + std::to_string(lang) + " does not fit its format";
                return false;
            }
            char line[400];
            std::snprintf(line, sizeof line, "%d \"%s\" \"%s\" %d\n", lang, path.c_str(), f.path.c_str(),
                          copy.data == f.data ? 1 : 0);
            rows += line;
            files->push_back(std::move(copy));
        }
    sd_manifest_printf(m, "\n[languages: language path english same]\n");
    m->text += rows;
    return true;
}
