-- The lamplighter: the sample's tour of property sets, containers, maths and script threads. The boot
-- script runs it; each step prints what it did.

local lantern = "lantern.prop"

-- Property sets: typed keys read and written by name, and a callback when a key changes.
Check("Props: " .. PropertyGet(lantern, "Lantern Name") .. " burns " .. PropertyGet(lantern, "Wicks") .. " wicks")
PropertyAddKeyCallback(lantern, "Wicks", function(key, value)
    Check("Props: the lantern now burns " .. value .. " wicks")
end)
PropertySet(lantern, "Wicks", 3)

-- Typed keys: enumerations reach the script as their numbers.
Check("Types: the lantern blends " .. PropertyGet(lantern, "Blending") .. " and masks " .. PropertyGet(lantern, "Render Mask"))

-- Containers: a list made in the set, filled, walked and asked for its elements.
PropertyCreate(lantern, "Round", "DCArray<String>")
local round = PropertyGet(lantern, "Round")
for _, stop in ipairs({ "gate", "well", "hilltop" }) do
    ContainerInsertElement(round, stop)
end
local stops = {}
for stop in round:iterator() do
    stops[#stops + 1] = stop
end
Check("Containers: the round has " .. ContainerGetNumElements(round) .. " stops: " .. table.concat(stops, ", "))

-- Maths: vectors and rotations.
local hook = PropertyGet(lantern, "Hook Position")
local fromDoor = VectorSubtract(hook, Vector(0, 0, 0))
local facing = MathGetEulars(Vector(1, 0, 0))
Check(string.format("Maths: the hook is %.1f from the door, the lamplighter turns %.0f degrees", VectorLength(fromDoor), facing.y))

-- Script threads: one waits until another wakes it, frames later.
local lamplighter = ThreadStart(function()
    Check("Thread: the lamplighter waits for dusk")
    ThreadSleep(GetCurrentThread())
    Yield()
    Tell("Thread: the lamplighter lights the lantern (" .. TypeName(GetCurrentThread()) .. ")")
end)
ThreadStart(function()
    local frames = 0
    while frames < 2 do
        Yield()
        frames = frames + 1
    end
    Check("Thread: dusk falls after " .. frames .. " frames; the lamplighter was a " .. TypeName(lamplighter))
    ThreadWake(lamplighter)
end)
