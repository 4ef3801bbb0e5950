-- The lantern's light: "Hill Lamp" goes out at frame 40 while the hill stays open, and the ground beside the
-- lantern darkens while the moon, the ambient light and the probes still light the rest of the hill.

local lamp = "Hill Lamp"

local function SampleHillLampOut()
    ThreadStart(function()
        while EngineGetFrameNumber() < 40 do Yield() end
        if AgentExists(lamp) then
            AgentSetProperty(lamp, "Light Turned On", false)
            Check("Lantern light: " .. (AgentGetProperty(lamp, "Light Turned On") and "on" or "off"))
        end
    end)
end

local onHill = SampleOnHill
function SampleOnHill()
    onHill()
    SampleHillLampOut()
end
