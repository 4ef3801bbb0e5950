-- The sample game's boot script: the engine runs it once its scripts start, from the enciphered compiled
-- chunk that the build makes of this file.

Print("Boot: the sample game's scripts are running")
Print("Boot: " .. _VERSION .. ", restored from a saved game: " .. tostring(loaded))

local greeting = { "engine", "scripts", "console" }
Print("Boot: " .. table.concat(greeting, ", ") .. " are up")

-- The lantern bearer walks the hill by the arrow keys. Scenes and their agents do not exist yet, so the
-- bearer is a table of the script's own.
bearer = { name = "Lantern Bearer", x = 0, y = 0, lantern = false }

local function Walk(dx, dy)
    bearer.x = bearer.x + dx
    bearer.y = bearer.y + dy
    Print(string.format("Input: %s walks to (%d, %d)", bearer.name, bearer.x, bearer.y))
end

function SampleWalkWest(event) Walk(-1, 0) end
function SampleWalkEast(event) Walk(1, 0) end
function SampleWalkNorth(event) Walk(0, -1) end
function SampleWalkSouth(event) Walk(0, 1) end

function SampleRaiseLantern(event)
    bearer.lantern = true
    Print("Input: " .. bearer.name .. " raises the lantern (" .. InputGetInputCodeName(event.code) .. " held)")
end

function SampleLowerLantern(event)
    bearer.lantern = false
    Print("Input: " .. bearer.name .. " lowers the lantern")
end

function SampleLookAt(event)
    Print(string.format("Input: %s looks at (%.2f, %.2f)", bearer.name, event.x, event.y))
end

function SampleHelp(event)
    Print("Input: arrow keys walk, Space raises the lantern, Escape or Q leaves, H shows this again")
    Print("Input: on a gamepad the D-pad walks, A raises the lantern, Back leaves, Y shows this again")
end

function SampleQuit(event)
    Print("Input: " .. bearer.name .. " leaves Lantern Hill")
    EngineQuit()
end

InputMapperActivate("sample")
Print("Input: the input map is " .. (InputMapperIsActive("sample") and "active" or "not active"))
-- A gamepad drives the same functions through a map of its own: the D-pad walks, A raises the lantern while
-- held, Y shows the help, Back leaves.
InputMapperActivate("gamepad")
Print("Input: the gamepad map is " .. (InputMapperIsActive("gamepad") and "active" or "not active"))
-- The help shows once, through the map like a key press.
InputMapperQueueEvent(72, 0)

-- The room's floor: points snap onto it (kept a quarter unit from its walls and the pillar in its middle),
-- the pillar is no place to stand, and neither is a triangle the script switches off until it is switched on.
local floor = "floor.wbox"
local function Where(v) return string.format("(%.2f, %.2f, %.2f)", v.x, v.y, v.z) end
Print("Floor: (3.8, 0, 3) in the pillar snaps to " .. Where(WalkBoxesPosOnWalkBoxes(Vector(3.8, 0, 3), 0.25, floor)))
Print("Floor: (9, 0, 3) past the wall snaps to " .. Where(WalkBoxesPosOnWalkBoxes(Vector(9, 0, 3), 0.25, floor)))
local corner = Vector(0.8, 0, 0.2)
Print("Floor: standing in the pillar: " .. tostring(WalkBoxesValidatePosition(floor, Vector(4, 0, 3))) ..
      ", in the corner: " .. tostring(WalkBoxesValidatePosition(floor, corner)))
WalkBoxesDisableTri(floor, 0)
Print("Floor: the corner's triangle switched off, standing there: " .. tostring(WalkBoxesValidatePosition(floor, corner)))
WalkBoxesEnableAll(floor)
Print("Floor: switched on again, standing there: " .. tostring(WalkBoxesValidatePosition(floor, corner)))

dofile("lamplighter.lua")
dofile("scene_settings.lua")
DoLoad("shell.lua")
dofile("watchman.lua")
