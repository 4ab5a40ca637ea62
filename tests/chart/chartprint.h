// Readable gtest output for chart settings.
#pragma once

#include <ostream>

#include "chartadapter.h"

namespace quorvat {

inline void PrintTo(const ChartSetting& setting, std::ostream* out) {
    *out << setting.operation.toStdString() << '=' << setting.value.toStdString();
}

}  // namespace quorvat
