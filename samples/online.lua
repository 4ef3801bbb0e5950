-- Online: the lantern as JSON and back; when the preferences name a service, its notice is fetched twice, once
-- by a script thread that waits for the answer and once with a callback. Without a service the game sends
-- nothing at all. The boot script's first pass loads the saved game at once, which ends every script thread,
-- so the notice is fetched by the restored game.

local preferences = GetPreferences()
local configured = PropertyExists(preferences, "Oakhollow API URL")

if not loaded then
    local lantern = "lantern.prop"
    local json = HttpToJson({ PropertyGet(lantern, "Lantern Name"), PropertyGet(lantern, "Wicks"), true })
    Check("Online: the lantern as JSON: " .. json)
    local back = HttpParseJson(json)
    Check("Online: read back, " .. back[1] .. " burns " .. back[2] .. " wicks")
    if not configured then Check("Online: no service configured; the game stays offline") end
    return
end
if not configured then return end

local address = PropertyGet(preferences, "Oakhollow API URL") .. "/sample/notice.json"

function OnlineNoticeArrived(body)
    local notice = HttpParseJson(body)
    Check("Online: by callback, the notice says " .. tostring(notice and notice.notice))
end

ThreadStart(function()
    local body, status, problem = HttpGetAndWait(address, 10)
    if body then
        Check("Online: the service's notice says " .. tostring(HttpParseJson(body).notice))
    else
        Check("Online: the service did not answer (" .. tostring(status) .. ", " .. tostring(problem) .. ")")
    end
    HttpGetAsync(address, "OnlineNoticeArrived", 10)
end)
