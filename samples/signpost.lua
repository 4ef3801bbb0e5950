-- The signpost's texts once the hill is open: a centred label above it on a plate with a shadow, given two
-- lines here and hidden once the bearer has had time to read them (twenty frames after they show, well before
-- he goes down to the cellar and the hill closes), and a notice below it showing the "Welcome" text of
-- lantern.dlg through the older language database.

local label, notice = "Signpost Label", "Signpost Notice"

-- The older dialog resource's texts are found in the game's older language database; unless the command line
-- chose one, the English one.
if not LanguageGetDatabase() then LanguageSetDatabase("english.langdb") end

local function SampleSignpostTexts()
    TextSet(label, "Cellar\nDown the path")
    ThreadStart(function()
        -- The new text reaches the text object at a frame's callback step, and its lines the frame after.
        Yield()
        Yield()
        local lines = TextGetLines(label)
        Check("Signpost label lines: " .. #lines)
        for i, line in ipairs(lines) do Check("Signpost label line " .. i .. ": " .. line) end
        Check("Signpost label pages: " .. TextGetNumPages(label))
        Tell("Signpost says: " .. table.concat(TextGetLines(notice), " "))
        local readAt = EngineGetFrameNumber()
        while EngineGetFrameNumber() < readAt + 20 do Yield() end
        if AgentExists(label) then
            AgentHide(label, true)
            Check("Signpost label hidden, " .. (EngineGetFrameNumber() - readAt) .. " frames after it was read")
        end
    end)
end

local onHill = SampleOnHill
function SampleOnHill()
    onHill()
    SampleSignpostTexts()
end
