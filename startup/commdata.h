// Unit commdata: start-up and finalisation of the suite's shared environment.
//
// InitCommData runs the environment start-up before any form exists; the launch decision
// of unit mainfrm runs after it, and DoneCommData runs last, after the message loop.
// The steps of the full sequence (global objects, branding, customisation, language,
// directories, logs, emission-line database) are added to InitCommData in their order.
#pragma once

#include <string>

namespace velt {

// True when the registry value "AlwaysUse32Bit" asks for the 32-bit main executable;
// false until the launch decision reads it.
extern bool AlwaysUse32Bit;

// The directory of the running executable with its trailing separator. argv0 is the
// program's path from its command line, used only when the system cannot tell the
// executable's own path.
std::string ExecutableDir(const char* argv0);

// The environment start-up: AlwaysUse32Bit := false, HomeDir := ExecutableDir(argv0).
// False when the program must end without showing its window.
bool InitCommData(const char* argv0);
// Frees what InitCommData created, in reverse order.
void DoneCommData();

}  // namespace velt
