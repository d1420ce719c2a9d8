/*
 * Measures how long short, consecutive audio reads of an imported file take, and writes the
 * figures to the test's trace. Test_AudioRender imports the file, creates media from it, has the
 * audio conformed where needed and lets TimeReads collect a sample for each read. Slow reads don't
 * fail the test; only a step that can't be carried out does.
 */
#include "Src/TestCode/Win/ImporterTests.h"

#include "KRXFoundation/Application.h"
#include "KRXFoundation/PathUtils.h"
#include "Sonwright/AudioBuffer.h"
#include "Sonwright/AudioSource.h"
#include "Src/Importer/ImportFile.h"
#include "Src/TestCode/Win/TimingStatistics.h"
#include "System/ThreadPriority.h"
#include "Tarnwell/Media.h"

#include <ostream>

namespace QLN
{
namespace
{
constexpr ImportSettings kSettings{KRX::kFrameRate_VideoNTSC, KRX::kFrameRate_Audio32000, KRX::Rect::OfSize(640, 480),
                                   KWK::kPixelAspectRatio_Square};
// At 32000 frames a second, 64 frames are 2 ms of audio.
constexpr std::uint32_t kFramesPerRead = 64;
constexpr int kPassCount = 10;
// For scale, 10 s at 32000 frames a second take 320000 / 64 = 5000 reads a pass, or 45000 in the
// nine passes that count.
constexpr std::size_t kExpectedReadCount = 50'000;
constexpr double kOutlierRatio = 0.9;
constexpr const char16_t* kInstalledTestFolder = u"../share/pelorin/TestFiles/";

/// Reads of a source that isn't conformed yet would time something else, or deliver silence.
KRX::Result ConformIfNeeded(const KRX::InterfaceRef<SNW::IAudioSource>& inSource)
{
    const auto file = inSource.Query<SNW::IAudioSourceFile>();
    if (!file)
        return kKRNoError;
    // The result of ProcessNow isn't used; whether the file is complete afterwards decides. The
    // null abort means that the caller has no way to cancel.
    if (!file->IsComplete(false))
        file->ProcessNow(nullptr, {});
    // Even a complete file can carry an error from before, so its last result is passed on. An
    // incomplete one is a failure in any case.
    return file->IsComplete(false) ? file->GetLastResult() : kKRFailed;
}

/// Reads the source from start to end, several times over. The first pass warms the caches up, and doesn't count.
KRX::Result TimeReads(SNW::IAudioSource& ioSource, const KWK::BinaryData& inContext, KRX::Time inDuration,
                      TimingStatistics& ioStatistics)
{
    // One buffer serves all reads, so allocating it is never part of a sample.
    SNW::AudioBuffer buffer(SNW::GetChannelCountForChannelType(ioSource.GetChannelType()), kFramesPerRead);
    const KRX::FrameRate rate = ioSource.GetFrameRate();
    // Without a positive rate, 64 frames have no length in time, and the loop below couldn't
    // advance towards the end.
    if (rate <= KRX::kFrameRate_Zero)
        return kKRUnsupported;

    const System::ScopedThreadPriority priority(System::ThreadPriority::kTimeCritical);
    for (int pass = 0; pass < kPassCount; ++pass)
    {
        // The last read may reach past the end: with 100 frames, reads start at 0 and 64, and the
        // second asks for frames 64 to 127.
        for (KRX::Time start; start < inDuration; start.AddFrames(kFramesPerRead, rate))
        {
            const auto before = TimingStatistics::Clock::now();
            const KRX::Result result = ioSource.GetAudio(inContext, buffer, start, false);
            // The clock is read before the sample is stored, so the bookkeeping isn't timed.
            ioStatistics.AddSample(TimingStatistics::Clock::now() - before);
            if (KRX::ResultFailed(result))
                return result;
        }
        if (pass == 0)
            ioStatistics.Reset();
    }
    return kKRNoError;
}

std::unique_ptr<KRX::TestSuite> BuildImporterTestSuite()
{
    auto suite = std::make_unique<KRX::TestSuite>("importer");
    suite->AddTest(std::make_unique<KRX::TestCase<ImporterTests>>("AudioRender", &ImporterTests::Test_AudioRender));
    return suite;
}
} // namespace

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a test case is a member of its fixture.
void ImporterTests::Test_AudioRender(KRX::TestContext& ioContext)
{
    const ImportedFile file = ImportFile(GetTestFilePath(u"Test.wav"), kSettings, ImportSetup::kAllowed);
    if (!file.mImporter)
        KRX::ThrowTestFailure("TestFiles/Test.wav can be imported");

    KRX::InterfaceRef<TWL::IMedia> media;
    const KRX::Result result =
        TWL::MediaFactory::CreateFileMedia(file.mImporter, file.mPrivateData, KRX::kFrameRate_Zero, media);
    // The result and the pointer are checked separately, because media is dereferenced below and
    // must not be null even after a success.
    if (KRX::ResultFailed(result))
        KRX::ThrowTestFailure("KRX::ResultSucceeded(result)");
    if (!media)
        KRX::ThrowTestFailure("media != NULL");

    const auto source = media->GetStream(TWL::kMediaType_Audio)->GetSource().Query<SNW::IAudioSource>();
    if (KRX::ResultFailed(ConformIfNeeded(source)))
        KRX::ThrowTestFailure("the audio can be conformed");

    TimingStatistics statistics(kExpectedReadCount);
    if (KRX::ResultFailed(TimeReads(*source, file.mPrivateData, media->GetDuration(), statistics)))
        KRX::ThrowTestFailure("the audio can be read");

    // Written before the outliers are split off, so this average covers every read that counted.
    ioContext.TraceOut() << "The average search time was " << statistics.GetAverageSeconds() << '\n';
    statistics.SplitOutliers(kOutlierRatio);
    WriteTimingStatistics(ioContext.TraceOut(), statistics);
}

// Looks for the file three folders above the program's, then in the installed data. From
// /w/out/bin/Debug/ the folder becomes /w/out/bin/, /w/out/ and /w/, which gives
// /w/TestFiles/Test.wav.
KRX::String ImporterTests::GetTestFilePath(KRX::StringView inName)
{
    constexpr int kFoldersUp = 3;
    const KRX::String programFolder = KRX::PathUtils::GetFullDirectoryPart(KRX::Application::Instance().GetPath());
    KRX::String folder = programFolder;
    // The closing separator is cut off first, or the directory part would be the same folder
    // again. The size check stops the climb at the root and keeps size() - 1 from wrapping around
    // on an empty path.
    for (int i = 0; i < kFoldersUp && folder.size() > 1; ++i)
        folder = KRX::PathUtils::GetFullDirectoryPart(folder.substr(0, folder.size() - 1));
    const KRX::String inSourceTree = (folder + u"TestFiles" + KRX::PathUtils::kSeparator).append(inName);

    // An installed program has its data in PREFIX/share, beside PREFIX/bin.
    const KRX::String installed =
        KRX::PathUtils::ToNormalizedPath((programFolder + kInstalledTestFolder).append(inName));
    // The installed file is chosen only if it exists and the one in the source tree doesn't. If
    // neither exists, the source tree path is returned, and the failure shows up at the import.
    return KRX::PathUtils::ExistsOnDisk(inSourceTree) || !KRX::PathUtils::ExistsOnDisk(installed) ? inSourceTree
                                                                                                  : installed;
}

std::unique_ptr<KRX::TestSuite> CreateImporterTestSuite()
{
    return BuildImporterTestSuite();
}
} // namespace QLN
