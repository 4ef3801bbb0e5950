-- The notice board on the hill: rich text standing in the world in a distance-field font, its first word in
-- dark red and a lantern icon set 2 above the baseline. Once laid out the script prints its extents (world
-- units, lower-left and upper-right corners); at frame 22, before the hill closes, it reveals only the first
-- 30 percent of its quads.

local board = "Notice Board"

local function SampleNoticeBoard()
    ThreadStart(function()
        -- The text reaches the object at a frame's callback step and is laid out the frame after.
        Yield()
        Yield()
        local low, high = TextGetExtents(board)
        Check(string.format("Notice extents: (%.2f, %.2f) to (%.2f, %.2f)", low.x, low.y, high.x, high.y))
        while EngineGetFrameNumber() < 22 do Yield() end
        if AgentExists(board) then AgentSetProperty(board, "Text Percent To Display", 0.3) end
    end)
end

local onHill = SampleOnHill
function SampleOnHill()
    onHill()
    SampleNoticeBoard()
end
