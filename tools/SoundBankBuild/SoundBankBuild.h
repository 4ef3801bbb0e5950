#pragma once

#include "Host/audio/AudioBank.h"

#include <functional>
#include <string>
#include <vector>

// The project tool that builds sound banks (".bank") from "<name>.bank.json":
// {"buses": [{"path": "bus:/Music", "parent": "bus:/"}],
//  "events": [{"path": "event:/SFX/Bell", "length": 1.5, "oneShot": true, "3d": false, "minDistance": 1,
//              "maxDistance": 20, "userProperties": {"IgnorePlayerOrigin": true},
//              "parameters": [{"name": "Wind", "min": 0, "max": 1, "gameControlled": true}],
//              "entries": [{"sample": "bell.wav", "volume": -3, "pitch": 1, "loop": false, "weight": 1,
//                           "parameter": "Wind"}, {"programmer": true}],
//              "cue": 1.0, "stopTrigger": true, "bus": "bus:/Music"}],
//  "snapshots": [{"path": "snapshot:/Cellar", "buses": {"bus:/Music": -12}, "reverb": "Cave", "fade": 1.5}],
//  "samples": {"bell.wav": "<file beside the source>"}}
// Every GUID comes from its full path ("event:/SFX/Bell"), so game data can name events by path.
// "stopTrigger" adds the parameter "Stop Trigger" (0..1, game-controlled). An event without "bus" plays on the
// master bus; a snapshot's "fade" (seconds, default 0) brings its bus levels in and out.

// The name-based GUID (SHA-1, RFC 4122 version 5 in the URL namespace) of a full path.
AudioGuid SoundBankGuidFromPath(const std::string& path);

// False with the reason; samples are read relative to the source's folder.
bool BuildSoundBank(const std::string& sourcePath, AudioBankData& bank, std::string& error);
// Reads a sample's bytes given its path (the folder joined with the name the source gives); false when it
// cannot.
using SoundBankSampleReader = std::function<bool(const std::string& path, std::vector<uint8_t>& bytes)>;
// The same from JSON text; samples relative to folder, read as files unless a reader is given (a project tool
// can make them from their own sources).
bool BuildSoundBankFromText(const std::string& json, const std::string& folder, AudioBankData& bank,
                            std::string& error, const SoundBankSampleReader& reader = nullptr);

// Warnings for a bank that has buses but none for a user-control path ("bus:/", "bus:/Music", "bus:/Voice",
// "bus:/Ambience", "bus:/SFX"): the player's volume and mute of that kind would reach none of its sounds. A
// bank without buses (its events play on another bank's) gets none.
std::vector<std::string> SoundBankUserControlWarnings(const AudioBankData& bank);
