// The string library's pattern functions (find, match, gmatch, gsub) as the
// sandbox's own: Lua's matcher backtracks in C, where the count hook never
// runs, so a pattern like ("a*"):rep(8) .. "b" could hold a call for hours.
// These match the library's patterns and results, and count their matcher
// steps against the running call's budget, failing the call past it.
#include <cctype>
#include <cstddef>
#include <cstring>
#include <lua.hpp>

#include "script/script.h"

namespace {

constexpr int MAX_CAPTURES = 32; // as the library's LUA_MAXCAPTURES
constexpr int MAX_DEPTH = 200;   // nested matcher calls, as the library's
// Both markers are negative, so neither can be mistaken for a real length. A "(" capture holds
// CAP_UNFINISHED until its ")" is met; a "()" capture holds CAP_POSITION from the start, so
// capture_to_close passes over it.
constexpr std::ptrdiff_t CAP_UNFINISHED = -1;
constexpr std::ptrdiff_t CAP_POSITION = -2;
constexpr char ESC = '%';
constexpr char SPECIALS[] = "^$*+?.([%-";
// Steps counted locally before they are charged to the budget, and what a
// step costs in the budget's units: one turn of the matcher does about the
// work of a few Lua instructions.
constexpr std::uint64_t CHARGE_EVERY = 4096;
constexpr std::uint64_t STEP_COST = 4;

// State shared by the nested matcher calls of one search. restart resets level and depth for a new
// starting point, while steps runs on across starts, so many short failed attempts still add up to
// a charge. Entries of capture at or above level are stale.
struct match_state {
    const char *src_init, *src_end, *p_end;
    lua_State *L;
    int depth;
    int level;
    std::uint64_t steps;
    struct {
        const char *init;
        std::ptrdiff_t len;
    } capture[MAX_CAPTURES];
};

// The cctype functions need a value in unsigned char's range; a plain char may be negative for
// bytes from 0x80 up.
unsigned char uc(char c)
{
    return static_cast<unsigned char>(c);
}

void charge(match_state *ms)
{
    const std::uint64_t n = ms->steps;
    // Cleared before the spend, which can fail the call and not come back here. A full count of
    // 4096 steps costs 4096 * 4 = 16384 units.
    ms->steps = 0;
    velk_script_spend(ms->L, n * STEP_COST);
}

// One step of matcher work.
inline void tick(match_state *ms)
{
    if (++ms->steps >= CHARGE_EVERY)
        charge(ms);
}

// Steps for n bytes compared at once.
inline void tick_bytes(match_state *ms, std::size_t n)
{
    // One step stands for 16 bytes, and the tick adds one more, so short compares are counted too.
    // A compare of 1 MiB gives 65536 + 1 steps, charged in one go as 262148 units.
    ms->steps += n / 16;
    tick(ms);
}

const char *match(match_state *ms, const char *s, const char *p);

// Turns the digit of a back reference into a capture index: '1' gives 0. "%0" gives -1 and is
// refused, as is a capture not yet opened or one still open, such as "(a%1)", whose length is not
// known.
int check_capture(match_state *ms, int l)
{
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == CAP_UNFINISHED)
        return luaL_error(ms->L, "invalid capture index %%%d", l + 1);
    return l;
}

// Searches from the newest capture down, so a ")" closes the innermost open one. In "((a)b)" the
// first ")" closes index 1; the second finds that one finished and closes index 0.
int capture_to_close(match_state *ms)
{
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == CAP_UNFINISHED)
            return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the place just after one pattern item, where a repeat sign may stand. That can be p_end
// itself, where callers read the Lua string's closing zero byte.
const char *class_end(match_state *ms, const char *p)
{
    switch (*p++) {
    case ESC:
        if (p == ms->p_end)
            luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    case '[':
        if (*p == '^')
            p++;
        // The body runs before the first test for ']', so a ']' right after "[" or "[^" is a
        // member of the set: "[]]" is the set holding ']'. An escaped character is skipped whole,
        // so "[%]]" ends at its second ']'.
        do {
            if (p == ms->p_end)
                luaL_error(ms->L, "malformed pattern (missing ']')");
            if (*(p++) == ESC && p < ms->p_end)
                p++;
        } while (*p != ']');
        return p + 1;
    default:
        return p;
    }
}

int match_class(int c, int cl)
{
    int res;
    switch (std::tolower(cl)) {
    case 'a': res = std::isalpha(c); break;
    case 'c': res = std::iscntrl(c); break;
    case 'd': res = std::isdigit(c); break;
    case 'g': res = std::isgraph(c); break;
    case 'l': res = std::islower(c); break;
    case 'p': res = std::ispunct(c); break;
    case 's': res = std::isspace(c); break;
    case 'u': res = std::isupper(c); break;
    case 'w': res = std::isalnum(c); break;
    case 'x': res = std::isxdigit(c); break;
    case 'z': res = c == 0; break;
    default: return cl == c;
    }
    // An upper-case class letter is the complement of its lower-case one: "%D" is whatever "%d" is
    // not. Characters that name no class have already returned above as plain literals, which is
    // how "%." matches a dot.
    if (std::isupper(cl))
        res = !res;
    return res;
}

// Whether c is in the set [p .. ec] (p at '[', ec at its ']').
int match_bracket(int c, const char *p, const char *ec)
{
    int sig = 1;
    if (*(p + 1) == '^') {
        sig = 0;
        p++;
    }
    while (++p < ec) {
        if (*p == ESC) {
            p++;
            if (match_class(c, uc(*p)))
                return sig;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            p += 2;
            if (uc(*(p - 2)) <= c && c <= uc(*p))
                return sig;
        } else if (uc(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

int single_match(match_state *ms, const char *s, const char *p, const char *ep)
{
    // The end of the subject matches no single item, which is what stops the loops in max_expand
    // and min_expand. The test must come before *s is used, since a Lua string's closing zero
    // would otherwise match "." or "%z".
    if (s >= ms->src_end)
        return 0;
    int c = uc(*s);
    switch (*p) {
    case '.': return 1;
    case ESC: return match_class(c, uc(*(p + 1)));
    case '[': return match_bracket(c, p, ep - 1);
    default: return uc(*p) == c;
    }
}

const char *match_balance(match_state *ms, const char *s, const char *p)
{
    if (p >= ms->p_end - 1)
        luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
    if (*s != *p)
        return nullptr;
    // Starts at one for the opening character just matched. On "(a(b)c)" with "%b()" the count
    // goes 1, 2, 1, 0 and the result is the place after the last ")". The closer is tested first,
    // so a pair of equal characters closes at the second one.
    int b = *p, e = *(p + 1), open = 1;
    while (++s < ms->src_end) {
        tick(ms);
        if (*s == e) {
            if (--open == 0)
                return s + 1;
        } else if (*s == b) {
            open++;
        }
    }
    return nullptr;
}

const char *max_expand(match_state *ms, const char *s, const char *p, const char *ep)
{
    // Counts as many repeats as fit, then tries the rest of the pattern from the longest run down.
    // For "a*ab" on "aaab" i reaches 3, where "ab" fails against "b"; at i = 2 it matches and the
    // end is offset 4.
    std::ptrdiff_t i = 0;
    while (single_match(ms, s + i, p, ep)) {
        tick(ms);
        i++;
    }
    while (i >= 0) {
        if (const char *res = match(ms, s + i, ep + 1))
            return res;
        i--;
    }
    return nullptr;
}

const char *min_expand(match_state *ms, const char *s, const char *p, const char *ep)
{
    for (;;) {
        // The rest of the pattern is tried before another repeat is taken, so the shortest run
        // wins. The steps are counted inside match, which is entered on each turn.
        if (const char *res = match(ms, s, ep + 1))
            return res;
        if (!single_match(ms, s, p, ep))
            return nullptr;
        s++;
    }
}

const char *start_capture(match_state *ms, const char *s, const char *p, std::ptrdiff_t what)
{
    int level = ms->level;
    if (level >= MAX_CAPTURES)
        luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    // The level is raised before the rest is matched, so that the nested calls can close or refer
    // to this capture. If the rest fails, it is dropped again and the caller can backtrack with
    // the captures as they were.
    ms->level = level + 1;
    const char *res = match(ms, s, p);
    if (!res)
        ms->level--;
    return res;
}

const char *end_capture(match_state *ms, const char *s, const char *p)
{
    int l = capture_to_close(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char *res = match(ms, s, p);
    // The capture is opened again on failure, because an earlier repeat may backtrack and close it
    // at a different place.
    if (!res)
        ms->capture[l].len = CAP_UNFINISHED;
    return res;
}

const char *match_capture(match_state *ms, const char *s, int l)
{
    l = check_capture(ms, l);
    std::size_t len = static_cast<std::size_t>(ms->capture[l].len);
    tick_bytes(ms, len);
    if (static_cast<std::size_t>(ms->src_end - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0)
        return s + len;
    return nullptr;
}

// Matches the pattern from p at s and returns the end of the match, or null. Items with one
// possible outcome go round the loop by setting again, using no depth; captures and repeats
// recurse, because the rest of the pattern must be tried before they can settle. Each normal exit
// gives its depth back; an error leaves it lowered until restart.
const char *match(match_state *ms, const char *s, const char *p)
{
    if (ms->depth-- == 0)
        luaL_error(ms->L, "pattern too complex");
    tick(ms);
    for (;;) {
        if (p == ms->p_end)
            break;
        bool again = false;
        switch (*p) {
        case '(':
            if (*(p + 1) == ')')
                s = start_capture(ms, s, p + 2, CAP_POSITION);
            else
                s = start_capture(ms, s, p + 1, CAP_UNFINISHED);
            break;
        case ')':
            s = end_capture(ms, s, p + 1);
            break;
        case '$':
            if (p + 1 == ms->p_end) {
                s = s == ms->src_end ? s : nullptr;
                break;
            }
            goto dflt;
        case ESC:
            switch (*(p + 1)) {
            case 'b':
                s = match_balance(ms, s, p + 2);
                if (s) {
                    p += 4;
                    again = true;
                }
                break;
            case 'f': {
                p += 2;
                if (*p != '[')
                    luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                const char *ep = class_end(ms, p);
                char previous = s == ms->src_init ? '\0' : *(s - 1);
                // A frontier takes no characters: it holds where the previous character is outside
                // the set and the next inside. For "%f[%w]" on " hi" it holds at offset 1. Both
                // ends of the subject count as a zero byte, the far one read from the string's
                // terminator.
                if (!match_bracket(uc(previous), p, ep - 1) && match_bracket(uc(*s), p, ep - 1)) {
                    p = ep;
                    again = true;
                } else {
                    s = nullptr;
                }
                break;
            }
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                s = match_capture(ms, s, uc(*(p + 1)));
                if (s) {
                    p += 2;
                    again = true;
                }
                break;
            default:
                goto dflt;
            }
            break;
        default:
        dflt: {
            const char *ep = class_end(ms, p);
            if (!single_match(ms, s, p, ep)) {
                // The item does not fit here, but these three signs allow zero repeats, so
                // matching goes on after the sign. With '+' or no sign the whole attempt fails.
                if (*ep == '*' || *ep == '?' || *ep == '-') {
                    p = ep + 1;
                    again = true;
                } else {
                    s = nullptr;
                }
                break;
            }
            switch (*ep) {
            case '?':
                if (const char *res = match(ms, s + 1, ep + 1)) {
                    s = res;
                } else {
                    p = ep + 1;
                    again = true;
                }
                break;
            case '+': s = max_expand(ms, s + 1, p, ep); break;
            case '*': s = max_expand(ms, s, p, ep); break;
            case '-': s = min_expand(ms, s, p, ep); break;
            default:
                s++;
                p = ep;
                again = true;
                tick(ms);
            }
            break;
        }
        }
        if (!again)
            break;
    }
    ms->depth++;
    return s;
}

// The plain search, counted like the matcher.
const char *find_plain(match_state *ms, const char *s1, std::size_t l1, const char *s2, std::size_t l2)
{
    if (l2 == 0)
        return s1;
    if (l2 > l1)
        return nullptr;
    l2--;
    // With l2 now the length after the first byte, l1 becomes the number of places where a match
    // can start. For "ab" in "xab" that is 2, so memchr cannot find a start whose tail would run
    // past the end.
    l1 -= l2;
    const char *init;
    while (l1 > 0 && (init = static_cast<const char *>(std::memchr(s1, *s2, l1))) != nullptr) {
        tick_bytes(ms, static_cast<std::size_t>(init - s1) + l2);
        init++;
        if (std::memcmp(init, s2 + 1, l2) == 0)
            return init - 1;
        l1 -= static_cast<std::size_t>(init - s1);
        s1 = init;
    }
    return nullptr;
}

std::size_t get_capture(match_state *ms, int i, const char *s, const char *e, const char **cap, bool *position)
{
    *position = false;
    // With no captures, index 0 stands for the whole match from s to e; a higher index is an
    // error.
    if (i >= ms->level) {
        if (i != 0)
            luaL_error(ms->L, "invalid capture index %%%d", i + 1);
        *cap = s;
        return static_cast<std::size_t>(e - s);
    }
    std::ptrdiff_t len = ms->capture[i].len;
    *cap = ms->capture[i].init;
    if (len == CAP_UNFINISHED)
        luaL_error(ms->L, "unfinished capture");
    if (len == CAP_POSITION) {
        // A position goes onto the Lua stack as a 1-based number instead of coming back as text,
        // so a caller seeing *position set must use that value and not cap.
        lua_pushinteger(ms->L, (ms->capture[i].init - ms->src_init) + 1);
        *position = true;
        return 0;
    }
    return static_cast<std::size_t>(len);
}

void push_capture(match_state *ms, int i, const char *s, const char *e)
{
    const char *cap;
    bool position;
    std::size_t len = get_capture(ms, i, s, e, &cap, &position);
    if (!position)
        lua_pushlstring(ms->L, cap, len);
}

int push_captures(match_state *ms, const char *s, const char *e)
{
    // A null s, as find passes, leaves out the whole match when there are no captures, since find
    // has already pushed its bounds.
    int n = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, n, "too many captures");
    for (int i = 0; i < n; i++)
        push_capture(ms, i, s, e);
    return n;
}

bool no_specials(const char *p, std::size_t l)
{
    std::size_t upto = 0;
    do {
        if (std::strpbrk(p + upto, SPECIALS))
            return false;
        // strpbrk stops at a zero byte, so a pattern holding some is searched piece by piece. For
        // "a\0.b" the first piece is "a", then upto is 2 and the dot is found.
        upto += std::strlen(p + upto) + 1;
    } while (upto <= l);
    return true;
}

void prepare(match_state *ms, lua_State *L, const char *s, std::size_t ls, const char *p, std::size_t lp)
{
    ms->L = L;
    ms->src_init = s;
    ms->src_end = s + ls;
    ms->p_end = p + lp;
    ms->steps = 0;
}

void restart(match_state *ms)
{
    ms->level = 0;
    ms->depth = MAX_DEPTH;
}

// A 1-based position (negative: from the end) as an offset into a string
// of len bytes.
std::size_t start_at(lua_Integer pos, std::size_t len)
{
    // For a length of 5, position 2 gives 1, -2 gives 3, and 0 or -9 gives 0. A positive position
    // is not capped, so callers must check the result against the length.
    if (pos > 0)
        return static_cast<std::size_t>(pos) - 1;
    if (pos == 0 || pos < -static_cast<lua_Integer>(len))
        return 0;
    return len + static_cast<std::size_t>(pos);
}

int find_aux(lua_State *L, bool find)
{
    std::size_t ls, lp;
    const char *s = luaL_checklstring(L, 1, &ls);
    const char *p = luaL_checklstring(L, 2, &lp);
    std::size_t init = start_at(luaL_optinteger(L, 3, 1), ls);
    // A start equal to the length is allowed, so an empty pattern can match at the end: find on
    // "abc" from 4 with "" gives 4 and 3.
    if (init > ls) {
        luaL_pushfail(L);
        return 1;
    }
    match_state ms;
    if (find && (lua_toboolean(L, 4) || no_specials(p, lp))) {
        prepare(&ms, L, s, ls, p, lp);
        if (const char *s2 = find_plain(&ms, s + init, ls - init, p, lp)) {
            lua_pushinteger(L, (s2 - s) + 1);
            lua_pushinteger(L, static_cast<lua_Integer>((s2 - s) + lp));
            return 2;
        }
    } else {
        const char *s1 = s + init;
        const bool anchor = *p == '^';
        if (anchor) {
            p++;
            lp--;
        }
        prepare(&ms, L, s, ls, p, lp);
        do {
            restart(&ms);
            if (const char *res = match(&ms, s1, p)) {
                if (find) {
                    lua_pushinteger(L, (s1 - s) + 1);
                    lua_pushinteger(L, res - s);
                    return push_captures(&ms, nullptr, nullptr) + 2;
                }
                return push_captures(&ms, s1, res);
            }
        } while (s1++ < ms.src_end && !anchor);
    }
    luaL_pushfail(L);
    return 1;
}

int str_find(lua_State *L)
{
    return find_aux(L, true);
}

int str_match(lua_State *L)
{
    return find_aux(L, false);
}

// Lives in a userdata kept as the closure's third upvalue. Its pointers reach into the subject and
// pattern, which are the first two upvalues and so stay alive as long as the closure.
struct gmatch_state {
    const char *src;
    const char *p;
    const char *last;
    match_state ms;
};

int gmatch_next(lua_State *L)
{
    gmatch_state *gm = static_cast<gmatch_state *>(lua_touserdata(L, lua_upvalueindex(3)));
    // The iterator may be called from another coroutine than the one that made it, so results,
    // errors and charges must go to the current caller's state.
    gm->ms.L = L;
    for (const char *src = gm->src; src <= gm->ms.src_end; src++) {
        restart(&gm->ms);
        const char *e = match(&gm->ms, src, gm->p);
        // An empty match at the end of the previous match is passed over. With "%d*" on "1a" the
        // first result is "1"; the empty match at offset 1 is skipped, and the one at offset 2 is
        // returned.
        if (e && e != gm->last) {
            gm->src = gm->last = e;
            return push_captures(&gm->ms, src, e);
        }
    }
    return 0;
}

int str_gmatch(lua_State *L)
{
    std::size_t ls, lp;
    const char *s = luaL_checklstring(L, 1, &ls);
    const char *p = luaL_checklstring(L, 2, &lp);
    std::size_t init = start_at(luaL_optinteger(L, 3, 1), ls);
    lua_settop(L, 2); // the strings stay with the closure
    gmatch_state *gm = static_cast<gmatch_state *>(lua_newuserdatauv(L, sizeof(gmatch_state), 0));
    // One past the end makes the iterator's loop end at once, so a start beyond the subject gives
    // no matches and no error.
    if (init > ls)
        init = ls + 1;
    prepare(&gm->ms, L, s, ls, p, lp);
    gm->src = s + init;
    gm->p = p;
    gm->last = nullptr;
    lua_pushcclosure(L, gmatch_next, 3);
    return 1;
}

void add_text(match_state *ms, luaL_Buffer *b, const char *s, const char *e)
{
    lua_State *L = ms->L;
    std::size_t l;
    // A number in slot 3 is turned into a string in place, and the slot keeps the text alive while
    // it is read. With "%1-%0", a match "ab" whose first capture is "b" adds "b-ab".
    const char *news = lua_tolstring(L, 3, &l);
    // The replacement is read whole for every match, whatever it adds.
    tick_bytes(ms, l);
    const char *p;
    while ((p = static_cast<const char *>(std::memchr(news, ESC, l))) != nullptr) {
        tick(ms);
        luaL_addlstring(b, news, static_cast<std::size_t>(p - news));
        p++;
        if (*p == ESC) {
            luaL_addchar(b, *p);
        } else if (*p == '0') {
            luaL_addlstring(b, s, static_cast<std::size_t>(e - s));
        } else if (std::isdigit(uc(*p))) {
            const char *cap;
            bool position;
            std::size_t len = get_capture(ms, *p - '1', s, e, &cap, &position);
            if (position)
                luaL_addvalue(b);
            else
                luaL_addlstring(b, cap, len);
        } else {
            luaL_error(L, "invalid use of '%c' in replacement string", ESC);
        }
        l -= static_cast<std::size_t>(p + 1 - news);
        news = p + 1;
    }
    luaL_addlstring(b, news, l);
}

int add_value(match_state *ms, luaL_Buffer *b, const char *s, const char *e, int tr)
{
    lua_State *L = ms->L;
    switch (tr) {
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        int n = push_captures(ms, s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        push_capture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    default:
        add_text(ms, b, s, e);
        return 1;
    }
    // A false or nil result keeps the matched text, and returning 0 tells str_gsub that this match
    // changed nothing.
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        luaL_addlstring(b, s, static_cast<std::size_t>(e - s));
        return 0;
    }
    if (!lua_isstring(L, -1))
        return luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    luaL_addvalue(b);
    return 1;
}

int str_gsub(lua_State *L)
{
    std::size_t srcl, lp;
    const char *src = luaL_checklstring(L, 1, &srcl);
    const char *p = luaL_checklstring(L, 2, &lp);
    const char *last = nullptr;
    int tr = lua_type(L, 3);
    // The default limit allows a match at each character and one at the end. An empty pattern on
    // "abc" with "-" gives "-a-b-c-" and 4 matches.
    lua_Integer max_s = luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl) + 1);
    const bool anchor = *p == '^';
    lua_Integer n = 0;
    int changed = 0;
    luaL_argexpected(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                     "string/function/table");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    if (anchor) {
        p++;
        lp--;
    }
    match_state ms;
    prepare(&ms, L, src, srcl, p, lp);
    while (n < max_s) {
        restart(&ms);
        const char *e = match(&ms, src, p);
        // An empty match where the last one ended does not count; the next branch copies one
        // character and moves on, which keeps the loop from standing still.
        if (e && e != last) {
            n++;
            changed = add_value(&ms, &b, src, e, tr) | changed;
            src = last = e;
        } else if (src < ms.src_end) {
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchor)
            break;
    }
    // With nothing replaced, the original string is returned and the buffer's copy is left unused.
    if (!changed) {
        lua_pushvalue(L, 1);
    } else {
        luaL_addlstring(&b, src, static_cast<std::size_t>(ms.src_end - src));
        luaL_pushresult(&b);
    }
    lua_pushinteger(L, n);
    return 2;
}

} // namespace

// Needs the string library open under its global name, since it overwrites four fields of that
// table. Calls such as s:find(p) reach the new functions too, as the string metatable looks
// methods up in the same table.
void velk_script_open_patterns(lua_State *L)
{
    static const luaL_Reg FUNCS[] = {
        {"find", str_find}, {"match", str_match}, {"gmatch", str_gmatch}, {"gsub", str_gsub}, {nullptr, nullptr},
    };
    lua_getglobal(L, LUA_STRLIBNAME);
    luaL_setfuncs(L, FUNCS, 0);
    lua_pop(L, 1);
}
