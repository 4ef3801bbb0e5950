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
Print(string.format("Rules: after 3 rounds the watchman lit %d lanterns, rang the bell %d time(s) and %s",
    PropertyGet(logic, "Lanterns Lit"), PropertyGet(logic, "Bell"), PropertyGet(logic, "Watchman")))

-- The bell rings when its rule fires, and again for a player who comes back to a saved game; the watchman
-- then hears how far it has sounded.
if PropertyGet(logic, "Bell") > rung or loaded then
    local bell = SoundPlay("bell.ogg")
    Print("Sound: the watchman's bell " .. (bell and "rings" or "is silent"))
    if bell then
        ThreadStart(function()
            -- The audio thread starts the bell a frame or two later.
            local frames = 0
            while SoundGetRawTime(bell) <= 0 and frames < 10 do
                Yield()
                frames = frames + 1
            end
            Print(string.format("Sound: the bell has sounded for %.2f s", SoundGetRawTime(bell)))
        end)
    end
end

-- The bearer greets aloud; the line's end wakes the thread that waits for it. Then the greeting again in German:
-- the English voice is let go and the "german" set, whose greeting replaces it, is enabled before it is asked for.
ThreadStart(function()
    VoicePlayAndWait("greeting.vox", 1, true)
    Print("Voice: the greeting has ended")
    Unload("greeting.vox")
    ResourceSetEnable("german")
    local frame = GetFrameNumber()
    VoicePlayAndWait("greeting.vox", 1, true)
    Print(string.format("Voice: the German greeting has ended after %d frames", GetFrameNumber() - frame))
    Unload("greeting.vox")
    ResourceSetDisable("german")
end)
