-- Style idles: the bearer's first slot follows its keys from the moment his style module is attached, so it is
-- made persistent before the hill opens. His calm mood's idle plays, then its shaky group cross-fades in above
-- it, while an empty breathing chore plays under them as his base idle.
StyleIdleSetPersistentBehavior(1, true)

-- The highest priority among the bearer's controllers that the style idles added (those that played before
-- are left out: his walk, and the animations scripts play above them).
local function IdlePriority(agent, before)
    local highest
    for _, controller in pairs(AgentGetControllers(agent) or {}) do
        local priority = ControllerGetPriority(controller)
        if not before[controller] and priority < 0 and (not highest or priority > highest) then highest = priority end
    end
    return highest or 0
end

function SampleStyle()
    local bearer = "Lantern Bearer"
    if not AgentExists(bearer) then return end
    StyleGuideSetMoodGroupIdle("bearer", "Calm", "", "bearer_idle.anm")
    local before = {}
    for _, controller in pairs(AgentGetControllers(bearer) or {}) do before[controller] = true end
    AgentSetProperty(bearer, "Style Guide", "bearer")
    AgentSetProperty(bearer, "Style Idles On", true)
    AgentSetProperty(bearer, "Style Idle", "Calm")
    ThreadStart(function()
        -- The keys' callbacks run in the frame after the one that set them.
        Yield()
        Yield()
        if not AgentExists(bearer) then return end
        Check(string.format("Acting: the Lantern Bearer idles Calm at %d", IdlePriority(bearer, before)))
        AgentSetProperty(bearer, "Style Idle", "Calm(Shaky)")
        Yield()
        Yield()
        if not AgentExists(bearer) then return end
        Check(string.format("Acting: Calm(Shaky) fades in at %d", IdlePriority(bearer, before)))
    end)
end
