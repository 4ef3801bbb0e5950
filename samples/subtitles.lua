-- Subtitles: a line that appears binds the hill's "Subtitle Display" text agent and says what it shows; a line
-- that disappears says which one went. The older dialogs' timed texts and spoken lines raise them.

local display = "Subtitle Display"

function OnSubtitleShown(id)
    SubtitleBindDisplayAgent(id, display)
    -- A line nobody speaks (a timed text) has no prefix: its text alone.
    local prefix = SubtitleGetPrefix(id)
    Tell("Subtitle shown: " .. (prefix ~= "" and (prefix .. ": ") or "") .. SubtitleGetText(id))
end

function OnSubtitleHidden(id)
    Check("Subtitle hidden: " .. tostring(id))
end

SubtitleSetCreateCallback("OnSubtitleShown")
SubtitleSetDestroyCallback("OnSubtitleHidden")
Check("Subtitle callbacks set")
