-- The hill's viewport: the "Hill Viewport" agent draws the hill a second time, seen from above through the
-- "Crow Camera", in the top right corner of the window, until the script hides it at frame 40.

local viewport = "Hill Viewport"

local function SampleHillViewport()
    ThreadStart(function()
        while EngineGetFrameNumber() < 40 do Yield() end
        if AgentExists(viewport) then
            AgentHide(viewport, true)
            Check("Viewport: " .. (AgentIsHidden(viewport) and "hidden" or "still shown"))
        end
    end)
end

local onHill = SampleOnHill
function SampleOnHill()
    onHill()
    SampleHillViewport()
end
