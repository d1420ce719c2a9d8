/*
 * Runs a suite's tests in the order they were added and turns whatever one throws into a line of
 * text, so that a failure doesn't keep the next test from running.
 */
#include "KRXUnitTesting/Test.h"

#include "KRXFoundation/Exception.h"

#include <optional>
#include <ostream>

namespace KRX
{
namespace
{
/// Why the test failed, if it did.
std::optional<std::string> FindFailure(const Test& inTest, TestContext& ioContext)
{
    try
    {
        inTest.RunTest(ioContext);
        return std::nullopt;
    }
    catch (const std::exception& exception)
    {
        // The optional holds a copy of the text, since the exception may be gone once the handler
        // ends.
        return exception.what();
    }
    catch (...)
    {
        return "an unknown exception";
    }
}
} // namespace

void ThrowTestFailure(std::string_view inExpression, zefkit::SourceLocation inLocation, const char* inFunction)
{
    throw Exception("expected \"" + std::string(inExpression) + "\" in " + inFunction + " (" + inLocation.mFile + ':' +
                    std::to_string(inLocation.mLine) + ')');
}

void TestSuite::Run(TestContext& ioContext, TestReport& ioReport) const
{
    for (const auto& test : mTests)
    {
        const std::optional<std::string> failure = FindFailure(*test, ioContext);
        // Test "Adds" of suite "Math" gives "Math.Adds passed", or "Math.Adds failed: " and the
        // reason.
        const std::string verdict = mName + '.' + test->GetName() + (failure ? " failed: " + *failure : " passed");
        ioContext.TraceOut() << verdict << '\n';
        ++ioReport.mTestCount;
        if (failure)
            ioReport.mFailures.push_back(verdict);
    }
}
} // namespace KRX
