/*
 * Turns failed checks and stray exceptions into a ContractViolation and hands it to the process's
 * one handler, or to stderr while none is set. Require and Ensure come in through the two report
 * functions, which differ in the localized error that they attach. When the handler returns, the
 * code that was checked goes on.
 */
#include "zefkit/Contract.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/SharedObject.h"
#include "zefkit/Localizer.h"
#include "zefkit/Unicode.h"

#include <cstdio>

namespace zefkit
{
namespace
{
constexpr std::string_view kInputViolationKey =
    "$$$/zef/utility/Error/Contract/InputContractViolation=An input contract violation has occurred!";
constexpr std::string_view kOutputViolationKey =
    "$$$/zef/utility/Error/Contract/OutputContractViolation=An output contract violation has occurred!";

KRX::SharedObject<ContractHandler>& Handler()
{
    static KRX::Immortal<KRX::SharedObject<ContractHandler>> sHandler;
    return *sHandler;
}

// The expression is a view, sometimes of a temporary string, so a handler that keeps the violation
// must copy the text.
void Report(const ContractViolation& inViolation)
{
    // A copy, so that the handler runs without the lock.
    if (const ContractHandler handler = *Handler().Read())
        return handler(inViolation);

    // The string copy supplies the terminator that %s needs and a view may lack.
    std::fprintf(stderr, "%s:%d: %s (%s)\n", inViolation.mLocation.mFile, inViolation.mLocation.mLine,
                 utility::UTF16ToUTF8(inViolation.mError).c_str(), std::string(inViolation.mExpression).c_str());
}
} // namespace

ContractHandler SetContractHandler(ContractHandler inHandler)
{
    // Another thread may still be running its copy of the old handler after this returns.
    return std::exchange(*Handler().Write(), std::move(inHandler));
}

void ReportInputViolation(std::string_view inExpression, SourceLocation inLocation)
{
    Report({inExpression, inLocation, config::Localize(kInputViolationKey)});
}

void ReportOutputViolation(std::string_view inExpression, SourceLocation inLocation)
{
    Report({inExpression, inLocation, config::Localize(kOutputViolationKey)});
}

void CallAndReportExceptions(const std::function<void()>& inCall, SourceLocation inLocation)
{
    try
    {
        inCall();
    }
    catch (const std::exception& exception)
    {
        ReportOutputViolation(std::string("unhandled exception: ") + exception.what(), inLocation);
    }
    catch (...)
    {
        ReportOutputViolation("unhandled exception", inLocation);
    }
}
} // namespace zefkit
