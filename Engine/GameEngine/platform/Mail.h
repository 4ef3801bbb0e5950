#pragma once

// The platform's mail and contact objects.
//
// Not built yet: there are none to release.
inline void ReleaseMailObjects() {}
