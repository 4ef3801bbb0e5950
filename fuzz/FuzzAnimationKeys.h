#pragma once

// The bit-packed key readers under fuzzing (FuzzAnimationKeys.cpp). Each input is the default section of a
// meta stream as an animation file holds the track (the key-time target puts a 16-bit key count in front);
// the track is loaded into an arena the way an animation loads it and, when it loads, evaluated at a fixed
// run of times that moves forward, jumps back and leaves the key range (NaN and infinities included).
// Damaged input must fail to load, or play without reading outside its blocks.
//
// The Load... functions answer whether the track loaded: the seeds must (tests/fuzz), so that the fuzzers
// explore more than the error paths.

#include <cstddef>
#include <cstdint>

bool FuzzLoadKeyTimes(const uint8_t* data, size_t size);
bool FuzzLoadVector3Keys(const uint8_t* data, size_t size);
bool FuzzLoadQuaternionKeys(const uint8_t* data, size_t size);
bool FuzzLoadTransformKeys(const uint8_t* data, size_t size);
bool FuzzLoadSkeletonPoseKeys(const uint8_t* data, size_t size);
bool FuzzLoadPhonemeKeys(const uint8_t* data, size_t size);
bool FuzzLoadVertexPositionKeys(const uint8_t* data, size_t size);
bool FuzzLoadVertexNormalKeys(const uint8_t* data, size_t size);
// Compressed key tracks: the first byte picks the value type (modulo kFuzzCompressedKeyTypes: float, int,
// bool, Vector3, Quaternion, Transform, Color, Polar, Symbol, String, ScriptEnum, PhonemeKey, a sound event
// name, a focus key, vertex positions, vertex normals), the rest is the track's data.
inline constexpr uint8_t kFuzzCompressedKeyTypes = 16;
bool FuzzLoadCompressedKeys(const uint8_t* data, size_t size);
