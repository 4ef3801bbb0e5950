-- The lantern's flame rises: while the hill is open its texture moves up a little every frame, through the
-- texture transform of the flame's draw.

local lantern = "Lantern"
local flame = "lantern_flame.d3dtx"

local function SampleFlameRises()
    ThreadStart(function()
        local told = false
        while AgentExists(lantern) do
            ShaderSetMoveV(lantern, flame, -0.02 * (EngineGetFrameNumber() % 50))
            if not told then
                Check("shader: lantern flame rises")
                told = true
            end
            Yield()
        end
    end)
end

local onHill = SampleOnHill
function SampleOnHill()
    onHill()
    SampleFlameRises()
end
