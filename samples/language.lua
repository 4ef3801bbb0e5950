-- Languages: the sample's lines in English and German. "lanternhill.landb" holds the lines of the hill by id
-- (database 1, records 1 to 3); the older databases "english.langdb" and "german.langdb" hold the watchman's.

local greeting, signpost, pause = "4097", "4098", "4099"

-- Read once, the database stands on the list that lines are found in while it is loaded.
languageLines = Load("lanternhill.landb")
ResourceSetNonPurgable(languageLines, true)

local function Lines()
    Check("Language: " .. LangGetPrefixFromID(greeting) .. " says \"" .. LangGetTextFromID(greeting) .. "\"")
    Check("Language: the signpost reads \"" .. LangGetTextFromID(signpost) .. "\"")
end

local before = LangGetCurLanguage()
LangSetCurLanguage("english")
Check("Language: the game speaks " .. LangGetCurLanguage())
Lines()
LangSetCurLanguage("German")
Check("Language: the game speaks " .. LangGetCurLanguage())
Lines()
Check(string.format("Language: the bearer's pause lasts %.1f seconds", LangGetLengthFromID(pause)))
-- No dialog bank is held yet: the greeting's length is estimated from its text (the hill's bearer changes that).
Check(string.format("Language: the bearer's greeting lasts %.2f seconds", LangGetLengthFromID(greeting)))

-- The older database in use (the command line may have chosen it) and a line of it by id.
Check("Language: the older database in use is " ..
      (LanguageGetCurLanguage() ~= "" and LanguageGetCurLanguage() or "none"))
local older = LanguageGetDatabase() or "english.langdb"
Check("Language: " .. LanguageGetPrefixFromFile(older, "1") .. " calls \"" .. LanguageGetTextFromID(older, 1) .. "\"")
if before ~= "" then LangSetCurLanguage(before) end
