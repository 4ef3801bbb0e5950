-- Acting: the agent map ties the hill's agents to their actors and models, and the bearer's style guide
-- holds his moods, whose idles scripts may change.

local bearer = "Lantern Bearer"
local actor = AgentToActor(bearer)
Print("Acting: " .. bearer .. " is played by " .. actor)
Print("Acting: " .. actor .. " plays " .. ActorToAgent(actor))
Print("Acting: models " .. table.concat(AgentToModels(bearer) or {}, ", "))
Print("Acting: the calm shaky idle is set: "
      .. tostring(StyleGuideSetMoodGroupIdle("bearer", "Calm", "Shaky", "bearer_idle.anm")))
Print("Acting: the angry idle is set: "
      .. tostring(StyleGuideSetMoodGroupIdle("bearer", "Angry", "", "bearer_idle.anm")))
