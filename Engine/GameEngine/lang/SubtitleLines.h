#pragma once

// Installs lang's readers of a subtitle's line (SubtitleLineReads: its text, prefix and whether it hides its
// subtitles). Every line does so when it is made, and Subtitle's description when it is made; a second call
// changes nothing.
void InstallSubtitleLineReads();
