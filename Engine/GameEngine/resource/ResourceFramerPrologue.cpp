/*
 * Holds the Lua side of the framer as text compiled into the program. Configuration scripts build
 * description tables with the functions it defines and register them by name in a global registry;
 * AssembleResources then walks that registry and calls engine functions to make logical locations,
 * resource sets, folder and archive locations and the mappings between them. The walk uses pairs,
 * whose order is not fixed, so set names are only collected during it and enabled after the last
 * description is done. The text must be run before any script, and the scripts before
 * AssembleResources.
 */
#include "GameEngine/resource/ResourceFramer.h"

// Run before the configuration scripts of every injection. It resets the registry, so one injection
// assembles only what its own scripts register; a configuration script may redefine any of these.
//
// Globals are defined with rawset so that the script manager's guard against new globals never refuses
// them. Folder paths are matched as plain text, never as Lua patterns: a path holding '-', '.', '+' or '%'
// (common in folder names) must still name itself.
static const char kAssemblyPrologue[] = R"lua(
local function define(name, value) rawset(_G, name, value) end
local function current(name) return rawget(_G, name) end

local function plainPattern(text)
    return (string.gsub(text, "[%^%$%(%)%%%.%[%]%*%+%-%?]", "%%%0"))
end
local function plainReplacement(text)
    return (string.gsub(text, "%%", "%%%%"))
end
local function endsWith(text, tail)
    return tail == "" or string.sub(text, -string.len(tail)) == tail
end

define("_resourceRegistry", {})
define("AssembleResourcesStart", function() end)
define("AssembleResourcesEnd", function() end)

define("CreateResourceLocationConfiguration", function(name)
    if name == nil or name == "" then
        print("cannot create set descriptions, missing name")
    end
    return {
        name = name,
        setName = name,
        descriptionFilenameOverride = nil,
        logicalName = "<" .. name .. ">",
        logicalDestination = nil,
        priority = 0,
        localDir = current("_currentDirectory"),
        enableMode = "bootable",
        version = "trunk",
        descriptionPriority = 0,
        gameDataName = name .. " Game Data",
        gameDataPriority = 0,
        gameDataEnableMode = "constant",
        localDirIncludeBase = true,
        localDirRecurse = true,
        localDirIncludeOnly = nil,
        localDirExclude = { "_dev/" },
        gameDataArchives = {},
    }
end)

define("CreateDevConfigFromBaseConfig", function(baseSet)
    local dev = CreateResourceLocationConfiguration(baseSet.name .. " Dev")
    dev.setName = "Dev"
    dev.logicalDestination = nil
    dev.priority = -9999
    dev.enableMode = "localization"
    dev.gameDataName = "Dev"
    dev.gameDataEnableMode = "localization"
    dev.logicalName = baseSet.logicalName
    dev.localDir = baseSet.localDir
    dev.localDirIncludeBase = false
    dev.localDirIncludeOnly = { "_dev/" }
    dev.localDirExclude = nil
    return dev
end)

define("RegisterResourceLocationConfiguration", function(set)
    if type(set) ~= "table" or set.name == nil or set.name == "" then return end
    if current("_registerCollections") ~= true then return end
    local registry = current("_resourceRegistry")
    local existing = registry[set.name]
    if existing ~= nil and (tonumber(existing.descriptionPriority) or 0) >= (tonumber(set.descriptionPriority) or 0) then
        Print("Cannot apply set " .. tostring(set.name) .. " from " .. tostring(current("_currentDirectory")) ..
              tostring(current("_currentFile")) .. " at priority " .. tostring(set.priority))
        Print("The existing resource set from " .. tostring(existing.localDir) .. " is applied at higher priority " ..
              tostring(existing.priority))
        return
    end
    registry[set.name] = set
end)

define("UnRegisterResourceLocationConfiguration", function(name)
    if name ~= nil and name ~= "" then current("_resourceRegistry")[name] = nil end
end)

define("CreateSetDescription", function(...) return CreateResourceLocationConfiguration(...) end)
define("CreateDevSetDescriptionFromBaseSet", function(...) return CreateDevConfigFromBaseConfig(...) end)
define("RegisterSetDescription", function(...) return RegisterResourceLocationConfiguration(...) end)
define("UnRegisterResourceDescription", function(...) return UnRegisterResourceLocationConfiguration(...) end)

define("RegisterDescriptionWithResourceAssembler", function(set)
    print("Using legacy description file '" .. tostring(current("_currentDirectory")) .. tostring(current("_currentFile")) ..
          "'. Please remove and update _Project directory")
end)

local function createSet(name, priority, mode)
    if mode == "constant" then
        ResourceSetCreate(name, priority, false, false, false)
    elseif mode == "bootable" then
        ResourceSetCreate(name, priority, true, true, false)
    elseif mode == "localization" then
        ResourceSetCreate(name, priority, true, false, true)
    else
        return false
    end
    return true
end

define("AssembleResources", function()
    AssembleResourcesStart()
    local toEnable = {}
    for _, set in pairs(current("_resourceRegistry")) do
        ResourceCreateLogicalLocation(set.logicalName)
        local hasMainSet = createSet(set.setName, set.priority, set.enableMode)
        if hasMainSet and set.logicalDestination ~= nil and set.logicalDestination ~= "" then
            ResourceSetMapLocation(set.setName, set.logicalDestination, set.logicalName)
        end
        local gameDataMode = set.gameDataEnableMode
        if gameDataMode ~= "bootable" and gameDataMode ~= "localization" then gameDataMode = "constant" end
        createSet(set.gameDataName, set.gameDataPriority, gameDataMode)

        local path = set.localDir
        if path ~= nil and path ~= "" then
            local lowered = string.lower(path)
            local excluded = false
            if set.localDirIncludeOnly ~= nil then
                excluded = true
                for _, entry in pairs(set.localDirIncludeOnly) do
                    if endsWith(lowered, "/" .. string.lower(entry)) then excluded = false end
                end
            end
            if set.localDirExclude ~= nil then
                for _, entry in pairs(set.localDirExclude) do
                    if endsWith(lowered, "/" .. string.lower(entry)) then excluded = true end
                end
            end
            local base = set.logicalName .. "/"
            local logicalPath = string.gsub(path, plainPattern(set.localDir), plainReplacement(base))
            if logicalPath == base and not set.localDirIncludeBase then excluded = true end
            if not excluded then
                if ResourceCreateConcreteDirectoryLocation(logicalPath, path) then
                    ResourceSetMapLocation(set.gameDataName, set.logicalName, logicalPath)
                else
                    print("Attempting to create concrete location " .. logicalPath .. " from directory " .. path ..
                          " but it already has been defined.  Ignoring this assignment. Please fix!")
                end
            end
        end

        if set.gameDataArchives ~= nil then
            for _, address in ipairs(set.gameDataArchives) do
                local location = ResourceResolveAddressToConcreteLocationID(address)
                local resource = ResourceAddressGetResourceName(address)
                if location ~= nil and resource ~= nil and tostring(location) ~= "" then
                    local archive = tostring(location) .. resource .. "/"
                    local inMemory = string.find(string.lower(resource), "_mem", 1, true) ~= nil
                    ResourceCreateConcreteArchiveLocation(archive, resource, location, inMemory)
                    ResourceSetMapLocation(set.gameDataName, set.logicalName, archive)
                end
            end
        end

        toEnable[#toEnable + 1] = set.gameDataName
        if hasMainSet and set.enableMode == "constant" then toEnable[#toEnable + 1] = set.setName end
        RegisterResourceDescriptionWithEngine(set)
    end
    for _, name in ipairs(toEnable) do ResourceSetEnable(name) end
    AssembleResourcesEnd()
end)
)lua";

// Static text, never freed by the caller and measured with strlen, so it must hold no 0 byte. As
// an example, a script in "d:/game/data/" registering "Menu" with the defaults gets the logical
// location "<Menu>"; its folder becomes "<Menu>/", mapped by the set "Menu Game Data". That set is
// constant and is enabled at the end, while the "bootable" set "Menu" is created but left
// disabled. A folder ending in "/_dev/" would be excluded. Registering "Menu" again replaces the
// first only with a higher descriptionPriority: 5 beats 0, but a second 0 is refused.
const char* ResourceFramer::GetAssemblyPrologue() { return kAssemblyPrologue; }
