-- The scene settings: when a scene has opened, the script changes keys of its agents. The scene's own agent
-- carries the scene's settings (its record inherits "module_scene.prop"): the scene follows each change at
-- once, clamping what it cannot use; other agents keep their changes in their runtime sets.

local function Show(agent, key)
    Check("Settings: " .. agent .. " " .. key .. " = " .. tostring(AgentGetProperty(agent, key, false)))
end

local function ChangeSettings(sceneAgent)
    if not AgentIsValid(sceneAgent) then
        return
    end
    -- Scene keys through the scene agent's own set.
    AgentSetProperty(sceneAgent, "Scene Time Scale", 0.5)
    AgentSetProperty(sceneAgent, "FX Tonemap Intensity", -2)
    AgentSetProperty(sceneAgent, "Scene Audio: Music", -1)
    for _, key in ipairs({ "Scene Time Scale", "FX Tonemap Intensity", "Scene Audio: Music" }) do
        Show(sceneAgent, key)
    end
    if SceneGetActiveSceneNames then
        AgentSetProperty(sceneAgent, "Scene Render Priority", 5)
        Check("Settings: open scenes by priority: " .. table.concat(SceneGetActiveSceneNames(), ", "))
    end
    -- An agent's own keys and its place.
    local bearer = "Lantern Bearer"
    if AgentIsValid(bearer) then
        AgentSetProperty(bearer, "Walk Speed", 2.5)
        Show(bearer, "Walk Speed")
        AgentSetRot(bearer, Vector(0, 90, 0))
        Check(string.format("Settings: %s turns to %.0f degrees", bearer, AgentGetRot(bearer).y))
        AgentHide(bearer, true)
        Check("Settings: " .. bearer .. " hidden: " .. tostring(AgentIsHidden(bearer)))
        AgentHide(bearer, false)
    end
end

-- Chained behind whatever the other scripts run when a scene has opened.
local previousOpenFinished = EngineOnSceneOpenFinished
function EngineOnSceneOpenFinished(scene)
    if previousOpenFinished then
        previousOpenFinished(scene)
    end
    ChangeSettings("hill.scene")
end
