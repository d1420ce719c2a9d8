#pragma once

#include "KRXFoundation/Export.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace QLN
{
struct InterpretationRule
{
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    std::uint32_t mNumerator = 0;
    std::uint32_t mDenominator = 0;
};

/// The pixel aspect ratios to assume for frame sizes, from "Interpretation Rules.txt" in the plug-in folder:
///
///     # width, height, any description = numerator/denominator/"name"
///     720, 480 = 10/11/"D1/DV NTSC"
///
/// Lines that are no rule, and ratios outside 0.1 to 10, are skipped. [any thread]
class InterpretationRules
{
public:
    /// Reads the file as it is now. If it can't be read, there are no rules.
    KRX_EXPORT InterpretationRules();
    KRX_EXPORT ~InterpretationRules();

    /// Gives the ratio of the first rule for exactly that size. Without one, the terms stay as they were.
    KRX_EXPORT bool LookupAspect(std::int32_t inWidth, std::int32_t inHeight, std::uint32_t& ioNumerator,
                                 std::uint32_t& ioDenominator) const;

private:
    void LoadRules();
    void ParseRules(std::string_view inText);

    std::vector<InterpretationRule> mRules;
};
} // namespace QLN
