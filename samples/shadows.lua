-- The moon's shadows: the "Moon" is the hill's directional shadow light (three cascades), and the signpost
-- casts its shadow onto the ground until the script clears its "Cast Shadow" at frame 40.

local signpost = "Signpost"

-- The shadows find each pixel's place from the linear depth, which the G-buffer pass then writes itself.
RenderSetFeatureEnabled("lineardepth", false)

local function SampleSignpostShadowOff()
    ThreadStart(function()
        while EngineGetFrameNumber() < 40 do Yield() end
        if AgentExists(signpost) then
            AgentSetProperty(signpost, "Cast Shadow", false)
            Check("Signpost shadow: " .. (AgentGetProperty(signpost, "Cast Shadow") and "on" or "off"))
        end
    end)
end

local onHill = SampleOnHill
function SampleOnHill()
    onHill()
    SampleSignpostShadowOff()
end
