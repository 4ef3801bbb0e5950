#pragma once

// Installs chore's answers to animation's AnimationChoreHooks (transition maps in mixing, the walk cycle's
// chores). Chores and transition maps do so when they are made, and a map's description when it is built;
// a second call changes nothing.
void InstallChoreAnimationHooks();
