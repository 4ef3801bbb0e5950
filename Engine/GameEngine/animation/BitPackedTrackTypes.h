#pragma once

// Publishes the descriptions of the bit-packed key tracks (vector, rotation, transform, phoneme, vertex
// position and normal, whole pose), of the whole-pose result and of its decoding context, so that streams
// and attachments can name them before any animation is loaded. Start-up registration calls it once, after
// the other animated value types.
void RegisterBitPackedTrackTypes();
