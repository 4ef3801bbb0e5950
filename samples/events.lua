-- Event logs: the lantern's own log keeps what is recorded under the tag "Lantern Lit"; the crow recorded
-- beside it carries another key and stays out. Every run also logs its engine events into its session log,
-- a file of the user's folder named after the run's start time. When the preferences name a service, the
-- restored game uploads the lantern log as the document "elog_lantern" and downloads the document "notice";
-- without one nothing is sent.

if not loaded then
    EventLogCreate("lantern", { "Lantern Lit" })
    CreateEventLogEvent("Lantern Lit", 1)
    CreateEventLogEvent("Lantern Lit", 2)
    CreateEventLogEvent("Crow", "caw")
    local found = QueryEventLog("lantern", { { tag = "Lantern Lit" } })
    Check("Events: the lantern log holds " .. #found .. " events")
    local session = EventLogGetActiveSessionLogName()
    if session then Check("Events: this run logs into " .. session) end
    if not PropertyExists(GetPreferences(), "Oakhollow API URL") then
        Check("Events: no service configured; the lantern log stays on this machine")
    end
    return
end
if not PropertyExists(GetPreferences(), "Oakhollow API URL") then return end

UploadEventLog("lantern")

function EventsNoticeArrived(ok, problem)
    if not ok then
        Check("Events: the notice document did not come (" .. tostring(problem) .. ")")
        return
    end
    local text = DownloadDocumentRetrieve("notice")
    local notice = text and HttpParseJson(text)
    Check("Events: the notice document says " .. tostring(notice and notice.notice))
end

DownloadDocumentsFromServer("EventsNoticeArrived", { "notice" })
