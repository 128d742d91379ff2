// The process-wide translation engine and the language choice of the start-up.
#pragma once

#include <string>
#include <vector>

#include "uitext/Babelfish2000.h"

namespace velt {

// Created by the start-up after the branding step; nullptr before and after.
extern TBabelfish2000* Babelfish;

// Translation through the process-wide engine; without one the key itself with the
// parameters inserted (so texts stay readable in tests and before the start-up).
std::string TranslateText(const std::string& key, const std::vector<std::string>& params = {});

// Language choice of the start-up: sets DlgLanguage from HomeDir + "veltrano.itl", copies
// the language's master file over it unless the home directory is read-only, and loads
// it into `engine`. A missing master file leaves "veltrano.itl" as it is; a missing
// "veltrano.itl" leaves the engine empty (every text then shows its English key).
void ChooseLanguageAndLoad(TBabelfish2000& engine);

}  // namespace velt
