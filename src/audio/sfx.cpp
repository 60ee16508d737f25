// The sound-effect player: cue lookup with the owner's banks first, the
// console's volume and pan arithmetic in single precision, the muted list.
#include "audio/sfx.h"

#include <cstring>

#include "extract/sound_bank.h"
#include "game/cue.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

// Turns a cue id into one call of the engine's callback. An id that is not muted is looked up in
// the player's banks, its volume goes through the master ratio and its pans become left and right
// gains, and the samples are then handed over. An output callback must be set before a cue can
// play. Each player keeps the pan gains of the last cue per slot, so that later volume changes on
// that slot can be panned the same way. The muted list below is shared by all players.
std::uint16_t g_muted[VELK_SFX_MUTED];
// Entries below this count are live and distinct; their order means nothing, since a removal moves
// the last one into the gap.
int g_muted_count;

// A cue found in a bank with its sample's mono PCM; `owned` is the buffer
// decoded for this lookup, freed by the caller.
struct found_cue {
    // The cue and clip point into the bank's own arrays, so they are good only while the bank
    // lives.
    const velk_sound_cue *cue;
    const velk_sound_clip *clip;
    const std::int16_t *samples;
    std::int16_t *owned;
    int bank; // the player's bank index
};

const char *name_of(const velk_sfx *sfx)
{
    return sfx && sfx->name ? sfx->name : "unnamed";
}

// Cue debugging: what became of a cue on this player.
void debug_played(const velk_sfx *sfx, int id, const found_cue &f, int slot)
{
    if (velk_cue_debug())
        velk_log("cue 0x%x: played by the %s player, bank %d sample %d \"%s\" on slot %d", static_cast<unsigned>(id),
                 name_of(sfx), f.bank, f.cue->clip, f.clip->name, slot);
}

// Accepts a null player, because the play functions report a miss before they have a usable one.
void debug_missed(const velk_sfx *sfx, int id, const char *why)
{
    if (velk_cue_debug() && sfx)
        velk_log("cue 0x%x: not played: %s (the %s player)", static_cast<unsigned>(id), why, name_of(sfx));
    else if (velk_cue_debug())
        velk_log("cue 0x%x: not played: no player", static_cast<unsigned>(id));
}

// Null banks are passed over here, since only a player's first bank has to exist.
const velk_sound_cue *find_in(const velk_sound_bank *bank, int id)
{
    if (!bank || !bank->cues)
        return nullptr;
    for (std::int32_t k = 0; k < bank->cue_count; k++)
        if (static_cast<int>(bank->cues[k].id) == id)
            return &bank->cues[k];
    return nullptr;
}

// The first cue with the id: with an owner, that owner's banks first, then
// the others in order. The first match decides even when its sample is
// unusable.
bool resolve_cue(const velk_sfx *sfx, int id, int owner, found_cue *out)
{
    const velk_sound_bank *bank = nullptr;
    const velk_sound_cue *cue = nullptr;
    int index = -1;
    for (int pass = owner == VELK_SFX_ANY_OWNER ? 1 : 0; pass < 2 && !cue; pass++)
        for (int k = 0; k < sfx->bank_count && !cue; k++) {
            // Pass 0 takes only the owner's banks and pass 1 only the rest. For owner 2, a bank
            // marked -1 is skipped in pass 0 and searched in pass 1.
            if (owner != VELK_SFX_ANY_OWNER && (sfx->owners[k] == owner) != (pass == 0))
                continue;
            if ((cue = find_in(sfx->banks[k], id))) {
                bank = sfx->banks[k];
                index = k;
            }
        }
    if (!cue || cue->clip < 0 || cue->clip >= bank->clip_count)
        return false;
    const velk_sound_clip *clip = &bank->clips[cue->clip];
    // Frame counts are cast to unsigned later, so zero and negative ones must stop here.
    if (clip->frames <= 0)
        return false;
    std::int16_t *owned = nullptr;
    const std::int16_t *samples = velk_sound_samples(clip, &owned);
    if (!samples)
        return false;
    *out = {cue, clip, samples, owned, index};
    return true;
}

// The cue's left and right pan gains (1.0 full): its mix level, then the
// tone pan and the program pan, each scaling the side it points away from.
void pans(const velk_sound_cue *cue, float *left, float *right)
{
    const float base = static_cast<float>(cue->mix) / static_cast<float>(VELK_MIX_UNITY);
    // Both 63 and 64 are the centre and leave each side full. From a base of 1.0, a tone pan of 95
    // gives left (127 - 95) / 63, about 0.51, and a program pan of 0 then takes right to 0.
    const int p1 = cue->tone_pan, p2 = cue->program_pan;
    float l = base, r = base;
    if (p1 > 63)
        l = base * static_cast<float>(127 - p1) / 63.0f;
    else
        r = base * static_cast<float>(p1) / 63.0f;
    if (p2 < 64)
        r = r * static_cast<float>(p2) / 63.0f;
    else
        l = l * static_cast<float>(127 - p2) / 63.0f;
    *left = l;
    *right = r;
}

// The lower limit is -0x7FFFFFFF, so the result can always be negated.
int clamp_int(long long v)
{
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : v < -0x7FFFFFFF ? -0x7FFFFFFF : static_cast<int>(v);
}

// A volume 0..127 through the master ratio, then to a gain out of 128.
int volume_gain(const velk_sfx *sfx, int v)
{
    // The product is taken in 64 bits because two large ints would overflow.
    long long scaled = v;
    if (sfx->master_den > 0)
        scaled = scaled * sfx->master_num / sfx->master_den;
    // Both divisions truncate: 127 at master 1/1 gives 128, while at 1/2 it becomes 63 and then 63
    // * 128 / 127 = 63.
    return clamp_int(static_cast<long long>(clamp_int(scaled)) * 128 / 127);
}

int pan_gain(int g, float pan)
{
    // Adding a half before the cast rounds a positive gain to the nearest whole number.
    const float v = static_cast<float>(g) * pan + 0.5f;
    // 2147483520 is the largest float below 2^31; casting anything beyond the int range would be
    // undefined.
    return v >= 2147483520.0f ? 0x7FFFFF80 : v <= -2147483520.0f ? -0x7FFFFF80 : static_cast<int>(v);
}

void store_pans(velk_sfx *sfx, int slot, float left, float right)
{
    if (slot >= 0 && slot < VELK_SFX_SLOTS) {
        sfx->pan_left[slot] = left;
        sfx->pan_right[slot] = right;
    }
}

std::uint32_t cue_rate(const found_cue &f)
{
    return f.cue->rate ? f.cue->rate : static_cast<std::uint32_t>(f.clip->rate);
}

} // namespace

velk_sfx *velk_sfx_create(velk_sound_bank *bank)
{
    // The address of the parameter serves as a one-entry array, which is enough because the
    // pointers are copied during the call.
    return velk_sfx_create_banks(&bank, nullptr, 1);
}

velk_sfx *velk_sfx_create_banks(velk_sound_bank *const *banks, const int *owners, int count)
{
    if (!banks || count < 1 || count > VELK_SFX_BANKS || !banks[0])
        return nullptr;
    auto *sfx = static_cast<velk_sfx *>(velk_calloc(1, sizeof(velk_sfx)));
    if (!sfx)
        return nullptr;
    for (int k = 0; k < count; k++) {
        sfx->banks[k] = banks[k];
        sfx->owners[k] = owners ? owners[k] : VELK_SFX_ANY_OWNER;
    }
    sfx->bank_count = count;
    sfx->current = banks[0];
    sfx->master_num = 1;
    sfx->master_den = 1;
    return sfx;
}

void velk_sfx_destroy(velk_sfx *sfx)
{
    // The banks are not released here and stay with whoever made them.
    velk_free(sfx);
}

void velk_sfx_set_vag_bank(velk_sfx *sfx, int i)
{
    // This changes only the current bank; cue lookup goes through the whole list and ignores it.
    if (sfx && i >= 0 && i < sfx->bank_count)
        sfx->current = sfx->banks[i];
}

void velk_sfx_set_name(velk_sfx *sfx, const char *name)
{
    if (sfx)
        sfx->name = name;
}

void velk_sfx_set_player(velk_sfx *sfx, velk_sfx_play_fn fn, void *user)
{
    if (!sfx)
        return;
    sfx->play = fn;
    sfx->play_user = user;
}

void velk_sfx_set_player_ex(velk_sfx *sfx, velk_sfx_play_ex_fn fn, void *user)
{
    if (!sfx)
        return;
    sfx->play_ex = fn;
    sfx->play_ex_user = user;
}

void velk_sfx_set_master(velk_sfx *sfx, int numerator, int denominator)
{
    // A refused ratio leaves the previous one in force.
    if (!sfx || numerator < 0 || denominator <= 0)
        return;
    sfx->master_num = numerator;
    sfx->master_den = denominator;
}

int velk_sfx_play_cue(velk_sfx *sfx, int id, int owner, int slot, int volume)
{
    // The plain callback is required even when the extended one is set.
    if (!sfx || !sfx->play) {
        debug_missed(sfx, id, "the player has no output");
        return 0;
    }
    // Muting is tested before the lookup, so a muted id counts as played even if no bank holds it,
    // and the slot's stored pans stay as they were.
    if (velk_sfx_cue_muted(id)) {
        debug_missed(sfx, id, "muted");
        return 1;
    }
    found_cue f{};
    if (!resolve_cue(sfx, id, owner, &f)) {
        debug_missed(sfx, id, "no bank has it");
        return 0;
    }
    const int g = volume_gain(sfx, volume < 0 ? f.cue->volume : volume);
    float pl, pr;
    pans(f.cue, &pl, &pr);
    store_pans(sfx, slot, pl, pr);
    const int left = pan_gain(g, pl), right = pan_gain(g, pr);
    const std::uint32_t rate = cue_rate(f);
    const auto frames = static_cast<std::uint32_t>(f.clip->frames);
    // Looping needs a loop start, a real slot and the extended callback; otherwise the sample
    // plays once.
    const bool loop = f.clip->loop >= 0 && slot >= 0 && sfx->play_ex;
    // Equal gains without a loop go to the plain callback, as do unequal ones when there is no
    // extended callback; its single volume is the larger side.
    if (sfx->play_ex && (left != right || loop))
        sfx->play_ex(sfx->play_ex_user, slot, f.samples, frames, rate, loop ? f.clip->loop : -1, left, right);
    else
        sfx->play(sfx->play_user, slot, f.samples, frames, rate, left > right ? left : right, left, right);
    debug_played(sfx, id, f, slot);
    // The decoded buffer ends here, so neither callback may keep the sample pointer.
    velk_free(f.owned);
    return 1;
}

int velk_sfx_play_cue_ex(velk_sfx *sfx, int id, int owner, int slot, int left_volume, int right_volume)
{
    if (!sfx || !sfx->play_ex) {
        debug_missed(sfx, id, "the player has no output");
        return 0;
    }
    if (velk_sfx_cue_muted(id)) {
        debug_missed(sfx, id, "muted");
        return 1;
    }
    found_cue f{};
    if (!resolve_cue(sfx, id, owner, &f)) {
        debug_missed(sfx, id, "no bank has it");
        return 0;
    }
    float pl, pr;
    pans(f.cue, &pl, &pr);
    store_pans(sfx, slot, pl, pr);
    // Unlike the single-volume call, a negative volume here does not select the cue's own.
    const int left = pan_gain(volume_gain(sfx, left_volume), pl);
    const int right = pan_gain(volume_gain(sfx, right_volume), pr);
    sfx->play_ex(sfx->play_ex_user, slot, f.samples, static_cast<std::uint32_t>(f.clip->frames), cue_rate(f),
                 slot >= 0 ? f.clip->loop : -1, left, right);
    debug_played(sfx, id, f, slot);
    velk_free(f.owned);
    return 1;
}

std::int16_t *velk_sfx_cue_clip(velk_sfx *sfx, int id, std::uint32_t *frames, std::uint32_t *rate, int *gain)
{
    found_cue f{};
    if (!sfx || !resolve_cue(sfx, id, VELK_SFX_ANY_OWNER, &f))
        return nullptr;
    const auto n = static_cast<std::uint32_t>(f.clip->frames);
    // Widening before doubling keeps a large frame count from wrapping in 32 bits.
    auto *copy = static_cast<std::int16_t *>(velk_alloc(2u * static_cast<std::size_t>(n)));
    if (copy) {
        memcpy(copy, f.samples, 2u * static_cast<std::size_t>(n));
        float pl, pr;
        pans(f.cue, &pl, &pr);
        if (frames)
            *frames = n;
        if (rate)
            *rate = cue_rate(f);
        // Takes the louder side, as the plain callback's volume does. The outputs are written only
        // when the copy succeeded.
        if (gain)
            *gain = pan_gain(volume_gain(sfx, f.cue->volume), pl > pr ? pl : pr);
    }
    velk_free(f.owned);
    return copy;
}

void velk_sfx_slot_volume(velk_sfx *sfx, int slot, int *left, int *right)
{
    if (!sfx || !left || !right || slot < 0 || slot >= VELK_SFX_SLOTS)
        return;
    const float pl = sfx->pan_left[slot], pr = sfx->pan_right[slot];
    // Two zero gains are taken as no pan stored, and the caller's pair is left alone.
    if (pl <= 0 && pr <= 0)
        return;
    *left = pan_gain(*left, pl);
    *right = pan_gain(*right, pr);
}

int velk_sfx_cue_muted(int id)
{
    // Only the low 16 bits count, so 0x10005 and 5 are the same entry.
    const auto key = static_cast<std::uint16_t>(id);
    for (int i = 0; i < g_muted_count; i++)
        if (g_muted[i] == key)
            return 1;
    return 0;
}

void velk_sfx_mute_cue(int id, int on)
{
    const auto key = static_cast<std::uint16_t>(id);
    for (int i = 0; i < g_muted_count; i++)
        if (g_muted[i] == key) {
            // Removing the first of A, B, C leaves C, B. The loop must end here because the count
            // has changed.
            if (!on)
                g_muted[i] = g_muted[--g_muted_count];
            return;
        }
    // When the list is full, a new id is ignored.
    if (on && g_muted_count < VELK_SFX_MUTED)
        g_muted[g_muted_count++] = key;
}
