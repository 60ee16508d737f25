-- A ring of lamps circling above the floor, each with a beam that sweeps
-- down to the floor's centre, coloured floor triangles that pulse on the
-- frame count, a searchlight on the centre and a lens flare that flashes
-- when the camera looks the way it first looked: the sample stage's
-- decorations, made
-- once as scene object lists and moved every other tick, so that the
-- engine draws them blended between their positions.
--
-- Params (the stage's [behaviour] section): lamps, how many (1..32);
-- radius, the ring's radius; height, the lamps' height over the floor;
-- speed, the ring's turn a frame (4096 a turn); flare, how many of the
-- lamps sparkle in the flare (0 none).
--
-- The flare's light is the direction of the camera's first view, so it is
-- made at the first step that knows the camera.
local M = {}

local TURN = 2 * math.pi / 4096

local function lamp_at(self, i, t)
    local a = (i - 1) * 4096 / self.count + t * self.speed
    return math.cos(a * TURN) * self.radius, math.sin(a * TURN) * self.radius
end

-- A lamp's colour: the hue goes round the ring.
local function colour(self, i)
    local k = (i - 1) / self.count * 3
    local r = math.max(0, 1 - math.abs(k - 0) , 1 - math.abs(k - 3))
    local g = math.max(0, 1 - math.abs(k - 1))
    local b = math.max(0, 1 - math.abs(k - 2))
    return math.floor(64 + 191 * r), math.floor(64 + 191 * g), math.floor(64 + 191 * b)
end

function M.init(self, ctx)
    local p = self.params or {}
    self.count = math.min(math.max(math.tointeger(p.lamps) or 8, 1), 32)
    self.radius = tonumber(p.radius) or 1200
    self.height = tonumber(p.height) or 1000
    self.speed = tonumber(p.speed) or 24
    self.sparkles = math.min(math.max(math.tointeger(p.flare) or 0, 0), self.count)
    self.t = 0
    self.lamps = velk.scene.billboards(self.count, { otz = 'floor' })
    self.beams = velk.scene.lines(self.count, { style = 'taper', width = 9000, bins = 6 })
    self.tiles = velk.scene.tris(4, { bins = 30 })
    self.cone = velk.scene.cones(1, { colour = { 56, 48, 12 }, spot = { 72, 64, 20 }, top = math.floor(self.height + 300) })
    if not (self.lamps and self.beams and self.tiles and self.cone) then
        return
    end
    for i = 1, self.count do
        local x, z = lamp_at(self, i, 0)
        local r, g, b = colour(self, i)
        velk.scene.billboard(self.lamps, i, x, self.height, z, 0, 0, 8, 8, 48, 0, -1, 0, 'additive')
        velk.scene.billboard_colour(self.lamps, i, r, g, b)
        velk.scene.line(self.beams, i, x, self.height, z, 0, 0, 0, 'additive', r // 2, g // 2, b // 2, 0, 0, 0)
    end
    local s = self.radius * 0.6
    local corners = { { s, 0 }, { 0, s }, { -s, 0 }, { 0, -s } }
    for i = 1, 4 do
        local a, b = corners[i], corners[i % 4 + 1]
        velk.scene.tri(self.tiles, i, 0, 0, 0, a[1], 0, a[2], b[1], 0, b[2], 'additive',
            40, 20, 60, 10, 10, 10, 10, 10, 10)
    end
    velk.scene.cone_show(self.cone, 1, true)
end

-- Every other tick: the ring turns on, the beams follow their lamps and the
-- floor's centre pulses.
-- The flare along the camera's view, once the camera has a view.
local function make_flare(self)
    local ex, ey, ez, tx, ty, tz = velk.stage.camera()
    if not ex then
        return
    end
    local dx, dy, dz = tx - ex, ty - ey, tz - ez
    local len = math.sqrt(dx * dx + dy * dy + dz * dz)
    if len < 1 then
        return
    end
    local k = 4096 / len
    self.flare = velk.scene.flares(self.sparkles, {
        light = { math.floor(dx * k), math.floor(dy * k), math.floor(dz * k) },
        threshold = 4000,
        radius = 12000,
    })
end

function M.frame(self, ctx, dt)
    if not self.lamps then
        return
    end
    self.t = self.t + dt
    if self.sparkles > 0 and not self.flare then
        make_flare(self)
    end
    for i = 1, self.count do
        local x, z = lamp_at(self, i, self.t)
        velk.scene.billboard_at(self.lamps, i, x, self.height, z)
        velk.scene.line_at(self.beams, i, x, self.height, z, 0, 0, 0)
        if self.flare and i <= self.sparkles then
            velk.scene.flare_point(self.flare, i, x, self.height, z)
        end
    end
    local glow = 40 + math.floor(30 * math.sin(self.t * 8 * TURN))
    local s = self.radius * 0.6
    local corners = { { s, 0 }, { 0, s }, { -s, 0 }, { 0, -s } }
    for i = 1, 4 do
        local a, b = corners[i], corners[i % 4 + 1]
        velk.scene.tri(self.tiles, i, 0, 0, 0, a[1], 0, a[2], b[1], 0, b[2], 'additive',
            glow, glow // 2, glow + 20, 10, 10, 10, 10, 10, 10)
    end
end

return M
