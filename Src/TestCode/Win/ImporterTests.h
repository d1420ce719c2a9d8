#pragma once

#include "KRXUnitTesting/Test.h"

namespace QLN
{
/// The fixture of the built-in self test. It needs a started library, with a plug-in that imports WAV files.
class ImporterTests
{
public:
    /// Imports Test.wav, reads all its audio ten times in small pieces, and traces how long the reads took.
    void Test_AudioRender(KRX::TestContext& ioContext);

    /// That file in the folder TestFiles, which lies three folders above the one that holds the application, or as
    /// far up as there are folders. Where it isn't, but an installed copy is, in share/pelorin/TestFiles beside the
    /// application's folder, that copy.
    static KRX::String GetTestFilePath(KRX::StringView inName);
};

/// The suite "importer", with its test "AudioRender".
std::unique_ptr<KRX::TestSuite> CreateImporterTestSuite();
} // namespace QLN
