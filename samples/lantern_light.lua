-- The lantern's light goes out at frame 40: the ground beside the lantern darkens, while the moon, the
-- ambient light and the hill's probes keep lighting the rest of the hill as before.
local function SampleLanternLightOut()
    ThreadStart(function()
        while EngineGetFrameNumber() < 40 do Yield() end
        AgentSetProperty("Hill Lamp", "Light Turned On", false)
        Print("Lantern light: off")
    end)
end

local onHill = SampleOnHill
function SampleOnHill()
    onHill()
    SampleLanternLightOut()
end
