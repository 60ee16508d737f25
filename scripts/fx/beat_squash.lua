-- An attack that squashes its target on every beat: the target's height
-- wobbles and dies away, its partner's too when the dancer's data asks.
--
-- Params (the dancer's [effect] section): amp, the squash at the beat
-- (4096 = the whole height); decay, the ticks the wobble lasts; rate, the
-- wobble's angle step a tick (4096 a turn); partner, whether the target's
-- partner is squashed as well.
local M = {}

function M.init(self, ctx)
    local p = self.params or {}
    self.amp = math.tointeger(p.amp) or 1024
    self.decay = math.max(math.tointeger(p.decay) or 12, 1)
    self.rate = math.tointeger(p.rate) or 512
    self.partner = p.partner == true
    self.left = 0
    self.phase = 0
end

-- The target's z scale and y squash for the wobble's present strength.
local function shape(self)
    local strength = velk.math.idiv(self.amp * self.left, self.decay)
    local w = velk.math.asr(strength * velk.math.sin(self.phase), 12)
    return 4096 + velk.math.idiv(w, 2), 4096 - w
end

function M.frame(self, ctx, n)
    if ctx.gate & velk.gate.beat ~= 0 then
        self.left = self.decay
        self.phase = 0
    end
    if self.left > 0 then
        self.left = math.max(self.left - n, 0)
        self.phase = self.phase + self.rate * n
    end
    local on = self.left > 0
    local z, y = shape(self)
    velk.dancer.deform(1, on, z, y)
    if self.partner then
        velk.dancer.deform(2, on, z, y)
    end
end

function M.active(self)
    return self.left > 0
end

return M
