-- Looking: a chore turns the bearer's head towards the Signpost through a look-at ("bearer_look.look"), held
-- within its 30-degree limit. The look turns the head's private node, which carries the head; the turn is read
-- from that node while the chore holds it.
function SampleBearerLook()
    ThreadStart(function()
        local name = "Lantern Bearer"
        local look = ChorePlay("bearer_look.chore", 200)
        if not look then return end
        ControllerPause(look)
        -- The pose is written by a later frame's render step.
        for _ = 1, 4 do Yield() end
        if not AgentExists(name) then return end
        local turn = AgentGetRot(name, "head:procedural look")
        if not turn then return end
        Print(string.format("Look: the %s's head turns %d degrees towards the Signpost", name,
                            math.floor(math.abs(turn.y) + 0.5)))
        -- Where the Signpost lies from where he faces, and the turn the look allows towards it.
        local at = AgentWorldToLocal(name, AgentGetWorldPos("Signpost"))
        local bearing = math.deg(math.atan2(at.x, at.z))
        local allowed = math.max(-30, math.min(30, bearing))
        Print("Look: the head follows the Signpost within its limit: " ..
              tostring(math.abs(turn.y - allowed) < 2 and math.abs(turn.y) <= 30.001))
        ControllerKill(look)
        SampleBearerReach(name)
    end)
end

-- Reaching: a chore bends the bearer's right arm, down from the spine, until the hand holds the Lantern he
-- carries. The chore carries its inverse-kinematics entry itself (an attach entry has no file of its own).
function SampleBearerReach(name)
    -- The skeleton's printed hand poses come first (their wave is held eight frames from the start): the reach
    -- bends the same arm.
    for _ = 1, 8 do Yield() end
    if not AgentExists(name) then return end
    local reach = ChorePlay("bearer_reach.chore", 200)
    if not reach then return end
    ControllerPause(reach)
    for _ = 1, 4 do Yield() end
    if not AgentExists(name) or not AgentExists("Lantern") then return end
    local hand = AgentGetWorldPos(name, "hand_r")
    local lantern = AgentGetWorldPos("Lantern")
    if not hand or not lantern then return end
    local dx, dy, dz = hand.x - lantern.x, hand.y - lantern.y, hand.z - lantern.z
    Print("Reach: the bearer's hand holds the Lantern: " .. tostring(math.sqrt(dx * dx + dy * dy + dz * dz) < 0.02))
    ControllerKill(reach)
end
