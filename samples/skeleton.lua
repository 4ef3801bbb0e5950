-- The lantern bearer's skeleton (bearer.skl, named by his "Skeleton File" over the skeleton module's set): he
-- stands on his bones, breathes in an idle pose and waves his right arm above it at half strength. Both are
-- held at set times so that the right hand's place can be printed, idle alone and blended; it is printed in
-- the bearer's own frame, so his walk and his turn to the Signpost leave it as it is.
local bearerBones = { "root", "pelvis", "spine", "head", "arm_l", "forearm_l", "hand_l", "arm_r", "forearm_r",
                      "hand_r", "leg_l", "leg_r" }

function SampleBearerSkeleton()
    local name = "Lantern Bearer"
    local count = 0
    for _, bone in ipairs(bearerBones) do
        if AgentHasNode(name, bone) then count = count + 1 end
    end
    Check("Skeleton: the " .. name .. " stands on " .. count .. " bones")
    -- Rounded to hundredths, and a rounded nothing is printed without its sign.
    local function Hundredths(x)
        local r = math.floor(x * 100 + 0.5) / 100
        return r == 0 and 0 or r
    end
    local function Hand()
        local at = AgentWorldToLocal(name, AgentGetWorldPos(name, "hand_r"))
        return string.format("(%.2f, %.2f, %.2f)", Hundredths(at.x), Hundredths(at.y), Hundredths(at.z))
    end
    ThreadStart(function()
        local idle = PlayAnimationLooping(name, "bearer_stand.anm")
        ControllerSetTime(idle, 1)
        ControllerPause(idle)
        -- The pose is written by a later frame's render step; a few frames leave room for the scene's first.
        for _ = 1, 4 do Yield() end
        if not AgentExists(name) then return end
        Check("Skeleton: idle, the right hand is at " .. Hand())
        local wave = PlayAnimation(name, "bearer_wave.anm", 10)
        ControllerSetContribution(wave, 0.5)
        ControllerSetTime(wave, 1)
        ControllerPause(wave)
        for _ = 1, 4 do Yield() end
        if not AgentExists(name) then return end
        Check("Skeleton: waving at half strength, the right hand is at " .. Hand())
    end)
end
