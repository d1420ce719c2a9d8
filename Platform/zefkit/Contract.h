#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/String.h"

#include <functional>

namespace zefkit
{
/// Where a check stands. The defaults are the caller's own file and line.
struct SourceLocation
{
    constexpr explicit SourceLocation(const char* inFile = __builtin_FILE(), int inLine = __builtin_LINE())
        : mFile(inFile), mLine(inLine)
    {
    }

    const char* mFile;
    int mLine;
};

struct ContractViolation
{
    std::string_view mExpression;
    SourceLocation mLocation;
    KRX::String mError; ///< The localized error, which tells an input contract from an output contract.
};

using ContractHandler = std::function<void(const ContractViolation&)>;

/// Sets who shows violations, and gives the one before. With none they go to the standard error stream.
/// The handler runs on the thread of the check. [any thread]
KRX_EXPORT ContractHandler SetContractHandler(ContractHandler inHandler);

KRX_EXPORT void ReportInputViolation(std::string_view inExpression, SourceLocation inLocation);
KRX_EXPORT void ReportOutputViolation(std::string_view inExpression, SourceLocation inLocation);

/// Checks a precondition. A failed one is reported and the caller carries on; the answer lets it do so safely.
inline bool Require(bool inHolds, std::string_view inExpression, SourceLocation inLocation = SourceLocation())
{
    if (!inHolds) [[unlikely]]
        ReportInputViolation(inExpression, inLocation);
    return inHolds;
}

/// The same for a postcondition.
inline bool Ensure(bool inHolds, std::string_view inExpression, SourceLocation inLocation = SourceLocation())
{
    if (!inHolds) [[unlikely]]
        ReportOutputViolation(inExpression, inLocation);
    return inHolds;
}

/// Runs a call that has nobody to throw to. An exception is reported as a failed postcondition, and goes no further.
KRX_EXPORT void CallAndReportExceptions(const std::function<void()>& inCall,
                                        SourceLocation inLocation = SourceLocation());
} // namespace zefkit
