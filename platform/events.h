// Event types shared by the data units.
#pragma once

#include <cstdint>
#include <functional>

namespace velt {

class TComponent;

// Progress report: the sender (nullptr where there is none) and a percentage 0 .. 100.
using TOnPercentDoneEvent = std::function<void(TComponent* Sender, int32_t Percent)>;

}  // namespace velt
