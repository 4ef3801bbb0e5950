-- The gatehouse, added beside the cellar once the cellar has opened: the Door is a trigger, the Guard
-- stands in the doorway and a physics move carries him out through the Door, and the cursor (with a window)
-- rolls over the Bell Rope. The Door names no functions of its own, so the trigger calls GuardEnteredDoor
-- and GuardExitedDoor, without arguments. The move is short: a headless run has little game time.

function GuardEnteredDoor()
    Tell("Gatehouse: the Guard is in the Door")
end

function GuardExitedDoor()
    Tell("Gatehouse: the Guard has gone out through the Door")
end

function GatehouseGuardStopped(name)
    if name == "Guard" then
        local at = AgentGetWorldPos("Guard")
        Check(string.format("Gatehouse: the Guard stops at (%g, %g, %g)", at.x, at.y, at.z))
    end
end

function GatehouseRolledOn(agent)
    Check("Gatehouse: the cursor is on the " .. AgentGetName(agent) .. ": " .. tostring(RolloverGetText(agent)))
    RolloverEnableTextColor(agent, true)
end

function GatehouseRolledOff(agent)
    Check("Gatehouse: the cursor leaves the " .. AgentGetName(agent))
    RolloverEnableTextColor(agent, false)
end

function SampleOnGatehouse()
    Check("Gatehouse: the Guard stands in the doorway; the Bell Rope reads \"" .. RolloverGetText("Bell Rope") .. "\"")
    PhysicsSetDoneMovingCallback("GatehouseGuardStopped")
    RolloverSetRolledOnCallback("GatehouseRolledOn")
    RolloverSetRolledOffCallback("GatehouseRolledOff")
    -- The engine's own cursor follows the pointer; shown, it notices what it passes over. The pointer is
    -- put on the Bell Rope once, so that a run without a screen rolls over it too.
    CursorHide(false)
    CursorSetPos(AgentGetLogicalScreenPos("Bell Rope"))
    PhysicsMoveAgentToByTime("Guard", Vector(0, 0.5, 3), 0.001, true, false)
end

local gatehouseOpenFinished = EngineOnSceneOpenFinished
function EngineOnSceneOpenFinished(scene)
    if gatehouseOpenFinished then gatehouseOpenFinished(scene) end
    if not gatehouseAsked and SceneIsActiveByName("cellar.scene") then
        gatehouseAsked = true
        SceneAdd("gatehouse", "SampleOnGatehouse")
    end
end
