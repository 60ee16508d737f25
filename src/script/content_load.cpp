// The content load in its order: stages, songs, dancers, rules, moves, the
// front end and the Lua modules, then dancers resolved, names and publish.
#include <cstdio>
#include <cstring>

#include <lua.hpp>

#include "codec/vdat.h"
#include "game/dancer_rules.h"
#include "game/rules.h"
#include "script/content_load.h"
#include "script/content_local.h"
#include "script/mod_settings.h"
#include "util/log.h"
#include "util/refusal.h"

namespace {

// Indexed by velk_content_api_layer. A slot may stay null, and the load then skips it.
velk_content_api_fn g_api[3]; // effect, stage and UI APIs, installed by their layers

// The roster slot of a code in the record being loaded, -1 when none.
int rules_code_id(const char *code, void *record)
{
    // The record comes as a void pointer because this function is also the lookup callback of
    // velk_rules_load_shared. A null code gives -1, and empty slots never match.
    const velk_content *c = static_cast<const velk_content *>(record);
    for (int i = 0; code && i < VELK_CONTENT_DANCERS; i++)
        if (c->dancers[i].code[0] && std::strcmp(c->dancers[i].code, code) == 0)
            return i;
    return -1;
}

// Returns the index of the first stage with this code, or -1. The loop is bounded by the array
// size as well as by stage_count.
int stage_with_code(const velk_content *c, const char *code)
{
    for (int s = 0; s < c->stage_count && s < VELK_CONTENT_STAGES; s++)
        if (c->stages[s].code[0] && std::strcmp(c->stages[s].code, code) == 0)
            return s;
    return -1;
}

// Gives each dancer a stage and shares rules between dancers. Dancers without a base go first, so
// that their stage_index is settled when the second pass copies it to the dancers built on them.
void resolve_dancers(velk_content *c)
{
    for (int pass = 0; pass < 2; pass++)
        for (int i = 0; i < VELK_CONTENT_DANCERS; i++) {
            velk_character_rec *d = &c->dancers[i];
            if (!d->code[0] || (d->base_code[0] != 0) != (pass == 1))
                continue;
            // A dancer that names no stage looks for one with its own code.
            d->stage_index = stage_with_code(c, d->stage_code[0] ? d->stage_code : d->code);
            // Only a dancer that names no stage takes its base's. A named stage that does not
            // exist is not hidden by the base: it stays at -1 and is reported below.
            if (d->stage_index < 0 && d->base_code[0] && !d->stage_code[0]) {
                const int base = rules_code_id(d->base_code, c);
                if (base >= 0)
                    d->stage_index = c->dancers[base].stage_index;
            }
            if (d->rules_code[0]) {
                const int from = rules_code_id(d->rules_code, c);
                if (from >= 0)
                    velk_rules_share(i, from);
                else
                    velk_log_at(VELK_LOG_ERROR, "content: dancer %s: rules = %s is not a dancer\n", d->code,
                                d->rules_code);
            }
        }
    // The loop has no break, so the last stage with debug bit 0 set becomes the fallback.
    int fallback = -1;
    for (int s = 0; s < c->stage_count && s < VELK_CONTENT_STAGES; s++)
        if (c->stages[s].debug & 1)
            fallback = s;
    // Runs after both passes, so a stage taken from a base no longer needs a fallback.
    for (velk_character_rec &d : c->dancers) {
        if (!d.code[0] || d.stage_index >= 0)
            continue;
        d.stage_index = fallback;
        // Said of the dancer's data file, at its `stage` line, when it has one.
        char path[1200], err[1400] = "";
        // The table is opened again only to find the line for the message.
        vdat_file *f = content_engine_code_table("dancers", d.code, path, sizeof path, err, sizeof err);
        const int ds = vdat_section(f, "dancer");
        const int line = ds >= 0 ? vdat_key_line(f, ds, "stage") : 0;
        // Noted before the table is freed, since path is worth printing only if a file was really
        // read.
        const bool has_file = f != nullptr;
        vdat_free(f);
        char who[48];
        std::snprintf(who, sizeof who, "content: dancer %s", d.code);
        velk_refuse(fallback >= 0 ? VELK_LOG_WARN : VELK_LOG_ERROR, who, has_file ? path : "", line,
                    "no stage (%s%s is not a stage of this content): %s", d.stage_code[0] ? "its stage = " : "",
                    d.stage_code[0] ? d.stage_code : d.code,
                    fallback >= 0 ? "it dances on the debug stage ([dancer] stage = a stage's code)"
                                  : "a round against it cannot start");
    }
}

// Replaces dancer names and stage song titles by code, so dancers and stages must already be in
// the record. If a code is listed twice, the later row wins.
void apply_names(velk_content *c)
{
    char path[1200], err[300] = "";
    // An empty err means there is no names table to report on, and the names already loaded stay.
    vdat_file *f = content_engine_table("data/names.vdat", path, sizeof path, err, sizeof err);
    if (!f) {
        if (err[0])
            velk_log_at(VELK_LOG_ERROR, "content: %s\n", err);
        return;
    }
    struct kind {
        const char *section, *column, *what;
    };
    // The order matters: the loop below takes index 0 as dancers and index 1 as stages.
    static const kind KINDS[2] = {{"dancers", "name", "dancer"}, {"songs", "title", "stage"}};
    for (int k = 0; k < 2; k++) {
        const int s = vdat_section(f, KINDS[k].section);
        if (s < 0)
            continue;
        if (vdat_columns(f, s) != 2) {
            velk_log_at(VELK_LOG_ERROR, "content: %s: [%s: code %s] is required\n", path, KINDS[k].section,
                        KINDS[k].column);
            continue;
        }
        for (int r = 0; r < vdat_rows(f, s); r++) {
            char code[VELK_CONTENT_CODE] = "", text[64] = "";
            vdat_row_text(f, s, r, 0, code, sizeof code);
            vdat_row_text(f, s, r, 1, text, sizeof text);
            bool found = false;
            if (k == 0) {
                // There is no break, so every slot with this code gets the name.
                for (velk_character_rec &d : c->dancers)
                    if (d.code[0] && std::strcmp(d.code, code) == 0) {
                        std::snprintf(d.name, sizeof d.name, "%.23s", text);
                        found = true;
                    }
            } else {
                for (int i = 0; i < c->stage_count && i < VELK_CONTENT_STAGES; i++)
                    if (c->stages[i].code[0] && std::strcmp(c->stages[i].code, code) == 0) {
                        std::snprintf(c->stages[i].song, sizeof c->stages[i].song, "%.47s", text);
                        found = true;
                    }
            }
            if (!found)
                velk_log_at(VELK_LOG_ERROR, "content: %s:%d: no %s %s (the row is left out)\n", path,
                            vdat_row_line(f, s, r), KINDS[k].what, code);
        }
    }
    vdat_free(f);
}

} // namespace

void velk_content_set_api_installers(velk_content_api_fn effect, velk_content_api_fn stage, velk_content_api_fn ui)
{
    // Each layer installs its own: a null leaves that layer's installer.
    if (effect)
        g_api[0] = effect;
    if (stage)
        g_api[1] = stage;
    if (ui)
        g_api[2] = ui;
}

// Unlike the setter above, a null here clears the layer's installer. A layer out of range is
// ignored.
void velk_content_set_api_installer(velk_content_api_layer layer, velk_content_api_fn install)
{
    if (layer >= VELK_API_EFFECT && layer <= VELK_API_UI)
        g_api[layer] = install;
}

// Builds the content in a staging record and returns 1 once it is published. Each return of 0
// comes before velk_content_publish, so a failed load does not publish its half-filled record.
int velk_content_load(velk_script *script)
{
    lua_State *L = velk_script_state(script);
    if (!script || !L)
        return 0;
    velk_content_staging_reset();
    content_tables_forget();
    velk_content *c = velk_content_staging();
    content_load_stages(c, script);
    velk_rules_begin();
    content_load_songs();
    content_load_dancers(c);
    char err[300] = "";
    // Comes after the dancers because rules_code_id looks codes up in their slots, which would
    // still be empty any earlier.
    if (!velk_rules_load_shared(content_tables_dir(), rules_code_id, c, err, sizeof err)) {
        velk_log_at(VELK_LOG_ERROR, "content: %s\n", err);
        return 0;
    }
    // The chain stops at the first failure, so the modules load only after the moves and the front
    // end have succeeded.
    if (!content_load_moves(c) || !content_load_frontend(c) || !content_load_modules(c, script))
        return 0;
    resolve_dancers(c);
    int slots[VELK_CONTENT_DANCERS], count = 0;
    for (int i = 0; i < VELK_CONTENT_DANCERS; i++) {
        if (!c->dancers[i].code[0])
            continue;
        // The defaults fill in only for dancers that have no staged rules.
        if (!velk_rules_staged_dancer(i))
            velk_rules_default_dancer(i);
        // Packs the used slots together for the ladder: dancers in slots 0, 2 and 5 give {0, 2, 5}
        // and a count of 3.
        slots[count++] = i;
    }
    velk_rules_default_ladder(slots, count);
    apply_names(c);
    content_view_defaults(&c->frontend);
    for (int i = 0; i < VELK_CONTENT_DANCERS; i++) {
        const velk_character_rec &d = c->dancers[i];
        // Has to follow apply_names to pass on the final names. A dancer without a name falls back
        // to its code only if it has a base. Otherwise null is passed, as it is for an empty slot
        // without a name.
        velk_rules_set_name(i, d.name[0] ? d.name : d.code[0] && d.base_code[0] ? d.code : nullptr);
    }
    velk_content_publish();
    // The installers run after the publish, in the order effect, stage, UI, and the settings API
    // follows them.
    for (velk_content_api_fn install : g_api)
        if (install)
            install(L);
    velk_settings_api_install(L);
    return 1;
}
