-- Hashes: the round's CRC-32 sum of four texts, and the notice's tag under the project's "Cogwheel Hash Key" (a
-- demo key: a game names its partner's own).

if not loaded then
    Check("Hash: the round sums to " .. tostring(gic("1234", "5678", "9", "")))
    Check("Hash: the notice's tag is " .. CogwheelHashString("the lanterns are lit at dusk"))
end

-- SyncFs: when the preferences name a service, the read-only file system "lanternfs" is brought in step with the
-- service's manifest: missing files download into "SyncFs/Temp/" of the user's folder, are checked against their
-- digests and then switched into "SyncFs/Data/lanternfs/". The callbacks are defined in every script state: the
-- sync may end after the game was restored.
local configured = PropertyExists(GetPreferences(), "Oakhollow API URL")
if not configured then
    if not loaded then Check("SyncFs: no service configured; lanternfs stays as it is") end
    return
end

local tenthsShown = {}
function SampleSyncFsProgress(fraction, done, total)
    local tenth = math.floor(fraction * 10)
    if tenthsShown[tenth] then return end
    tenthsShown[tenth] = true
    Check(string.format("SyncFs: lanternfs %.1f fetched (%d of %d bytes)", fraction, done, total))
end

function SampleSyncFsReady(ok, why)
    Check("SyncFs: lanternfs is ready: " .. tostring(ok) .. (why ~= "" and (" (" .. why .. ")") or ""))
    Check(string.format("SyncFs: lanternfs holds %d bytes", SyncFsSize("lanternfs")))
end

-- Started by the restored game: the restore at the second frame drops whatever reports the old state still had
-- queued, so a sync begun before it could show no progress at all on a busy machine.
if loaded then SyncFsAsync("lanternfs", "SampleSyncFsReady", "SampleSyncFsProgress") end
