-- Acting: the agent map ties the hill's agents to their actors and models, and the bearer's style guide
-- holds his moods, whose idles scripts may change.

local bearer = "Lantern Bearer"
local actor = AgentToActor(bearer)
Check("Acting: " .. bearer .. " is played by " .. actor)
Check("Acting: " .. actor .. " plays " .. ActorToAgent(actor))
Check("Acting: models " .. table.concat(AgentToModels(bearer) or {}, ", "))
Check("Acting: the calm shaky idle is set: "
      .. tostring(StyleGuideSetMoodGroupIdle("bearer", "Calm", "Shaky", "bearer_idle.anm")))
-- The guide has no angry mood: the engine says so, once, in the restored game.
if loaded then
    Check("Acting: the angry idle is set: "
          .. tostring(StyleGuideSetMoodGroupIdle("bearer", "Angry", "", "bearer_idle.anm")))
end
