-- An attack that throws a volley of stars: on the beat after the dancer
-- launches its attack, streaks of light run from its chest to the target's,
-- stars from
-- the dancer's own attack sheet spin round the target, sparks rise from the
-- dancer, a glow swells on the target and the picture shimmers under it;
-- then everything fades and the effect ends.
--
-- The launch is decided at the bar's judging, a little after its beat; the
-- volley waits for the next beat, so that the throw lands on the music and
-- the game knows its moment a beat ahead (a sound output that lags, such as
-- a wireless one, then still plays it on that beat).
--
-- Params (the dancer's [effect] section): length, the ticks the volley
-- lasts; stars, how many stars circle the target (1..16); row, the sheet's
-- palette row of the stars (the sheet has two); radius, the stars' circle
-- round the target; colour, the glow's centre colour {r, g, b}; cue, the
-- sound cue of the throw; hit, the sound cue of the strike (the attack
-- clip's attack event), each from the dancer's own sound bank.
--
-- The sheet holds sixteen 16 x 16 cells in four rows, a burst growing from
-- cell to cell, and a streak strip below them that the bands draw.
local M = {}

local CELL = 16
local STREAK_V = 64 -- the strip's first row; 16 rows high
local SPARKS = 6
local BANDS = 3

local function int(v, default)
    return math.tointeger(v) or default
end

function M.init(self, ctx)
    local p = self.params or {}
    self.length = math.max(int(p.length, 72), 8)
    self.count = math.min(math.max(int(p.stars, 8), 1), 16)
    self.row = math.min(math.max(int(p.row, 0), 0), 1)
    self.radius = int(p.radius, 420)
    local c = type(p.colour) == 'table' and p.colour or {}
    self.colour = { int(c[1], 255), int(c[2], 220), int(c[3], 140) }
    self.cue = int(p.cue, -1)
    self.hit = int(p.hit, -1)
    self.left = 0
    self.t = 0
    self.launched = false
    self.waiting = false -- launched, the throw waits for the next beat
    self.stars = velk.draw.sprites(self.count, { bias = -8 })
    self.sparks = velk.draw.billboards(SPARKS, { turned = true })
    self.bands = velk.draw.bands(BANDS, { width = 7000 })
    self.glow = velk.draw.discs(1, { radius = 52000, aspect = { num = 5, den = 4 } })
    self.shimmer = velk.draw.ripples(1, {
        near = 0,
        rows = { first = 120, last = 200, step = 4 },
        width = { base = 24, peak = 160 },
        shift = { divisor = 1024, step = 300 },
        lines = { amp = 8, step = 200, mul = 2, blend = 3 },
    })
end

-- Everything off: the volley is over (or never started).
local function hide(self)
    for i = 1, self.count do
        velk.draw.sprite_off(self.stars, i)
    end
    for i = 1, SPARKS do
        velk.draw.billboard_off(self.sparks, i)
    end
    for i = 1, BANDS do
        velk.draw.band_off(self.bands, i)
    end
    velk.draw.disc_off(self.glow, 1)
    velk.draw.ripple_off(self.shimmer, 1)
end

local function start(self)
    self.waiting = false
    self.left = self.length
    self.t = 0
    if self.cue >= 0 then
        velk.sound.cue(self.cue)
    end
end

-- The body's chest (which 0) or the target's (which 1) in the world, or nil.
local function chest(ctx, which)
    local side = which == 0 and ctx.body or ctx.target
    if not side then
        return nil
    end
    return velk.dancer.point(which, side.chest, 0, 0, 0)
end

local function place(self, ctx)
    local ax, ay, az = chest(ctx, 0)
    local bx, by, bz = chest(ctx, 1)
    if not (ax and bx) then
        hide(self)
        return
    end
    local t, left = self.t, self.left
    -- Up is the way from the dancer's feet to its chest.
    local up = ctx.body and ay < ctx.body.pos[2] and -1 or 1
    -- Brightness: full for most of the volley, fading over its last quarter.
    local fade = math.min(velk.math.idiv(left * 4 * 128, self.length), 128)
    -- The streaks reach further toward the target as the volley goes on.
    local reach = math.min(velk.math.idiv(t * 4096, math.max(velk.math.idiv(self.length, 3), 1)), 4096)
    for i = 1, BANDS do
        local lift = (i - 2) * 40
        local ex = ax + velk.math.asr((bx - ax) * reach, 12)
        local ey = ay + velk.math.asr((by - ay) * reach, 12) + lift
        local ez = az + velk.math.asr((bz - az) * reach, 12)
        local u0 = velk.math.imod(t * 3 + i * 20, 32)
        velk.draw.band(self.bands, i, ax, ay + lift, az, ex, ey, ez, u0, u0 + 31, STREAK_V, STREAK_V + 15, self.row, 1)
    end
    -- The stars circle the target's chest, each a later cell of the burst.
    for i = 1, self.count do
        local a = velk.math.idiv((i - 1) * 4096, self.count) + t * 48
        local x = bx + velk.math.asr(self.radius * velk.math.cos(a), 12)
        local z = bz + velk.math.asr(self.radius * velk.math.sin(a), 12)
        local y = by + up * velk.math.asr(120 * velk.math.sin(a * 2), 12)
        local cell = velk.math.imod(velk.math.idiv(t, 2) + i, 16)
        local u, v = (cell % 4) * CELL, (cell // 4) * CELL
        velk.draw.sprite(self.stars, i, x, y, z, 20000, 20000, u, u + CELL - 1, v, v + CELL - 1, fade, self.row, 1)
    end
    -- Sparks rise from the dancer, turning as they go.
    for i = 1, SPARKS do
        local rise = velk.math.imod(t * 24 + i * 97, 600)
        local a = i * 683
        local x = ax + velk.math.asr(160 * velk.math.cos(a), 12)
        local z = az + velk.math.asr(160 * velk.math.sin(a), 12)
        local cell = 12 + velk.math.imod(i, 4)
        velk.draw.billboard(self.sparks, i, x, ay + up * rise, z, (cell % 4) * CELL, (cell // 4) * CELL, CELL, CELL, 160,
            fade, 1 - self.row, { abr = 1 })
        velk.draw.billboard_turn(self.sparks, i, t * 64 + i * 512)
    end
    -- The glow on the target swells and fades with the volley.
    local c = self.colour
    local g = fade * 2
    velk.draw.disc(self.glow, 1, bx, by, bz, velk.math.idiv(c[1] * g, 256), velk.math.idiv(c[2] * g, 256),
        velk.math.idiv(c[3] * g, 256), 0, 0, 0, 1)
    -- The picture shimmers round the target while the streaks land.
    velk.draw.ripple(self.shimmer, 1, bx, by, bz, t * 128, 1024)
end

-- The attack clip's attack event: the volley strikes (it starts here when
-- no launch was seen), and the strike's sound plays.
function M.event(self, ctx, a, b, info)
    if self.left <= 0 then
        start(self)
    end
    return self.hit
end

function M.frame(self, ctx, n)
    -- A new launch (the body's launched flag rising) throws the volley on
    -- the next beat.
    local launched = ctx.body ~= nil and ctx.body.flags & 8 ~= 0
    if launched and not self.launched then
        self.waiting = true
    elseif self.waiting and ctx.gate & velk.gate.beat ~= 0 then
        start(self)
    end
    self.launched = launched
    if self.left <= 0 then
        hide(self)
        return
    end
    self.t = self.t + n
    self.left = math.max(self.left - n, 0)
    if self.left == 0 then
        hide(self)
    else
        place(self, ctx)
    end
end

function M.active(self)
    return self.left > 0
end

return M
