-- The engine's debug stage, DEBUG: a stage made wholly of the engine's own
-- content, for dancers without a stage and rounds whose stage fails to load.
-- A checked floor with the dancers' places and the centre marked, coloured
-- posts at the corners and a plain wall around, each face in one flat colour
-- so that it looks the same with or without lights; camera paths in front;
-- the song the engine makes from the stage's chart.
--
-- World units: y is up, the floor is y = 0, the dancers stand near x = -784
-- and x = 784, and the cameras look from +z.

local TILE = 400        -- floor tile size
local HALF = 10         -- tiles from the centre tile to the floor's edge
local WALL = (HALF + 0.5) * TILE
local WALL_HEIGHT = 3000
local SKIRTING = 300    -- the skirting band's height
local SEGMENT = 700     -- a wall piece's width at most, so that no piece gets too large to draw

local function round(v)
    return math.floor(v + 0.5)
end

-- A camera path of `keys` records, eased at both ends, between two views:
-- each {eye's angle round the centre (degrees, 0 in front), its distance,
-- its height, the target's height, the target's x}.
local function path(keys, from, to)
    local records = {}
    for j = 0, keys - 1 do
        local d = j / (keys - 1)
        local s = d * d * (3 - 2 * d)
        local function mix(k)
            return from[k] + (to[k] - from[k]) * s
        end
        local a = math.rad(mix(1))
        local r = mix(2)
        records[#records + 1] = {
            round(math.sin(a) * r), round(mix(3)), round(math.cos(a) * r),
            round(mix(5)), round(mix(4)), 0,
        }
    end
    return { records = records }
end

-- Corner posts' colours: bright enough to tell the four corners apart.
local CORNERS = {
    { x = -1, z = 1, rgb = { 230, 70, 60 } },   -- front left: red
    { x = 1, z = 1, rgb = { 60, 200, 80 } },    -- front right: green
    { x = 1, z = -1, rgb = { 70, 110, 235 } },  -- back right: blue
    { x = -1, z = -1, rgb = { 235, 210, 60 } }, -- back left: yellow
}

-- The floor's tile colours: a grey check, the centre white, the dancers'
-- places in the sides' colours (player 1 on the left, player 2 on the right)
-- and the x and z axes a shade warmer and cooler than the check.
local function tile_colour(i, k)
    if i == 0 and k == 0 then
        return { 235, 235, 235 }
    elseif k == 0 and i == -2 then
        return { 200, 80, 70 }
    elseif k == 0 and i == 2 then
        return { 70, 100, 200 }
    end
    local grey = (i + k) % 2 == 0 and 150 or 118
    if k == 0 then
        return { grey + 30, grey, grey - 10 }
    elseif i == 0 then
        return { grey - 10, grey, grey + 30 }
    end
    return { grey, grey, grey + 8 }
end

local function quad(faces, a, b, c, d, fields)
    local f = { a, b, c, d }
    for key, value in pairs(fields) do
        f[key] = value
    end
    faces[#faces + 1] = f
end

-- An upright box from (x0, 0, z0) to (x1, h, z1): its four sides, each a
-- shade of `rgb`, and its top.
local function post(faces, x0, z0, x1, z1, h, rgb)
    local function shade(f)
        return { math.min(255, round(rgb[1] * f)), math.min(255, round(rgb[2] * f)),
            math.min(255, round(rgb[3] * f)) }
    end
    quad(faces, { x0, 0, z1 }, { x1, 0, z1 }, { x1, h, z1 }, { x0, h, z1 }, { rgb = shade(1) })
    quad(faces, { x1, 0, z1 }, { x1, 0, z0 }, { x1, h, z0 }, { x1, h, z1 }, { rgb = shade(0.8) })
    quad(faces, { x1, 0, z0 }, { x0, 0, z0 }, { x0, h, z0 }, { x1, h, z0 }, { rgb = shade(0.6) })
    quad(faces, { x0, 0, z0 }, { x0, 0, z1 }, { x0, h, z1 }, { x0, h, z0 }, { rgb = shade(0.8) })
    quad(faces, { x0, h, z1 }, { x1, h, z1 }, { x1, h, z0 }, { x0, h, z0 }, { rgb = shade(1.15) })
end

local function geometry()
    local faces = {}
    -- The floor: one tile a face, centred on the origin, drawn behind
    -- everything that stands on it.
    for k = -HALF, HALF do
        for i = -HALF, HALF do
            local x0, x1 = (i - 0.5) * TILE, (i + 0.5) * TILE
            local z0, z1 = (k - 0.5) * TILE, (k + 0.5) * TILE
            quad(faces, { x0, 0, z1 }, { x1, 0, z1 }, { x1, 0, z0 }, { x0, 0, z0 },
                { rgb = tile_colour(i, k), floor = true })
        end
    end
    -- The wall round the floor, facing in: a lighter skirting under a
    -- plain slate wall.
    local bands = { { 0, SKIRTING, { 84, 92, 116 } }, { SKIRTING, WALL_HEIGHT, { 50, 56, 76 } } }
    local pieces = math.ceil(2 * WALL / SEGMENT)
    local step = 2 * WALL / pieces
    for side = 0, 3 do
        for p = 0, pieces - 1 do
            local u0, u1 = -WALL + p * step, -WALL + (p + 1) * step
            local a, b
            if side == 0 then     -- back (z = -WALL)
                a, b = { u0, -WALL }, { u1, -WALL }
            elseif side == 1 then -- right (x = WALL)
                a, b = { WALL, u0 }, { WALL, u1 }
            elseif side == 2 then -- front (z = WALL)
                a, b = { -u0, WALL }, { -u1, WALL }
            else                  -- left (x = -WALL)
                a, b = { -WALL, -u0 }, { -WALL, -u1 }
            end
            for _, band in ipairs(bands) do
                local y0, y1 = band[1], band[2]
                quad(faces, { a[1], y0, a[2] }, { b[1], y0, b[2] }, { b[1], y1, b[2] }, { a[1], y1, a[2] },
                    { rgb = band[3] })
            end
        end
    end
    -- A post at each corner of the dancing space.
    local reach, width = 2200, 80
    for _, c in ipairs(CORNERS) do
        local x, z = c.x * reach, c.z * reach
        post(faces, x - width, z - width, x + width, z + width, 1400, c.rgb)
    end
    return {
        nodes = {
            {},
            -- The dancers' places and the centre, as marker points.
            { parent = 1, points = { { -784, 0, 0 }, { 784, 0, 0 }, { 0, 0, 0 } } },
        },
        faces = faces,
    }
end

return {
    name = 'Debug',
    data = 'stage.vdat',
    music = '@chart',
    geometry = geometry,
    camera = {
        -- The opening: down from high on the left to the front.
        path(24, { -50, 4000, 1800, 900, 0 }, { 0, 3400, 1000, 800, 0 }),
        -- A slow sweep in front, from the right to the left.
        path(48, { 35, 3200, 900, 800, 0 }, { -35, 3200, 900, 800, 0 }),
        -- High and wide, looking down on the whole floor.
        path(32, { -20, 3600, 2300, 500, 0 }, { 20, 3600, 2300, 500, 0 }),
        -- Low and closer, moving in.
        path(32, { 10, 3000, 500, 850, 0 }, { -5, 2600, 500, 850, 0 }),
    },
}
