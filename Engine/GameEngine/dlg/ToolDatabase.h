#pragma once

// The dialog tools' database connection. The game program never has one: the dialog resources use their
// stored text only.
class ToolDatabase {
public:
    static bool IsConnected() { return false; }
    static bool HasConnection() { return false; }
    static void Disconnect() {}
};
