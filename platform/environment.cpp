// Process-wide environment values.
#include "platform/environment.h"

namespace velt {

std::string HomeDir;
std::string WorkDir;
std::string DBDir;
std::string ScratchDir;
std::string ScriptDir;
std::string OESLinesDB;

}  // namespace velt
