#pragma once

#include <cstdint>

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"

class DataStream;
class ResourceConcreteLocation;

// Copies one resource from a location into another by streaming its bytes, or moves it (move set: the
// source is deleted once the copy is complete and the source stream has been released). True only for a
// complete copy, every byte of the source in the destination; a destination that could not be completed
// is removed (a replacing file never replaces the old one), and the source is then kept even for a move.
// A copy of a resource onto itself (same location, same name) changes nothing and answers true.
bool CopyResourceBetweenLocations(Ptr<ResourceConcreteLocation> source, const Symbol& sourceName,
                                  Ptr<ResourceConcreteLocation> destination, const String& destinationName,
                                  bool move);
// The same with one location as source and destination.
bool CopyResourceWithinLocation(Ptr<ResourceConcreteLocation> location, const Symbol& sourceName,
                                const String& destinationName, bool move);

// The standard CRC-32 of a whole stream; 0 for no stream or an empty one. The one-piece form reads the
// stream in one request (a stream too large for one request is read in pieces); the chunked form reads
// pieces of 512 KB. Both answer the same for a stream that reads without failure; a failed read ends the
// sum at the bytes delivered before it.
uint32_t DataStreamCRC32(const Ptr<DataStream>& stream);
uint32_t DataStreamCRC32Chunked(const Ptr<DataStream>& stream);
inline constexpr uint32_t kDataStreamCRC32ChunkSize = 0x80000;

// Replaces the stream by a sub-stream over all of it with the same address; empty when none could be made.
void WrapInWholeSubStream(Ptr<DataStream>& stream);
