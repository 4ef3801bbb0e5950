#pragma once

#include <cstdint>
#include <string>

// What the host tells of the machine.

// Processors the calling process may run on (its affinity set, else those online); at least 1.
uint32_t OsProcessorCount();

// The processor's name from /proc/cpuinfo; the machine kind of uname when the file names none.
std::string OsProcessorName();
// The network name of the machine; empty when the system gives none.
std::string OsHostName();
// The distribution's name from os-release, then the kernel's name, release and machine kind in brackets.
std::string OsDescription();
// The display adapters' drivers and PCI ids from /sys/class/drm; empty when none can be read.
std::string OsDisplayAdapterText();
// The locale of messages: LC_ALL, else LC_MESSAGES, else LANG (the first that is set and not empty).
std::string OsMessageLocale();
// True when a tracer (a debugger) is attached to this process.
bool OsIsDebuggerAttached();
// The serial numbers of the main board and of the system from the DMI files; false for each that cannot
// be read (they are often readable by the administrator only).
bool OsReadBoardSerial(std::string& serial);
bool OsReadSystemSerial(std::string& serial);

// The system files above are read below this folder instead of "/" (tests point it at fixtures); empty
// puts "/" back.
void OsSetSystemFileRoot(const std::string& root);

// Readers of the system files' texts, each answering empty when the text holds nothing usable.
namespace OsSystemText {
// The first "model name" line of /proc/cpuinfo, else "Processor", "cpu model" or "Hardware".
std::string ProcessorName(const std::string& cpuinfo);
// PRETTY_NAME of os-release, else NAME and VERSION joined by a space; quotes and escapes removed.
std::string OsReleaseName(const std::string& osRelease);
// The TracerPid of /proc/<pid>/status (0 when missing).
long TracerPid(const std::string& status);
// The language of a locale name: "de_DE.UTF-8" gives "de"; "C", "POSIX" and empty give empty.
std::string LocaleLanguage(const std::string& locale);
// The territory of a locale name: "de_DE.UTF-8" gives "DE"; empty without one.
std::string LocaleTerritory(const std::string& locale);
} // namespace OsSystemText
