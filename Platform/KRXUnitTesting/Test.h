#pragma once

#include "zefkit/Contract.h"

#include <iosfwd>
#include <memory>
#include <vector>

/// Tests that ship inside a library, and run inside the host.
namespace KRX
{
/// What a test is given while it runs.
class TestContext
{
public:
    explicit TestContext(std::ostream& ioTrace) : mTrace(ioTrace) {}

    /// Takes UTF-8.
    std::ostream& TraceOut() const { return mTrace; }

private:
    std::ostream& mTrace;
};

struct TestReport
{
    std::size_t mTestCount = 0;
    std::vector<std::string> mFailures; ///< A line for each test that failed: its name, and why.
};

/// Ends the running test as failed, since that expression didn't hold.
[[noreturn]] KRX_EXPORT void ThrowTestFailure(std::string_view inExpression,
                                              zefkit::SourceLocation inLocation = zefkit::SourceLocation(),
                                              const char* inFunction = __builtin_FUNCTION());

/// One test. It fails by throwing anything at all.
class Test
{
public:
    explicit Test(std::string inName) : mName(std::move(inName)) {}
    virtual ~Test() = default;

    const std::string& GetName() const { return mName; }
    virtual void RunTest(TestContext& ioContext) const = 0;

private:
    const std::string mName;
};

/// A test that is a member function of a fixture. Each run has a new fixture.
template <class Fixture>
class TestCase final : public Test
{
public:
    using Function = void (Fixture::*)(TestContext&);

    TestCase(std::string inName, Function inFunction) : Test(std::move(inName)), mFunction(inFunction) {}

    void RunTest(TestContext& ioContext) const override { (Fixture().*mFunction)(ioContext); }

private:
    const Function mFunction;
};

class KRX_EXPORT TestSuite
{
public:
    explicit TestSuite(std::string inName) : mName(std::move(inName)) {}

    const std::string& GetName() const { return mName; }
    void AddTest(std::unique_ptr<Test> inTest) { mTests.push_back(std::move(inTest)); }

    /// Runs all the tests, whichever fail. Each verdict goes to the trace and into the report.
    void Run(TestContext& ioContext, TestReport& ioReport) const;

private:
    const std::string mName;
    std::vector<std::unique_ptr<Test>> mTests;
};
} // namespace KRX
