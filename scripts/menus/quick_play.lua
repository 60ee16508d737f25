-- Quick play: a versus battle when two players can play, else the story
-- ladder. A menu script returns a function of the menu context that answers
-- an action name, { menu = "<name>" } or { action = "<name>" }.
return function(ctx)
  if ctx.two_pads then
    return "versus"
  end
  return "ladder"
end
