-- Footsteps and ambience. The bearer's feet are two small agents hung from him ("Left Foot", "Right Foot"),
-- the Guard's two more. Each stride lifts one foot and sets it down, then the other; the walker's footstep
-- module hears every landing and plays the step of the floor under him: grass, then the gravel path by the
-- Signpost for the bearer (the hill's footstep walk boxes), wooden boards for the Guard, who stamps his feet
-- against the cold. "Hill Wind" plays the hill's ambience: the wind always, birds now and then.

local kStride = 1.0 -- units walked while one foot swings
local kLift = 0.15 -- how high a foot rises at the middle of its swing
local striding = {}

-- Moves the walker's feet by how far it has come (`Advance` answers the stride made this frame) until `Done`,
-- then sets them down and tells how often they came down.
local function Stride(walker, feet, sides, base, Advance, Done)
    if striding[walker] then return end
    striding[walker] = true
    ThreadStart(function()
        local walked, landings = 0, 0
        local up = {}
        local function Place(i, height)
            if height > 0.075 then up[i] = true end
            if up[i] and height < 0.05 then
                up[i] = false
                landings = landings + 1
            end
            AgentSetPos(feet[i], Vector(sides[i], base + height, 0))
        end
        while AgentExists(walker) do
            local moved = Advance()
            walked = walked + moved
            local done = Done(walked)
            for i, foot in ipairs(feet) do
                if AgentExists(foot) then
                    -- The feet take turns: the first swings over the odd strides, the second over the even ones.
                    local inStep = (walked / kStride + (i - 1)) % 2
                    local height = 0
                    if not done and moved > 0 and inStep < 1 then height = math.sin(inStep * math.pi) * kLift end
                    Place(i, height)
                end
            end
            if done then
                Check(string.format("Footsteps: the %s set his feet down %d times", walker, landings))
                break
            end
            Yield()
        end
        striding[walker] = nil
    end)
end

local footstepsOpenFinished = EngineOnSceneOpenFinished
function EngineOnSceneOpenFinished(scene)
    if footstepsOpenFinished then footstepsOpenFinished(scene) end
    if AgentExists("Left Foot") and AgentExists("Lantern Bearer") and not striding["Lantern Bearer"] then
        if AgentGetProperty("Hill Wind", "Sound Ambience - Play") then
            Tell("Ambience: the wind blows over the hill, and now and then a bird sings")
        end
        -- The bearer's strides follow his walk to the Signpost; his feet come to rest once he stands there.
        local last = AgentGetWorldPos("Lantern Bearer")
        Stride("Lantern Bearer", {"Left Foot", "Right Foot"}, {0.12, -0.12}, 0, function()
            local at = AgentGetWorldPos("Lantern Bearer")
            local moved = VectorLength(VectorSubtract(at, last))
            last = at
            return moved
        end, function(walked) return walked > 1 and not PathAgentIsPathing("Lantern Bearer") end)
    end
end

-- Once the gatehouse is beside the cellar, the Guard stamps four times on the spot, a fifth of a stride a frame.
-- A footstep module measures a foot from its walker's origin, so the Guard's feet rise from his, not from the floor.
local footstepsOnGatehouse = SampleOnGatehouse
function SampleOnGatehouse()
    if footstepsOnGatehouse then footstepsOnGatehouse() end
    Stride("Guard", {"Guard Left Foot", "Guard Right Foot"}, {0.12, -0.12}, 0, function() return 0.2 end,
           function(walked) return walked > 3.99 end)
end
