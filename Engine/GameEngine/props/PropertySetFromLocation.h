#pragma once

class PropertySet;
class ResourceConcreteLocation;
class String;

// Writes a set as a property file into a location: a resource the location holds already takes the set's
// values and is saved when that changed it; otherwise a new file is written. False when nothing could be
// written.
bool SavePropertySetToLocation(ResourceConcreteLocation* location, const String& fileName, PropertySet& set);
// Makes a location's property file hold at least the keys of a set of defaults. A location without the file
// gets the set written as a new file. A file already there keeps its values: the default keys it lacks (or
// holds with another type) are added and the file is written back through a temporary file, only when that
// changed it; a copy of the file loaded in memory takes the same keys. A file that does not read as a
// property set is left as it is. False, with a console message, when nothing could be written; the defaults
// are never changed.
bool LoadPropertySetFromLocation(ResourceConcreteLocation* location, const String& fileName, PropertySet& defaults);
