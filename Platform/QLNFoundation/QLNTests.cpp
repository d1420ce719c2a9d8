/*
 * Collects test suites by name in one shared map and runs them on request, adding up their results
 * in a single report.
 */
#include "QLNFoundation/QLNTests.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/SharedMap.h"

namespace QLN::QLNTests
{
namespace
{
auto& Suites()
{
    static KRX::Immortal<KRX::SharedMap<std::string, std::shared_ptr<const KRX::TestSuite>>> sSuites;
    return *sSuites;
}
} // namespace

void AddTest(std::unique_ptr<KRX::TestSuite> inSuite)
{
    const std::shared_ptr<const KRX::TestSuite> suite = std::move(inSuite);
    // The test must come first, as the name is read from the suite; a null suite is not added.
    if (zefkit::Require(suite != nullptr, "inSuite != NULL"))
        Suites().Set(suite->GetName(), suite);
}

KRX::TestReport RunAllTests(std::ostream& ioTrace)
{
    KRX::TestContext context(ioTrace);
    KRX::TestReport report;
    for (const auto& [name, suite] : Suites().GetAll())
        suite->Run(context, report);
    return report;
}
} // namespace QLN::QLNTests
