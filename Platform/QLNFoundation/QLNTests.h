#pragma once

#include "KRXUnitTesting/Test.h"

/// The self tests of the media layer, which a running host can start. [any thread]
namespace QLN::QLNTests
{
/// Takes the place of a suite of the same name, so that a library that is started again isn't tested twice.
KRX_EXPORT void AddTest(std::unique_ptr<KRX::TestSuite> inSuite);

/// Runs every suite on this thread. The trace gets what the tests write, and a line with each one's verdict.
KRX_EXPORT KRX::TestReport RunAllTests(std::ostream& ioTrace);
} // namespace QLN::QLNTests
