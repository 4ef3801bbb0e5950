-- Dialog trees: the watchman's evening talk with the lamplighter, and the agents who speak it through the
-- project's actor-to-agent map ("Actor to Agent Map" in the project settings).

local talk = "watchman.dlog"
local speakers = DlgGetActorAgentNames("watchman")
if speakers then
    Check("Dialog: " .. talk .. " is loaded")
    Check("Dialog: " .. talk .. " is spoken by " .. table.concat(speakers, ", "))
else
    Check("Dialog: " .. talk .. " did not load")
end
-- Dialog trees run only while their system is on (the command line can choose the older dialogs instead).
if not DlgIs20SystemEnabled() then
    Check("Dialog: the watchman's talk stays off while the dialog-tree system is off")
    return
end

-- Reading the tree without running it: the first two nodes of the "Evening" chain, the greeting's line with its
-- mood (which Text nodes inherit from "dlg_text_defaults.prop" through the dialog settings), and how many of the
-- choices at "Ask" the game logic lets the player see now.
local function KindOf(ref)
    for _, kind in ipairs({"Start", "Text", "Script", "Wait", "Choices", "Exchange", "Exit", "Jump", "Notes"}) do
        if ref and SymbolStringCompare(ref.Type, kind) then return kind end
    end
    return "unknown"
end

local heads = DlgGetChainHeadNodes("watchman", "Talk")
if heads and heads[1] then
    local first = DlgFindNode("watchman", heads[1])
    local second = first and DlgNodeGetNextNode("watchman", first.NodeID)
    Check("Dialog: Evening begins with a " .. KindOf(first) .. " node, then a " .. KindOf(second) .. " node")
end
-- The game logic the talk's conditions read: whether the gate is open, oil is left, the key is found.
local logic = GameLogicGet()
PropertyCreate(logic, "Gate Open", "bool", false)
PropertyCreate(logic, "Oil", "bool", true)
PropertyCreate(logic, "Has Gate Key", "bool", false)
local greeting = DlgGetTextNodeText("watchman", "Greeting")
local mood = DlgGetObjUserPropsValue("watchman", "Greeting", "Mood")
Check("Dialog: the watchman says: " .. greeting .. " (mood: " .. tostring(mood) .. ")")
local offered = DlgNodeGetChildNodes("watchman", "Ask") or {}
local shown = DlgNodeGetChildNodes("watchman", "Ask", true) or {}
Check("Dialog: Ask offers " .. #offered .. " choices, " .. #shown .. " of them now")

-- Choosing at "Ask": the offer is printed when it is made; the keys 1, 2 and 3 pick a choice, and when no key
-- has picked one after a while (time enough for a player at a window) the lamplighter takes the first.
-- A key pressed before the watchman asks is kept as the player's pick for his question.
local offer = nil
local wish = nil
local function Choose(number)
    local choice = offer and offer.choices[number]
    if not offer then wish = number end
    if not choice then return end
    local id = offer.id
    offer = nil
    Tell("Dialog: the lamplighter chooses " .. choice["First Line"])
    DlgSelectChoice(id, choice["Choice ID"])
end
function SampleChooseFirst() Choose(1) end
function SampleChooseSecond() Choose(2) end
function SampleChooseThird() Choose(3) end

-- The night watch in the cellar takes its choices in turn, each by its line, as soon as it is offered.
local nightPicks = nil
local function PickInTurn(id, choices)
    local wanted = table.remove(nightPicks, 1)
    for _, choice in ipairs(choices) do
        if choice["First Line"] == wanted then
            Tell("Dialog: the lamplighter picks " .. wanted)
            DlgSelectChoice(id, choice["Choice ID"])
            return
        end
    end
    Check("Dialog: " .. tostring(wanted) .. " is not offered")
end

function SampleDialogChoicesOffered(id)
    local choices = DlgGetChoices(id)
    if nightPicks and nightPicks[1] then
        local lines = {}
        for _, choice in ipairs(choices) do lines[#lines + 1] = choice["First Line"] end
        Check("Dialog: the watchman offers " .. table.concat(lines, ", "))
        PickInTurn(id, choices)
        return
    end
    for number, choice in ipairs(choices) do
        Tell("Dialog: choice " .. number .. ": " .. choice["First Line"])
    end
    if not choices[1] then return end
    local unheard = DlgChoiceLeadsToUnplayedNode("exchange", id, choices[1]["Choice ID"], 0)
    Check("Dialog: " .. choices[1]["First Line"] .. " leads to unheard lines: " .. tostring(unheard))
    offer = {id = id, choices = choices}
    if wish then
        local number = wish
        wish = nil
        Choose(number)
        return
    end
    local mine = offer
    ThreadStart(function()
        for _ = 1, 12 do Yield() end
        if offer == mine then Choose(1) end
    end)
end
DlgAddCallbackChoicesAvailable("SampleDialogChoicesOffered")

-- Running the talk, once the saved game is restored (a load's reset stops running dialogs): a script thread
-- runs "Evening" to its end. Its Script nodes speak, the blocking one for two frames; the Wait node "Gate"
-- holds it until the game logic says "Gate Open", which a second thread sets a frame after it sees the talk
-- wait there. The end's retire script speaks before the waiting thread goes on at its next frame.
if loaded then
    local gate = DlgFindNode(talk, "Gate")
    -- The manager numbers the runs from 1: the few first are asked where they are.
    local function TalkWaitsAt(node)
        for id = 1, 16 do
            if DlgGetCurrentNode(id) == node.NodeID then return true end
        end
        return false
    end
    ThreadStart(function()
        while not TalkWaitsAt(gate) do Yield() end
        Check("Dialog: the talk waits at Gate")
        Yield()
        PropertySet(logic, "Gate Open", true)
    end)
    -- Closing every scene ends the running dialogs: the talk begins once the restored game's hill is open.
    ThreadStart(function()
        while not SceneIsActiveByName("hill.scene") do Yield() end
        DlgRunAndWait(talk, "Begin")
        Yield()
        Tell("Dialog: the talk has ended")
    end)
    -- The night watch, in the cellar (it stays open): the Raise chore plays while a thread watches its
    -- controller, the watchman's idle is set, and each visit of the choices says its round of the watch. Oil
    -- lights one more lantern in the game logic and jumps back, which shows the bell's choice; the bell rings
    -- in two chains at once and dies off; "Good night" exits.
    ThreadStart(function()
        while not SceneIsActiveByName("cellar.scene") do Yield() end
        nightPicks = {"Any oil left?", "Ring the bell", "Good night"}
        local raise = DlgFindNode(talk, "Raise")
        local id = DlgRun(talk, "Night Begins")
        local seen = false
        while DlgIsRunning(id) do
            if not seen and DlgGetCurrentNode(id) == raise.NodeID and DlgGetCurPlaybackController(id) then
                seen = true
                Check("Dialog: the Raise chore is playing")
            end
            Yield()
        end
        Tell("Dialog: the night watch has ended")
    end)
end
