#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/String.h"

#include <cstdint>

/// The same in every locale: a point, and no grouping. [any thread]
namespace zefkit::utility
{
KRX_EXPORT KRX::String NumberToString(std::int64_t inValue);

/// With exactly that many decimals: "29.970".
KRX_EXPORT KRX::String NumberToString(double inValue, int inDecimals);
} // namespace zefkit::utility
