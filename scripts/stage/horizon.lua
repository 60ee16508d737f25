-- A horizon behind the stage: the panorama's two bands filled with untextured
-- quads, a dusk sky with a far range of peaks on the first band and a line of
-- low hills on the nearer second one. The quads are laid on the band's
-- lattice (a: 256 a column along the strip; b: down the strip, the band's
-- row scale a row) for each of the two column slots, so the peaks alternate
-- as the strip scrolls with the camera's turn.
--
-- Params (the stage's [behaviour] section): top, the sky's row at the top of
-- the band (default 0); ground, the row of the hills' foot (default 192).
local M = {}

local function quad(x0, y0, x1, y1, x2, y2, x3, y3, c0, c1, c2, c3)
    return { bx = { x0, x1, x2, x3 }, by = { y0, y1, y2, y3 }, tex = -1, rgb = { c0, c1, c2, c3 } }
end

-- A peak over [a0, a1] rising to row `top` at `a`: a quad whose two upper
-- corners meet.
local function peak(a0, a, a1, top, foot, rock, snow)
    return quad(a, top, a, top, a0, foot, a1, foot, snow, snow, rock, rock)
end

function M.init(self, ctx)
    local p = self.params or {}
    local top = math.tointeger(p.top) or 0
    local ground = math.tointeger(p.ground) or 192
    local high, low = { 18, 20, 64 }, { 120, 70, 110 }
    local rock, snow = { 52, 36, 80 }, { 150, 130, 190 }
    -- The far band: the sky (its first quad, drawn first), then the peaks.
    local sky = quad(0, top, 256, top, 0, ground, 256, ground, high, high, low, low)
    velk.stage.pano(0, 0, { sky, peak(0, 120, 256, ground - 110, ground, rock, snow) })
    velk.stage.pano(0, 1, {
        sky,
        peak(0, 70, 150, ground - 70, ground, rock, snow),
        peak(100, 190, 256, ground - 90, ground, rock, snow),
    })
    -- The near band: low hills without a sky of their own.
    local hill, dark = { 40, 60, 48 }, { 24, 36, 30 }
    velk.stage.pano(1, 0, { quad(0, ground - 40, 256, ground - 24, 0, ground, 256, ground, hill, hill, dark, dark) })
    velk.stage.pano(1, 1, { quad(0, ground - 24, 256, ground - 44, 0, ground, 256, ground, hill, hill, dark, dark) })
end

return M
