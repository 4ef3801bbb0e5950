#pragma once

#include <string>

// The running program's file: its full path (UTF-8), or empty when the system does not tell.
std::string OsExecutablePath();
