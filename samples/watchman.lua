-- The watchman's rules decide from the story state in the game-logic set: each round he lights a lantern
-- while there is oil, and rings the bell at the first dusk only.

local logic = GameLogicGet()
PropertyCreate(logic, "Dusk", "bool", true)
PropertyCreate(logic, "Oil", "int", 2)
PropertyCreate(logic, "Lanterns Lit", "int", 0)
PropertyCreate(logic, "Bell", "int", 0)
PropertyCreate(logic, "Watchman", "String", "walks")

local rung = PropertyGet(logic, "Bell")
for round = 1, 3 do
    RulesExecute("watchman")
end
Check(string.format("Rules: after 3 rounds the watchman lit %d lanterns, rang the bell %d time(s) and %s",
    PropertyGet(logic, "Lanterns Lit"), PropertyGet(logic, "Bell"), PropertyGet(logic, "Watchman")))

-- The bell rings when its rule fires, and again for a player who comes back to a saved game; the watchman
-- then hears how far it has sounded. With the master banks the bell is their event "/SFX/Bell"; without them
-- (low-level mode) no bank names it, the event never starts, and the bell's sound file rings instead.
if PropertyGet(logic, "Bell") > rung or loaded then
    ThreadStart(function()
        -- The audio thread starts a sound a frame or two later.
        local function Started(bell)
            local frames = 0
            while bell and SoundGetRawTime(bell) <= 0 and frames < 10 do
                Yield()
                frames = frames + 1
            end
            return bell and SoundGetRawTime(bell) > 0
        end
        local bell, how = SoundPlayEventByName("/SFX/Bell"), "the event /SFX/Bell"
        if not Started(bell) then
            bell, how = SoundPlay("bell.ogg"), "bell.ogg"
            Started(bell)
        end
        Tell("Sound: the watchman's bell " .. (bell and ("rings (" .. how .. ")") or "is silent"))
        if bell then
            Check(string.format("Sound: the bell has sounded for %.2f s", SoundGetRawTime(bell)))
        end
    end)
end

-- The bearer greets aloud; the line's end wakes the thread that waits for it. Then the greeting again in German:
-- the English voice is let go and the "german" set, whose greeting replaces it, is enabled before it is asked for.
ThreadStart(function()
    VoicePlayAndWait("greeting.vox", 1, true)
    Check("Voice: the greeting has ended")
    Unload("greeting.vox")
    ResourceSetEnable("german")
    local frame = GetFrameNumber()
    VoicePlayAndWait("greeting.vox", 1, true)
    Check(string.format("Voice: the German greeting has ended after %d frames", GetFrameNumber() - frame))
    Unload("greeting.vox")
    ResourceSetDisable("german")
end)
