/*
 * Keeps one process-wide pointer to the program's answers and never lets it become null, so Get
 * can dereference it unchecked from the first call on.
 */
#include "GameEngine/platform/ProgramServices.h"

namespace {

class NullProgramServices final : public ProgramServices {
public:
    String GetVersionString() const override { return String(); }
    String GetBuildName() const override { return String(); }
    const char* GetExecutablePath() const override { return ""; }
    String GetDataFolder() const override { return String("./"); }
    int64_t GetStartTime() const override { return 0; }
    void RequestRestart() override { mbRestartRequested = true; }
    bool IsRestartRequested() const override { return mbRestartRequested; }

private:
    bool mbRestartRequested = false;
};

NullProgramServices gNullProgramServices;
ProgramServices* gpProgramServices = &gNullProgramServices;

} // namespace

ProgramServices& ProgramServices::Get() { return *gpProgramServices; }

bool ProgramServices::IsInstalled() { return gpProgramServices != &gNullProgramServices; }

// Stores only the pointer: the caller keeps ownership, and the object must stay alive until
// another Install, with null or a successor, replaces it.
void ProgramServices::Install(ProgramServices* services) {
    gpProgramServices = services ? services : &gNullProgramServices;
}
