-- An attack that squashes its target on the beat: the dancer throws it on
-- the beat after its launch (decided at the bar's judging, a little after
-- its beat: the throw lands on the music, and the game knows its moment a
-- beat ahead), then the target's height wobbles and dies away on each of
-- the next few beats, its partner's too when the dancer's data asks, and a
-- ring of light on the target's chest fades with each wobble.
--
-- Params (the dancer's [effect] section): amp, the squash at the beat
-- (4096 = the whole height); decay, the ticks the wobble lasts; rate, the
-- wobble's angle step a tick (4096 a turn); partner, whether the target's
-- partner is squashed as well; beats, how many beats squash after the
-- throw; cue, the sound cue of the throw; hit, the sound cue of each
-- squash, each from the dancer's own sound bank.
--
-- The deform's z value takes the place of the body's own scale (ctx's
-- `scale`, about 128 for a dancer of normal size), so the depth wobble is
-- sent as that scale times the factor; the y squash is a plain factor.
local M = {}

function M.init(self, ctx)
    local p = self.params or {}
    self.amp = math.tointeger(p.amp) or 1024
    self.decay = math.max(math.tointeger(p.decay) or 12, 1)
    self.rate = math.tointeger(p.rate) or 512
    self.partner = p.partner == true
    self.beats = math.max(math.tointeger(p.beats) or 4, 1)
    self.cue = math.tointeger(p.cue) or -1
    self.hit = math.tointeger(p.hit) or -1
    self.launched = false
    self.waiting = false -- launched, the throw waits for the next beat
    self.due = 0
    self.left = 0
    self.phase = 0
    self.ring = velk.draw.discs(1, { radius = 24000 })
end

-- The depth and height factors (4096 = 1) for the wobble's present strength.
local function shape(self)
    local strength = velk.math.idiv(self.amp * self.left, self.decay)
    local w = velk.math.asr(strength * velk.math.sin(self.phase), 12)
    return 4096 + velk.math.idiv(w, 2), 4096 - w
end

-- Deforms body k (1 the target, 2 its partner) unless its scale is unknown.
local function deform(k, side, on, z, y)
    if side and side.scale > 0 then
        velk.dancer.deform(k, on, velk.math.idiv(side.scale * z, 4096), y)
    end
end

-- The ring: bright at the beat, fading as the wobble dies; gone with it.
local function ring(self, ctx)
    if not self.ring then
        return
    end
    local x, y, z
    if ctx.target then
        x, y, z = velk.dancer.point(1, ctx.target.chest, 0, 0, 0)
    end
    if self.left <= 0 or not x then
        velk.draw.disc_off(self.ring, 1)
        return
    end
    local glow = velk.math.idiv(255 * self.left, self.decay)
    velk.draw.disc(self.ring, 1, x, y, z, glow, glow, glow, 0, velk.math.asr(glow, 2), velk.math.asr(glow, 1), 1)
end

local function play(cue)
    if cue >= 0 then
        velk.sound.cue(cue)
    end
end

function M.frame(self, ctx, n)
    -- A new launch (the body's launched flag rising) is thrown on the next
    -- beat, which gives the beats after it.
    local launched = ctx.body ~= nil and ctx.body.flags & 8 ~= 0
    local beat = ctx.gate & velk.gate.beat ~= 0
    if launched and not self.launched then
        self.waiting = true
    elseif self.waiting and beat then
        self.waiting = false
        self.due = self.beats
        play(self.cue)
        beat = false
    end
    self.launched = launched
    if self.due > 0 and beat then
        self.due = self.due - 1
        self.left = self.decay
        self.phase = 0
        play(self.hit)
    end
    local was = self.left > 0
    if was then
        self.left = math.max(self.left - n, 0)
        self.phase = self.phase + self.rate * n
    end
    -- The battle keeps the last deform it was given: the step that ends the
    -- wobble still sends the rest shape, so the target stands as before.
    local on = was
    local z, y = shape(self)
    deform(1, ctx.target, on, z, y)
    if self.partner then
        deform(2, ctx.companion, on, z, y)
    end
    ring(self, ctx)
end

function M.active(self)
    return self.left > 0 or self.due > 0 or self.waiting
end

return M
