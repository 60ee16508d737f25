// Every table, routine and variable the content extraction reads, in the
// order it reads them: an edition whose map lacks one would be read at the
// PAL address as is, so the extraction refuses it before writing anything.
#include "extract/extract_needs.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "extract/exe.h"
#include "extract/extract_dancer.h"
#include "extract/extract_stage.h"
#include "extract/region.h"

namespace {

// An address range the extraction reads, in the executable (overlay -1)
// or in a mode overlay.
constexpr int EXE = -1;
// One range the extraction reads: size bytes from pal, the PAL edition's address. Only its two
// ends are looked up, so a 48-byte entry at 0x80059a50 is tested at 0x80059a50 and 0x80059a7f.
// Size has to be at least 1, or the second test would fall before the range. An entry that gives
// no overlay belongs to the executable.
struct need {
    std::uint32_t pal;
    std::uint32_t size;
    const char *what;
    int overlay = EXE;
};

// Needed whatever the edition or language. The order decides which address is reported, since the
// check stops at the first one missing. The first entry also covers the twelve name pointers that
// velk_content_maps_shared follows once this list has passed.
const need SHARED[] = {
    {0x80059a50u, 48, "the stage file names"},
    {0x80051530u, 96, "the chart table"},
    {0x80054fc0u, 12, "the stage volumes"},
    {0x80025404u, 32, "the alternate song volume routine"},
    {0x80058fecu, 48, "the stage pictures' records"},
    {0x8005901cu, 48, "the stage set-up routines"},
    {0x80056dd0u, 48, "the stage build routines"},
    {0x80097a2cu, 4, "the stage build's argument"},
    {0x800c0000u, 4, "the packet buffer"},
    {0x80061474u, 4, "the eye variable"},
    {0x8002ad70u, 4, "the stage light routine"},
    {0x800693e8u, 12, "the player records' pointers"},
    {0x80180000u, 4, "the stage work area"},
    {0x80188000u, 8, "the first player record"},
    {0x80190000u, 4, "the second player record"},
    {0x8003a7dcu, 4, "the stage light's back colour"},
    {0x8003aa38u, 4, "the dancer lights' back colour"},
    {0x800593acu, 96, "the light record seeds"},
    {0x8004fbc0u, 0x160, "the packet setters"},
    {0x80059510u, 224, "the dancers' texture file names"},
    {0x80059970u, 224, "the dancers' mesh file names"},
    {0x80055950u, 14, "the dancer scales"},
    {0x80059bd0u, 56, "the announcer's name cues"},
    {0x80057f1cu, 56, "the dancer load routines"},
    {0x80057f8cu, 56, "the dancer post-build routines"},
    {0x8005940cu, 56, "the dancer command routines"},
    {0x80057eacu, 56, "the dancers' own picture records"},
    {0x800591fcu, 768, "the shared picture records"},
    {0x8005937cu, 24, "the own pictures' places"},
    {0x8004d198u, 4, "the video memory copy routine"},
    {0x80054ce8u, 48, "the ladder"},
    {0x800608f8u, 2050, "the arctangent table"},
    {0x80054f80u, 14, "the gauge thresholds"},
    {0x80055024u, 10, "the slot masks"},
    {0x80056754u, 288, "the move rows"},
    {0x80055a98u, 2, "the dummy steps"},
    {0x80056d64u, 56, "the movesets"},
    {0x80054d18u, 112, "the idle clips"},
    {0x80054d88u, 10, "the miss word's places"},
    {0x80054d98u, 56, "the name plates"},
    {0x80054dd0u, 14, "the name plates' places"},
    {0x80054fccu, 28, "the attack clips"},
    {0x80054f90u, 28, "the win reactions"},
    {0x80054fe8u, 60, "the miss words"},
    {0x80054e20u, 15, "the signature moves"},
    {0x80054facu, 20, "the combo reactions"},
    {0x80056cf4u, 56, "the free matcher lists"},
    {0x80056d2cu, 56, "the turn matcher lists"},
    {0x80051590u, 1358, "the camera cut rows"},
    {0x80051ae0u, 28, "the neutral camera"},
    {0x80051b00u, 324, "the camera timeline"},
    {0x80051cc8u, 10240, "the sine table"},
    {0x80055884u, 204, "the move to clip tables"},
    {0x80059c40u, 160, "the song lengths"},
};

// Checked for every edition, the Japanese one included, unlike the option screen's lists below.
// Several entries share a description because they are separate ranges serving the same thing; the
// address in the message tells them apart.
const need LANGUAGE[] = {
    {0x8001e860u, 0x17c, "the font face routine"},
    {0x8001efb0u, 0xd4, "the font face helpers"},
    {0x8004fac0u, 0x58, "the font face helpers"},
    {0x80054558u, 1936, "the font tables"},
    {0x80068438u, 32, "the font faces"},
    {0x800554bcu, 220, "the Dance View labels"},
    {0x80055838u, 4, "the Dance View labels"},
    {0x8004fd40u, 4, "the drawing mode routine"},
    {0x8001dfacu, 0x114, "the option screen's helpers"},
    {0x8004a700u, 0x200, "the option screen's helpers"},
    {0x8004b140u, 0x6c0, "the option screen's helpers"},
    {0x8004bbb0u, 0x150, "the option screen's helpers"},
    {0x8004c5b0u, 0x190, "the option screen's helpers"},
};

// The option screen's executable variables (the Japanese edition's own
// addresses are used as they are).
const need OPTION_EXE[] = {
    {0x8001ea68u, 4, "the text routine"},
    {0x80068458u, 4, "the font and palette variables"},
    {0x80067528u, 3840, "the sprite table"},
    {0x80056d9cu, 4, "the packet pointer"},
    {0x80061498u, 1, "the language byte"},
};

// These addresses lie in mode overlays, so each entry names the overlay whose map is to be asked.
// Like LANGUAGE, the list applies to every edition.
const need MODES[] = {
    {0x8009fdecu, 0x13a, "the Dance View's tables", VELK_OVL_VIEW},
    {0x8009e59cu, 384, "the credits' glyphs", VELK_OVL_ENDING},
    {0x8009ef14u, 90, "the credits' extra codes", VELK_OVL_ENDING},
};

// The option screen's places in its overlay (the Japanese edition names its
// own addresses there, so only the others are mapped).
const need OPTIONS[] = {
    {0x800a3570u, 4, "the option screen's update routine", VELK_OVL_ADVER},
    {0x800a3898u, 4, "the option screen's draw routines", VELK_OVL_ADVER},
    {0x800a5618u, 4, "the option screen's draw routines", VELK_OVL_ADVER},
    {0x800a877cu, 4, "the option screen's draw routines", VELK_OVL_ADVER},
    {0x801a4500u, 256, "the option screen's variables", VELK_OVL_ADVER},
    {0x800ae7fcu, 624, "the option screen's rows", VELK_OVL_ADVER},
    {0x800aec64u, 48, "the test tracks", VELK_OVL_ADVER},
    {0x800aed10u, 740, "the sound test's names", VELK_OVL_ADVER},
};

// Writes the failure text and always returns false, so a caller can return or assign its result
// directly as the failed outcome.
bool report(std::uint32_t pal, const char *what, char *why, std::size_t size)
{
    // A caller that wants only the verdict may pass a null buffer or size 0. Text too long for the
    // buffer is cut and still terminated.
    if (why && size)
        snprintf(why, size, "0x%08x, %s", pal, what);
    return false;
}

// Asks about a named edition, not the one currently set, which lets an edition be tested without
// switching to it.
bool known(int edition, int overlay, std::uint32_t pal)
{
    return overlay == EXE ? velk_ra_known_of(edition, pal) : velk_ra_ovl_known_of(edition, overlay, pal);
}

// Every list in order; false with the first address edition's map lacks.
template <std::size_t N> bool check(int edition, const need (&list)[N], char *why, std::size_t size)
{
    // A gap in the middle of a range goes unnoticed when both ends are mapped; a range with such a
    // gap has to be split into several entries. The message gives the start of the range even if
    // it was the end that failed.
    for (const need &n : list)
        if (!known(edition, n.overlay, n.pal) || !known(edition, n.overlay, n.pal + n.size - 1))
            return report(n.pal, n.what, why, size);
    return true;
}

// The language folder's lists for an edition.
int maps_language(int edition, char *why, std::size_t size)
{
    if (why && size)
        why[0] = 0;
    // The lists run in a fixed order and stop at the first failure, so why keeps the earliest
    // missing address.
    if (!check(edition, LANGUAGE, why, size) || !check(edition, MODES, why, size))
        return 0;
    // The Japanese edition names its own option screen addresses.
    return edition == VELK_REGION_JA || (check(edition, OPTION_EXE, why, size) && check(edition, OPTIONS, why, size));
}

} // namespace

// Returns 1 when the current edition maps everything shared, else 0 with the reason in why. Beyond
// the fixed list it tries each stage and dancer slot, which changes the selected stage and slot:
// after a full pass they are left at 11 and 13.
int velk_content_maps_shared(const velk_exe *exe, char *why, std::size_t size)
{
    if (why && size)
        why[0] = 0;
    // Has to come before the stage loop, which reads the name table through this same map.
    if (!check(velk_region_get(), SHARED, why, size))
        return 0;
    int ok = 1;
    // Stops as soon as ok drops to 0, so a later stage can't overwrite the first reason.
    for (int s = 0; s < 12 && ok; s++) {
        char name[32], code[8] = "";
        // The table holds 4-byte pointers: stage 11 reads the one at 0x80059a7c, the last word of
        // the 48 bytes checked above.
        velk_exe_string(exe, velk_exe_ptr(exe, 0x80059a50u + 4u * static_cast<std::uint32_t>(s)), name, sizeof name);
        // The stage's code is what stands between "ST_" and the next dot: "ST_AB.X" would give
        // "AB". Without the prefix or the dot, code stays empty.
        if (const char *st = strstr(name, "ST_")) {
            const char *dot = strchr(st + 3, '.');
            const std::size_t n = dot ? static_cast<std::size_t>(dot - st - 3) : 0;
            // Leaves room for the terminator, so at most 7 characters are taken; a longer code is
            // not cut but left empty.
            if (n < sizeof code) {
                memcpy(code, st + 3, n);
                code[n] = 0;
            }
        }
        // Selected before the lookups below, so that they are made with this stage current.
        velk_region_set_stage(s);
        // The fixed address is tried first and is itself reported if unmapped; only when it is
        // known are the stage's own tables looked into. Zero means nothing is missing.
        std::uint32_t missing = velk_ra_known(0x801e182cu) ? velk_extract_stage_missing(code) : 0x801e182cu;
        if (missing)
            ok = report(missing, "a stage overlay's tables", why, size);
    }
    for (int d = 0; d < 14 && ok; d++) {
        // velk_extract_dancer_missing answers for the calling thread's slot, so the slot must be
        // set first, on this same thread.
        velk_region_set_slot(d);
        // 0x801da7e4 is where the dancer overlay is loaded (VELK_DANCER_OVERLAY). If that is
        // unmapped, it is the address reported and the slot's routines are not examined.
        std::uint32_t missing = velk_ra_known(0x801da7e4u) ? velk_extract_dancer_missing(d) : 0x801da7e4u;
        if (missing)
            ok = report(missing, "a dancer overlay's routines or attack art", why, size);
    }
    return ok;
}

int velk_content_maps_language(char *why, std::size_t size)
{
    return maps_language(velk_region_get(), why, size);
}

// Tests any edition by number without the executable, so it covers the fixed lists only and not
// the stage and dancer overlays. When SHARED fails, maps_language is not called, which matters
// because it clears why and would erase the reason.
int velk_content_maps_edition(int edition, char *why, std::size_t size)
{
    if (why && size)
        why[0] = 0;
    return check(edition, SHARED, why, size) && maps_language(edition, why, size);
}
