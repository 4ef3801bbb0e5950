-- Spoken lines in chores: the bearer's greeting is a chore line ("greeting.chore"): one controller carries its
-- subtitle (the subtitle callbacks print it), its voice (the bearer's dialog event) and his mouth (the line's
-- "greeting.anm" through his phoneme table). It is spoken in English, then in German; then the signpost's line
-- is read out and cut short by LangAdvanceCurrentLine.

local bearer = "Lantern Bearer"

local function SpeakAndWait(chore)
    local line = ChorePlay(chore, 100)
    if not line then return nil end
    local frames, widest = 0, 0
    while ControllerIsPlaying(line) and frames < 120 do
        Yield()
        frames = frames + 1
        -- The mouth shapes of his phoneme table open his "Mouth Open" as the line's phonemes go by.
        local open = AgentExists(bearer) and AgentGetProperty(bearer, "Mouth Open") or 0
        if open > widest then widest = open end
    end
    return frames, widest
end

function SampleVoiceLines()
    ThreadStart(function()
        if not AgentExists(bearer) then return end
        local before = LangGetCurLanguage()
        LangSetCurLanguage("english")
        local frames, widest = SpeakAndWait("greeting.chore")
        if not frames then return end
        Check("Voice line: the greeting chore has ended; the bearer's mouth " ..
              (widest > 0.1 and "moved with it" or "stayed shut"))
        if not AgentExists(bearer) then return end
        LangSetCurLanguage("german")
        SpeakAndWait("greeting.chore")
        Check("Voice line: the German greeting chore has ended")
        LangSetCurLanguage("english")
        if not AgentExists(bearer) then return end
        local line = ChorePlay("signpost_line.chore", 100)
        if line then
            local length = ControllerGetLength(line) or 0
            Yield()
            Yield()
            LangAdvanceCurrentLine()
            local frames = 2
            while ControllerIsPlaying(line) and frames < 120 do
                Yield()
                frames = frames + 1
            end
            Check(string.format("Voice line: the signpost's line of %g s was cut short after %d frames",
                                length, frames))
        end
        -- His aside has no mouth of its own: the chore's "Style Idle" names his Nervous style, whose default
        -- group mumbles "bearer_mutter.anm".
        if AgentExists(bearer) then
            local shut = AgentGetProperty(bearer, "Mouth Open") or 0
            local frames, widest = SpeakAndWait("bearer_mutter.chore")
            if frames then
                Print("Voice line: the bearer's aside has ended; his mouth " ..
                      (widest > shut + 0.1 and "mumbled from his Nervous style" or "stayed shut"))
            end
        end
        if before ~= "" then LangSetCurLanguage(before) end
    end)
end

local onHillBeforeVoice = SampleOnHill
function SampleOnHill()
    onHillBeforeVoice()
    SampleVoiceLines()
end
