-- The sample game's boot script: the engine runs it once its scripts start, from the enciphered compiled
-- chunk that the build makes of this file.

-- What the scripts print: the story, or what they check of the engine.
dofile("console.lua")

Check("Boot: the sample game's scripts are running")
Check("Boot: " .. _VERSION .. ", restored from a saved game: " .. tostring(loaded))

local greeting = { "engine", "scripts", "console" }
Check("Boot: " .. table.concat(greeting, ", ") .. " are up")

-- The lantern bearer walks the hill by the arrow keys: the agent of the hill scene once it is open (x and y
-- of the walk are the agent's x and z).
bearer = { name = "Lantern Bearer", x = 0, y = 0, lantern = false }

local function Walk(dx, dy)
    bearer.x = bearer.x + dx
    bearer.y = bearer.y + dy
    if AgentExists(bearer.name) then AgentSetWorldPos(bearer.name, Vector(bearer.x, 0, bearer.y)) end
    Tell(string.format("Input: %s walks to (%d, %d)", bearer.name, bearer.x, bearer.y))
end

function SampleWalkWest(event) Walk(-1, 0) end
function SampleWalkEast(event) Walk(1, 0) end
function SampleWalkNorth(event) Walk(0, -1) end
function SampleWalkSouth(event) Walk(0, 1) end

function SampleRaiseLantern(event)
    bearer.lantern = true
    Tell("Input: " .. bearer.name .. " raises the lantern (" .. InputGetInputCodeName(event.code) .. " held)")
end

function SampleLowerLantern(event)
    bearer.lantern = false
    Tell("Input: " .. bearer.name .. " lowers the lantern")
end

function SampleLookAt(event)
    Tell(string.format("Input: %s looks at (%.2f, %.2f)", bearer.name, event.x, event.y))
    local picked = AgentAtCursorPos()
    Tell("Input: the cursor points at " .. (picked and AgentGetName(picked) or "nothing"))
end

function SampleHelp(event)
    Tell("Input: arrow keys walk, Space raises the lantern, Escape or Q leaves, H shows this again")
    Tell("Input: on a gamepad the D-pad walks, A raises the lantern, Back leaves, Y shows this again")
end

function SampleQuit(event)
    Tell("Input: " .. bearer.name .. " leaves Lantern Hill")
    EngineQuit()
end

InputMapperActivate("sample")
Check("Input: the input map is " .. (InputMapperIsActive("sample") and "active" or "not active"))
-- A gamepad drives the same functions through a map of its own: the D-pad walks, A raises the lantern while
-- held, Y shows the help, Back leaves.
InputMapperActivate("gamepad")
Check("Input: the gamepad map is " .. (InputMapperIsActive("gamepad") and "active" or "not active"))
-- The hill's mesh and its grass, loaded by name.
local _, hillVertices = MeshGetVertCount("hill.d3dmesh")
Check("mesh hill.d3dmesh: " .. hillVertices .. " vertices")
Check("Texture: hill_grass.d3dtx has mip levels: " .. tostring(TextureGetMipMapping("hill_grass.d3dtx")))
-- The help shows once, through the map like a key press.
InputMapperQueueEvent(72, 0)

-- The engine draws the lantern cursor over every frame, its picture's corner at the cursor's place, until the
-- pointer moves it.
CursorSetTexture("cursor_lantern.d3dtx")
CursorHide(false)
CursorSetPos(Vector(0.15, 0.2, 0))
local cursorAt = CursorGetDevicePos()
Check(string.format("cursor: cursor_lantern.d3dtx at %d, %d", cursorAt.x, cursorAt.y))

-- Rendering: the size the game draws at and the quality levels the device offers; the sample goes without glow.
local screen = RenderGetScreenResolution()
Check(string.format("render: %d x %d, %d quality levels", screen.x, screen.y, #RenderGetQualityLevels()))
RenderSetFeatureEnabled("glow", false)

-- The room's floor: points snap onto it (kept a quarter unit from its walls and the pillar in its middle),
-- the pillar is no place to stand, and neither is a triangle the script switches off until it is switched on.
local floor = "floor.wbox"
local function Where(v) return string.format("(%.2f, %.2f, %.2f)", v.x, v.y, v.z) end
Check("Floor: (3.8, 0, 3) in the pillar snaps to " .. Where(WalkBoxesPosOnWalkBoxes(Vector(3.8, 0, 3), 0.25, floor)))
Check("Floor: (9, 0, 3) past the wall snaps to " .. Where(WalkBoxesPosOnWalkBoxes(Vector(9, 0, 3), 0.25, floor)))
local corner = Vector(0.8, 0, 0.2)
Check("Floor: standing in the pillar: " .. tostring(WalkBoxesValidatePosition(floor, Vector(4, 0, 3))) ..
      ", in the corner: " .. tostring(WalkBoxesValidatePosition(floor, corner)))
WalkBoxesDisableTri(floor, 0)
Check("Floor: the corner's triangle switched off, standing there: " .. tostring(WalkBoxesValidatePosition(floor, corner)))
WalkBoxesEnableAll(floor)
Check("Floor: switched on again, standing there: " .. tostring(WalkBoxesValidatePosition(floor, corner)))

dofile("lamplighter.lua")
DoLoad("shell.lua")
dofile("watchman.lua")
dofile("selection.lua")
dofile("skeleton.lua")
-- Chores: the lantern walk and the bearer's bow.
dofile("chore.lua")
-- Looking: the bearer's head turns towards the Signpost in a chore.
dofile("look.lua")
-- Style idles: the bearer's moods cross-fade.
dofile("style.lua")
-- Lights: the hill's lamp and what each lit object picks.
dofile("lights.lua")

-- Scenes: the hill opens at the next frame, a crow comes and goes, and then the cellar takes the hill's place.
function EngineOnSceneOpenFinished(scene)
    Check("Scene: " .. table.concat(SceneGetActiveSceneNames(true), ", ") .. " is open with " ..
          #SceneGetAgents(scene) .. " agents")
end

function SampleOnHill()
    -- The mix of every bus is a property of the hill's "audio_buses" agent from here on.
    SoundSystemCreateBuses("audio_buses")
    -- The bearer speaks through "dialog.bank": its wave map tells how long his greeting lasts.
    Check(string.format("Language: the bearer's greeting lasts %.2f seconds", LangGetLengthFromID("4097")))
    Check("Scene: on the hill stand " .. table.concat(SceneGetAgentNames("hill"), ", "))
    Check("Scene: the " .. AgentGetName(AgentGetChild("Lantern Bearer")) .. " hangs from the " ..
          AgentGetName(AgentGetParent("Lantern")))
    local crow = AgentCreate("Crow", "agent_prop.prop", Vector(2, 0, 1))
    Check("Scene: a crow lands by the " .. AgentGetName("Signpost"))
    AgentSetWorldPos(crow, Vector(2, 3, 1))
    AgentIncYRot(crow, 90)
    local forward = AgentGetForwardVec(crow)
    local function Tenths(x) return math.floor(x * 10 + 0.5) / 10 end
    Check(string.format("Scene: the crow flies up and turns to face (%g, %g, %g)", Tenths(forward.x),
                        Tenths(forward.y), Tenths(forward.z)))
    AgentAttach(crow, "Signpost")
    Check("Scene: the crow perches on the " .. AgentGetName(AgentGetParent(crow)) .. "; its ancestor is the " ..
          (AgentIsAncestor(crow, "Signpost") and "Signpost" or "sky"))
    AgentDestroy(crow)
    -- The hill is seen through its camera agent; stepping it back moves the Signpost on the screen.
    local camera = SceneGetCamera("hill")
    local function ScreenSpot(agent)
        local pos = AgentGetLogicalScreenPos(agent)
        return string.format("(%.2f, %.2f)", pos.x, pos.y)
    end
    Check("Camera: the hill is seen through the " .. AgentGetName(camera) .. "; the Signpost stands at " ..
          ScreenSpot("Signpost"))
    AgentSetPos(camera, Vector(0, 1.5, -14))
    Check("Camera: stepped back, the Signpost stands at " .. ScreenSpot("Signpost"))
    SampleHillLights()
    SampleSelection()
    SamplePathsOnHill()
    SampleWalkToSign()
    SampleAnimateHill()
    SampleBearerSkeleton()
    SampleChores()
    SampleStyle()
    SampleBearerLook()
end

-- Walking: the bearer walks to the spot where he reads the sign, along a path over the hill's walk boxes,
-- while his walk animator times the walk cycle to his steps. The hill's clock runs slow, so he hurries.
function SampleWalkToSign()
    ThreadStart(function()
        local bearerName = "Lantern Bearer"
        local spot = PathAgentGetUsePosition(bearerName, "Signpost")
        PathAgentSetSpeedScale(bearerName, 8)
        PathAgentToAndWait(bearerName, spot)
        -- A walk cut short (the hill closing, a loaded game) arrives nowhere.
        local at = AgentExists(bearerName) and AgentGetWorldPos(bearerName)
        if not at or VectorLength(VectorSubtract(at, spot)) > 0.001 then return end
        Tell("Walk: the Lantern Bearer reached the Signpost at " .. Where(at))
        Check(string.format("Walk: the walk cycle moves %.2f units a second", AgentGetForwardAnimVelocity(bearerName)))
        Check("Walk: the bearer is " .. (PathAgentIsPathing(bearerName) and "still walking" or "no longer walking"))
        -- The hill's camera keeps the bearer in view by itself; settling snaps it to him at once.
        CameraSettle("Hill Camera")
        local look = AgentGetForwardVec("Hill Camera")
        Check(string.format("Walk: the Hill Camera turns to the bearer, facing (%.2f, %.2f, %.2f), settled: %s",
                            look.x, look.y, look.z, tostring(CameraGetSettled("Hill Camera"))))
    end)
end

-- Animations on the hill: the Lantern's flame flickers while the hill is open, and a crow glides from the
-- Signpost down to the bearer's feet while a script thread waits for it. Once it has landed the flicker is
-- held at its brightest second and found again by its name, and the bearer goes down to the cellar.
function SampleAnimateHill()
    PlayAnimationLooping("Lantern", "flicker.anm")
    local openedAt = EngineGetFrameNumber()
    ThreadStart(function()
        local crow = AgentCreate("Hooded Crow", "agent_prop.prop", AgentGetWorldPos("Signpost"))
        PlayAnimationAndWait(crow, "crow_glide.anm")
        -- A glide cut short (a loaded game replacing this one kills it) lands nowhere.
        local at = AgentGetWorldPos(crow)
        if not at or VectorLength(VectorSubtract(at, Vector(0, 0, 1))) > 0.001 then return end
        Tell("Anim: the crow lands by the Lantern Bearer at " .. Where(at))
        local flicker = ControllerFind("flicker.anm")
        ControllerSetTime(flicker, 1)
        ControllerPause(flicker)
        -- The flame is written by the frame's animation step, after the scripts of the frame have run.
        Yield()
        Yield()
        Check(string.format("Anim: the flame stands %.2f high", AgentGetProperty("Lantern", "Flame Height")))
        local found = ControllerFind("flicker.anm")
        Check(string.format("Anim: the flicker found by its name is %s at %g s of %g",
                            ControllerIsPaused(found) and "paused" or "playing", ControllerGetTime(found),
                            ControllerGetLength(found)))
        -- The hill stays open for sixty frames, long enough to watch its viewport come and go.
        while EngineGetFrameNumber() < openedAt + 60 do Yield() end
        -- The cellar asks for the hill's theme: it carries on instead of starting again.
        SoundStartMusicDriftForSceneChange("hill.scene")
        Tell("Music: the hill theme drifts into the cellar")
        SceneOpen("cellar", "SampleOnCellar")
        Tell("Scene: the bearer goes down to the cellar")
    end)
end

function SampleOnCellar()
    Check("Scene: in the cellar stand " .. table.concat(SceneGetAgentNames("cellar"), ", "))
    Check("Scene: the hill is " .. (SceneIsActiveByName("hill.scene") and "open" or "closed") ..
          ", the crow is " .. (AgentExists("Crow") and "here" or "gone"))
    Tell("Scene: the " .. AgentGetName(AgentGetChild("Barrel")) .. " stands on the barrel")
    SampleThrowInCellar()
    -- The bearer comes in by the door and crosses to the candle's light.
    ThreadStart(function()
        PathAgentToAndWait("Cellar Bearer", Vector(-1, 0, 0.2))
        if AgentExists("Cellar Bearer") and not PathAgentIsPathing("Cellar Bearer") then
            Tell("Walk: the bearer stands by the barrel in the candle's light")
        end
    end)
end

-- Paths and physics: the bearer and the Signpost inherit the path module's set (its file written by the
-- module-defaults pass when the sample is built), so each has a walk radius and a use direction. The bearer
-- turns towards the sign and finds where it would stand to read it; in the cellar the barrel is thrown up
-- and bounces until it comes to rest, when the done-moving callback names it.
function SamplePathsOnHill()
    PathAgentFaceAgent("Lantern Bearer", "Signpost")
    local forward = AgentGetForwardVec("Lantern Bearer")
    local function Tenths(x) return math.floor(x * 10 + 0.5) / 10 end
    Check(string.format("Path: the Lantern Bearer turns towards the Signpost, facing (%g, %g, %g)",
                        Tenths(forward.x), Tenths(forward.y), Tenths(forward.z)))
    Check("Path: to read the sign the bearer stands at " ..
          Where(PathAgentGetUsePosition("Lantern Bearer", "Signpost")))
end

function SampleThrowInCellar()
    PhysicsSetDoneMovingCallback(function(name) Tell("Physics: the " .. name .. " has come to rest") end)
    PhysicsMoveAgent("Barrel", Vector(0, 4, 0), Vector(0, -9.8, 0), true, "stopped", 0, true)
    Tell("Physics: the Barrel is thrown up and bounces")
end

SceneOpen("hill", "SampleOnHill")
Tell("Scene: the hill opens at the next frame")

-- The scene settings follow the open notification above.
dofile("scene_settings.lua")

-- The gatehouse and its door trigger come beside the cellar.
dofile("gatehouse.lua")

-- Languages: the lines of the hill in English and German.
dofile("language.lua")
-- Web services: JSON, and the sample's notice when a service is configured.
dofile("online.lua")
-- Event logs: the lantern's log and the run's session log.
dofile("events.lua")
-- Credentials: the player's service credentials, kept privately.
dofile("cloud.lua")
-- Hashes: a CRC-32 sum and a keyed tag.
dofile("syncfs.lua")
-- Acting: the agent map and the bearer's style guide.
dofile("acting.lua")
-- Dialog trees: the watchman's evening talk and who speaks it.
dofile("dialog.lua")
-- Subtitles: the hooks that show and hide a spoken line's text.
dofile("subtitles.lua")
-- Older dialogs: what lantern.dlg holds, and its greeting where the dialog-tree system is off.
dofile("greeting.lua")
-- Platform services: a kept setting, the reset code, dice, achievements, install records and mail.
dofile("platform.lua")

-- Saved games: the game saves, changes, and loads the save back; the restored game starts again from this
-- script, with "loaded" true.
dofile("saveload.lua")
dofile("signpost.lua")
dofile("particles.lua")
dofile("noticeboard.lua")
dofile("startup.lua")
dofile("footsteps.lua")
dofile("viewport.lua")
dofile("soundscape.lua")
dofile("lamp.lua")
dofile("voice_line.lua")
dofile("lantern_flame.lua")
dofile("shadows.lua")
