-- The screens of the game for a contact sheet: an automation script that
-- walks every screen and page in the language of the run and writes a shot
-- of each, numbered in the order visited, into the folder that VELK_SWEEP
-- names (tools/contact_sheets.sh runs it once a language and lays the shots
-- out). With VELK_SWEEP_PART=dview or credits it shoots only the Dance View
-- (run with --dview 0) or the credits (run with --credits).
--
-- A screen that does not come is logged ("sweep: missed ...") and the walk
-- goes on from the main menu: the sheet then lacks that shot.

local OUT = env('VELK_SWEEP') or '.'
local PART = env('VELK_SWEEP_PART') or 'game'
local FIRST = tonumber(env('VELK_SWEEP_FIRST') or '1')
local count = FIRST - 1

local function snap(name)
  count = count + 1
  shot(string.format('%s/%02d_%s.png', OUT, count, name))
  wait()
end

local function screen() return state().screen end

-- Waits up to `limit` frames for a screen, pressing `button` every eighth.
local function reach(name, limit, button)
  for i = 1, limit do
    if screen() == name then return true end
    if button and i % 8 == 0 then press(button) end
    wait()
  end
  log('sweep: missed ' .. name .. ' (at ' .. tostring(screen()) .. ')')
  return false
end

local function menu_is(name)
  local m = state().menu
  return screen() == 'menu' and m and m.name == name
end

-- Waits up to `limit` frames for the menu of that name.
local function on_menu(name, limit)
  for i = 1, limit do
    if menu_is(name) then return true end
    wait()
  end
  log('sweep: missed the menu ' .. name .. ' (at ' .. tostring(screen()) .. ')')
  return false
end

-- Back to the top menu from wherever the walk stands.
local function home()
  for i = 1, 40 do
    -- The menu takes presses once its intro has settled (about a second).
    if menu_is('main') then wait(100) return true end
    local s = screen()
    if s == 'battle' or s == 'practice_result' then
      press('start') wait(45)
    elseif s == 'pause' or s == 'free_prompt' or s == 'versus_prompt' or s == 'end_prompt' then
      -- The last row leaves; a versus prompt may be player two's (w a s d, t).
      press('down') key('s') wait(4) press('down') key('s') wait(4) press('cross') key('t') wait(30)
    elseif s == 'versus' then
      hold('circle') wait(130) release('circle') wait(60)
    elseif s == 'quit' then
      press('circle') wait(10)
    else
      press('circle') wait(30)
    end
    wait(10)
  end
  log('sweep: missed the way back to the menu (at ' .. tostring(screen()) .. ')')
  return false
end

-- The menu's cursor moved down to row n (rows counted from 1) and chosen.
local function choose(n)
  for i = 1, 20 do
    if state().menu and state().menu.cursor == n then break end
    press('down') wait(8)
  end
  if not (state().menu and state().menu.cursor == n) then log('sweep: missed row ' .. n) end
  press('cross')
end

-- Row n of a submenu opened and shot, then left again.
local function submenu_row(n, name, settle)
  choose(n)
  wait(settle or 40)
  snap(name)
end

local function battle_in(limit)
  for i = 1, limit do
    local s = screen()
    if s == 'battle' then return true end
    wait()
  end
  log('sweep: missed the battle (at ' .. tostring(screen()) .. ')')
  return false
end

local function pause_open()
  press('start')
  return reach('pause', 60)
end

if PART == 'dview' then
  if reach('dance_view', 3000) then
    wait(120) snap('dance_view')
    press('triangle') wait(20) snap('dance_view_panel_hidden')
  end
  quit()
  return
end

if PART == 'credits' then
  -- --credits opens the roll already 600 ticks in, lines on screen; a
  -- while later the next lines have risen into view.
  if reach('credits', 3000, nil) then
    wait(2) snap('credits')
    wait(200) snap('credits_rolled')
  end
  quit()
  return
end

-- The title and the top menu, with the help box on from here on.
reach('title', 600)
wait(200)
snap('title')
reach('menu', 600, 'start')
wait(150)
press('select') wait(20)
snap('main_menu')
press('down') wait(20)
snap('main_menu_versus_row')
press('up') wait(20)

-- Escape's question.
key('\27') wait(20)
if reach('quit', 30) then snap('quit_question') press('circle') wait(20) end

-- The story: the dancer select, the loading page, the battle, its pause.
if home() then
  choose(1)
  if reach('select', 600) then
    wait(120) snap('story_select')
    press('cross')
    if reach('loading', 600) then wait(3) snap('story_loading') end
    if battle_in(3000) then
      wait(400) snap('story_battle')
      if pause_open() then wait(40) snap('story_pause') end
      press('down') wait(4) press('cross') wait(30)
    end
  end
end

-- Versus: the grid, the stage, the loading page, the battle, the result.
if home() then
  choose(2)
  if reach('versus', 600) then
    wait(150) snap('versus_select')
    press('cross') wait(40) snap('versus_stage')
    press('cross') wait(20) key('t') wait(10)
    for i = 1, 600 do if screen() == 'loading' or screen() == 'battle' then break end
      if i % 20 == 0 then press('cross') key('t') end wait() end
    if reach('loading', 300) then wait(3) snap('versus_loading') end
    if battle_in(3000) then
      wait(400) snap('versus_battle')
      local ended, reply = console('end win')
      if not ended then log('sweep: the round did not end: ' .. tostring(reply)) end
      if reach('versus_prompt', 3000) then wait(40) snap('versus_result') end
    end
  end
end

-- Practice: its select, the level picker, play, the pause with the manual
-- row, the manual's three tabs.
if home() then
  choose(3)
  if reach('select', 600) then
    wait(120) snap('practice_select')
    press('cross')
    if battle_in(3000) then
      wait(20) snap('practice_level')
      press('cross') wait(300) snap('practice_play')
      if pause_open() then
        wait(40) press('down') wait(10) snap('practice_pause')
        press('cross')
        if reach('manual', 60) then
          wait(40) snap('manual_basics')
          press('r1') wait(30) snap('manual_battle')
          press('r1') wait(30) snap('manual_controls')
          press('circle') wait(30)
        end
      end
    end
  end
end

-- The tutorial: its select with the roulette's opponent, the first page.
if home() then
  choose(3)
  if reach('select', 600) then
    wait(100) press('l1') wait(30) snap('tutorial_select')
    press('cross') wait(10) press('cross')
    if battle_in(3000) then
      for i = 1, 3000 do
        local t = state().tutorial
        if t and t.page == 0 and t.fade >= 15 then break end
        wait()
      end
      wait(5) snap('tutorial_page')
    end
  end
end

-- The options: every page of the options menu, the saves screen and the
-- manual from there, the system page scrolled to its end.
if home() then
  choose(4)
  if on_menu('options', 120) then
    wait(40) snap('options_menu')
    local pages = {'game', 'sound', 'controls', 'system', 'shaders', 'saves'}
    for row, name in ipairs(pages) do
      if not menu_is('options') then break end
      submenu_row(row, 'page_' .. name, 60)
      if name == 'system' then
        for k = 1, 30 do press('down') wait(4) end
        wait(20) snap('page_system_end')
      elseif name == 'saves' then
        press('down') wait(20) snap('page_saves_empty_slot')
      end
      press('circle')
      on_menu('options', 120)
      wait(20)
    end
  end
end

-- The extras menu.
if home() then
  choose(6)
  if on_menu('extras', 120) then wait(40) snap('extras_menu') end
end

home()
log('sweep: ' .. (count - FIRST + 1) .. ' shots')
quit()
