#pragma once

#include "GameEngine/core/String.h"

#include <cstdint>

class Agent;
class Camera;
class Scene;
struct Vector3;

// Shared by the agent and scene script functions.

// The base name followed by the first counter from 1 that no live agent carries; empty when the base is too
// long to carry digits.
String MakeUniqueAgentName(const String& base);
// Copies the agent into its scene under the name (null: a unique name made from the source's), at its world
// place, with its own keys, parents and classes, hanging where the source hangs; with recurse, the agents
// hanging on the source are copied too and hang on the copy. The copy's name, or empty on failure (copies
// made so far stay).
String DuplicateAgentTree(Agent* source, const String* name, bool recurse);

// One edge (corners a and b) of a box seen by the camera, for the screen-distance questions: the part in
// front of the camera (depth above 0.001), on the screen. Both corners in front add both screen corners to
// the sum and the list (a first); neither adds nothing; one in front adds its screen corner and the edge's
// crossing of the near depth, projected with depth 0 (in that order). The list holds `capacity` points;
// points past it are not added (twelve edges need 24).
void ProjectBoxEdgeToScreen(Vector3& sum, const Vector3 cameraCorners[8], const Vector3 screenCorners[8],
                            const Camera& camera, int32_t a, int32_t b, int32_t& count, Vector3* points,
                            int32_t capacity);
