#pragma once

#include "GameEngine/core/String.h"

#include <cstdint>

class Agent;
class Scene;

// Shared by the agent and scene script functions.

// What capturing an agent into its scene record (and restoring it from there) covers.
enum : uint32_t {
    eCapturePlacement = 0x1,  // start position, start orientation and start attachment
    eCaptureVisibility = 0x2, // start visibility
    eCaptureAll = 0x0FFFFFFF,
    eCaptureIntoClass = 0xF0000000, // any of these: the record's first class set instead of the record
};

// Stores the agent's node placement and attachment and/or its visibility into the scene keys of its record
// in the scene; nothing when the scene holds no record of the agent's name.
void CaptureAgentInfo(Scene* scene, Agent* agent, uint32_t flags);
// Puts the agent back as its record's keys (seen through its runtime set) say.
void RestoreAgentInfo(Scene* scene, Agent* agent, uint32_t flags);

// The base name followed by the first counter from 1 that no live agent carries; empty when the base is too
// long to carry digits.
String MakeUniqueAgentName(const String& base);
// Copies the agent into its scene under the name (null: a unique name made from the source's), at its world
// place, with its own keys, parents and classes, hanging where the source hangs; with recurse, the agents
// hanging on the source are copied too and hang on the copy. The copy's name, or empty on failure (copies
// made so far stay).
String DuplicateAgentTree(Agent* source, const String* name, bool recurse);
