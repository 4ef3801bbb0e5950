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
        Check(string.format("Look: the %s's head turns %d degrees towards the Signpost", name,
                            math.floor(math.abs(turn.y) + 0.5)))
        -- Where the Signpost lies from where he faces, and the turn the look allows towards it.
        local at = AgentWorldToLocal(name, AgentGetWorldPos("Signpost"))
        local bearing = math.deg(math.atan2(at.x, at.z))
        local allowed = math.max(-30, math.min(30, bearing))
        Check("Look: the head follows the Signpost within its limit: " ..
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
    Check("Reach: the bearer's hand holds the Lantern: " .. tostring(math.sqrt(dx * dx + dy * dy + dz * dz) < 0.02))
    ControllerKill(reach)
    SampleBearerEyes(name)
end

-- Following: a chore of eyes (an embedded resource naming the "eye" bone) turns the eye towards the Hill Camera
-- as far as the eyes' limits allow (40 degrees aside, 35 up, 20 down). The gaze runs from the eye to its pupil,
-- just in front of it; it is played once the reach has let the spine straighten, so the eye's rest frame is
-- the bearer's own.
function SampleBearerEyes(name)
    for _ = 1, 4 do Yield() end
    if not AgentExists(name) then return end
    local eyes = ChorePlay("bearer_eyes.chore", 200)
    if not eyes then return end
    ControllerPause(eyes)
    for _ = 1, 4 do Yield() end
    local camera = AgentExists(name) and AgentExists("Hill Camera") and AgentGetWorldPos("Hill Camera")
    local eye = camera and AgentGetWorldPos(name, "eye")
    local pupil = eye and AgentGetWorldPos(name, "pupil")
    if not pupil then
        ControllerKill(eyes)
        return
    end
    local g = AgentRotateToLocal(name, Vector(pupil.x - eye.x, pupil.y - eye.y, pupil.z - eye.z))
    local d = AgentRotateToLocal(name, Vector(camera.x - eye.x, camera.y - eye.y, camera.z - eye.z))
    local gl = math.sqrt(g.x * g.x + g.y * g.y + g.z * g.z)
    local dl = math.sqrt(d.x * d.x + d.y * d.y + d.z * d.z)
    if gl <= 0 or dl <= 0 then
        ControllerKill(eyes)
        return
    end
    -- Where the limited eyes should look: the camera's bearing and height, each held to its limit.
    local yaw = math.max(-math.rad(40), math.min(math.rad(40), math.atan2(d.x, d.z)))
    local pitch = math.max(-math.rad(20), math.min(math.rad(35), math.asin(d.y / dl)))
    local ex, ey, ez = math.sin(yaw) * math.cos(pitch), math.sin(pitch), math.cos(yaw) * math.cos(pitch)
    local cosine = math.max(-1, math.min(1, (g.x * ex + g.y * ey + g.z * ez) / gl))
    local off = math.deg(math.acos(cosine))
    Check(string.format("Eyes: the camera lies %d degrees aside, the eye turns %d degrees towards it",
                        math.floor(math.abs(math.deg(math.atan2(d.x, d.z))) + 0.5),
                        math.floor(math.abs(math.deg(math.atan2(g.x, g.z))) + 0.5)))
    Check("Eyes: the Lantern Bearer's eyes follow the Hill Camera: " .. tostring(off < 2))
    ControllerKill(eyes)
end
