#include "ovcore/unicharinfo.h"

namespace Core::UniCharInfo {
void init() {}
} // namespace Core::UniCharInfo
