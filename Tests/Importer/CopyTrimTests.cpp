/*
 * Tests how clips are trimmed, copied, measured and saved under a new name through IMediaTrim, for
 * sound files, numbered stills and a scripted movie plug-in. The fixture's Trim, Copy and Narrow
 * wrap the long interface calls, and ImportExample, ImportStills and ImportMovie provide the three
 * kinds of clip. Many tests then read the resulting files back or inspect the records and calls
 * that the plug-in received. Sources are compared as well, since a refused or stopped operation
 * must not change them.
 */
#include "QLN/Inc/Importer/IMediaTrim.h"

#include "KRXFoundation/PathUtils.h"
#include "SDK/ImporterSDK.h"
#include "Src/Metadata/MetadataManager.h"
#include "Tarnwell/InMemory.h"
#include "Tarnwell/MediaMetaData.h"
#include "Tests/Support/AudioSamples.h"
#include "Tests/Support/FakeAudioSource.h"
#include "Tests/Support/MessageRecorder.h"
#include "Tests/Support/Png.h"
#include "Tests/Support/ScriptedPlugin.h"
#include "Tests/Support/StartedLibrary.h"

#include <gmock/gmock.h>

namespace QLN
{
namespace
{
using namespace Testing;
using KRX::PathUtils::ExistsOnDisk;

constexpr KRX::FrameRate kPAL = KRX::kFrameRate_VideoPAL;
constexpr KRX::FrameRate kNTSC = KRX::kFrameRate_VideoNTSC;
// Handed over with the progress callback, which must get the same number back.
constexpr int kUserData = 7;

KRX::Time Frames(std::int64_t inCount, KRX::FrameRate inRate = kPAL)
{
    return KRX::Time::FromFrames(inCount, inRate);
}

// A progress callback that returns false asks for a stop.
bool Stop(float /*inFraction*/, int /*inUserData*/)
{
    return false;
}

KRX::InterfaceRef<TWL::IMedia> MediaOf(const Imported& inClip)
{
    return TWL::InMemory::MakeMedia(
        {inClip.mMediaInfo, inClip.GetVideo<KWK::ISource>(), inClip.GetAudio<KWK::ISource>()});
}

class CopyTrim : public testing::Test
{
protected:
    // The two flags, true and false, reach a plug-in as a first option of 1 and a second of 0,
    // which ThePluginGetsTheRangeInItsOwnUnitsAndItsAnswerIsMapped relies on.
    static KRX::Result Trim(const Imported& inClip, const KRX::String& inTo, KRX::Time inStart, KRX::Time inDuration,
                            TrimProgressFunction inProgress = nullptr)
    {
        return inClip.As<IMediaTrim>()->CopyTrim(TWL::InMemory::MakeProject({}), MediaOf(inClip), inTo, inStart,
                                                 inDuration, {}, true, false, inProgress, kUserData);
    }

    static KRX::Result Copy(const Imported& inClip, const KRX::String& inTo, TrimProgressFunction inProgress = nullptr)
    {
        KWK::BinaryData identity;
        return inClip.As<IMediaTrim>()->CopyFile({}, inTo, inProgress, kUserData, identity);
    }

    /// What the range comes back as; nothing if it can't be trimmed.
    static std::optional<std::pair<KRX::Time, KRX::Time>> Narrow(const Imported& inClip, KRX::Time inStart,
                                                                 KRX::Time inDuration)
    {
        // The call changes its last two arguments in place. They are this function's own copies,
        // so the caller's times stay as they were and the pair below holds the narrowed range.
        if (!inClip.As<IMediaTrim>()->GetTrimmedRange({}, MediaOf(inClip), {}, true, false, inStart, inDuration))
            return std::nullopt;
        return std::pair(inStart, inDuration);
    }

    Imported ImportExample(const KRX::String& inPath, bool inAsNumberedStills = false)
    {
        mLibrary.LoadExamplePlugins();
        return mLibrary.Import(inPath, {.mAsNumberedStills = inAsNumberedStills});
    }

    /// shot10.png to shot15.png, whose pictures have their numbers as seeds.
    Imported ImportStills()
    {
        // All six files exist before the import, which has to find the run from its first file.
        for (std::uint32_t number = 10; number < 16; ++number)
            WritePng(mLibrary / ("shot" + std::to_string(number) + ".png"), MakePicture(4, 4, number));
        return ImportExample(mLibrary / "shot10.png", true);
    }

    /// An NTSC movie whose plug-in can do everything itself.
    Imported ImportMovie(std::int32_t inFrames = 100)
    {
        mPlugin.MakeVideo({.mScale = 30'000, .mSampleSize = 1001, .mFrames = inFrames});
        // Says that the plug-in can do these things, but gives no answers for them. A test that
        // needs one sets it with On or Answer.
        mPlugin.Declare([](ImporterCapabilities& ioCan)
                        { ioCan.ImpCanTrim = ioCan.ImpCanCopy = ioCan.ImpCanSave = ioCan.ImpCanCalcSizes = 1; });
        return mLibrary.Import(mPlugin.MakeFile());
    }

    // Must come before mPlugin, which refers to a plug-in that this object creates.
    StartedLibrary mLibrary;
    ScriptedPlugin& mPlugin = mLibrary.AddPlugin();
};

TEST_F(CopyTrim, ATrimmedWavHoldsTheRangeAndTheLoggingWithItsTimecodeMoved)
{
    const KRX::String copyPath = mLibrary / "Trimmed.wav";
    // One hour: 90,000 frames at 25 per second.
    const KRX::Time start = Frames(90'000);
    {
        const Imported clip = ImportExample(WriteWav(mLibrary / "Take.wav", {.mFrames = 200'000}));
        clip.As<TWL::IMediaMetaData>()->SetLoggingInfo(start, {}, u"A001", u"", u"Good take", kPAL, false);
        EXPECT_EQ(Trim(clip, copyPath, KRX::Time(1.0), KRX::Time(2.0)), kKRNoError);
    }
    mLibrary.Restart();

    const Imported copy = ImportExample(copyPath);
    EXPECT_EQ(copy.GetAudio<KWK::ISource>()->GetDuration(), KRX::Time(2.0));
    const auto original = mLibrary.Import(mLibrary / "Take.wav").GetAudio<SNW::IAudioSource>();
    // The copy starts one second into the original, so its sample 0 is the original's 48,000, and
    // two seconds make 96,000 samples.
    EXPECT_TRUE(ReadSamples(*copy.GetAudio<SNW::IAudioSource>(), 0, 96'000) == ReadSamples(*original, 48'000, 96'000));

    const auto logging = copy.As<TWL::IMediaMetaData>();
    // Since the first second was cut off, the start timecode moves on by the same second. The
    // alternative timecode was never set and stays zero.
    EXPECT_EQ(logging->GetStartTimecode(), start + KRX::Time(1.0));
    EXPECT_EQ(logging->GetAltTimecode(), KRX::kTime_Zero);
    EXPECT_EQ(logging->GetTapeName(), u"A001");
    EXPECT_EQ(logging->GetLogComment(), u"Good take");
}

TEST_F(CopyTrim, TheCopyKeepsTheDropFrameFlag)
{
    const Imported clip = ImportExample(WriteWav(mLibrary / "Take.wav"));
    for (const bool dropFrame : {false, true})
    {
        // Each pass gets its own file, so the second can't meet the first one's copy.
        const KRX::String path = mLibrary / (dropFrame ? "Drop.wav" : "NonDrop.wav");
        clip.As<TWL::IMediaMetaData>()->SetLoggingInfo(Frames(108'000, kNTSC), {}, u"", u"", u"", kNTSC, dropFrame);
        // Starts at zero, so the timecode must come back unchanged and only the flag differs
        // between the passes.
        clip.As<IMediaTrim>()->CopyTrim(TWL::InMemory::MakeProject({}, {.mVideoRate = kNTSC}), MediaOf(clip), path, {},
                                        KRX::Time(0.5), {}, false, true, nullptr, 0);

        const auto logging = mLibrary.Import(path).As<TWL::IMediaMetaData>();
        EXPECT_EQ(logging->IsDropFrame(), dropFrame);
        EXPECT_EQ(logging->GetStartTimecode(), Frames(108'000, kNTSC));
    }
}

TEST_F(CopyTrim, ACopyHasTheSameBytesAndIsNeverMadeOntoItsSource)
{
    const KRX::String path = WriteWav(mLibrary / "Take.wav");
    const std::string bytes = ReadFile(path);
    const Imported clip = ImportExample(path);
    std::filesystem::create_symlink(path, mLibrary / "Link.wav");

    // Three spellings of one file: the plain path, one with a dot in it and a symbolic link.
    // Comparing the text of the paths would catch only the first.
    for (const KRX::String& same : {path, mLibrary / "./Take.wav", mLibrary / "Link.wav"})
    {
        EXPECT_EQ(Copy(clip, same), kKRFailed);
        EXPECT_EQ(Trim(clip, same, {}, KRX::Time(0.5)), kKRFailed);
    }
    EXPECT_TRUE(ReadFile(path) == bytes);

    KWK::BinaryData identity;
    EXPECT_EQ(clip.As<IMediaTrim>()->CopyFile({}, mLibrary / "Copy.wav", nullptr, 0, identity), kKRNoError);
    EXPECT_TRUE(ReadFile(mLibrary / "Copy.wav") == bytes);
    // The identity that comes back has the length of two GUID texts.
    EXPECT_EQ(identity.size(), 2 * KRX::Guid::kTextLength);

    std::filesystem::remove(path);
    EXPECT_EQ(Copy(clip, mLibrary / "Other.wav"), kKRFileNotFound);
}

// The answers differ on purpose. A stopped trim and a stopped copy of numbered stills report
// success, so a caller can't tell from the result that something is missing, while a stopped copy
// of a whole file reports kKRCancelled and leaves the identity empty.
TEST_F(CopyTrim, AStopIsSuccessForATrimAndForNumberedStillsAndAWholeCopyAnswersItsOwnResult)
{
    const Imported sound = ImportExample(WriteWav(mLibrary / "Take.wav", {.mFrames = 400'000}));
    EXPECT_EQ(Trim(sound, mLibrary / "Trimmed.wav", {}, KRX::Time(8.0), Stop), kKRNoError);
    EXPECT_FALSE(ExistsOnDisk(mLibrary / "Trimmed.wav"));

    KWK::BinaryData identity;
    EXPECT_EQ(sound.As<IMediaTrim>()->CopyFile({}, mLibrary / "Copy.wav", Stop, kUserData, identity), kKRCancelled);
    EXPECT_FALSE(ExistsOnDisk(mLibrary / "Copy.wav"));
    EXPECT_TRUE(identity.empty());

    const Imported movie = ImportMovie();
    mPlugin.On(kImportCallDuplicateMediaFile,
               [](const PluginCall& inCall)
               {
                   const auto& record = inCall.Get<CopyFileRecord>();
                   // A progress result of 0 tells the plug-in to stop, and it answers with a
                   // cancel of its own.
                   return record.mProgress(1, 2, record.mProgressContext) == 0 ? kImportResultCancelled
                                                                               : kImportResultOk;
               });
    EXPECT_EQ(movie.As<IMediaTrim>()->CopyFile({}, mLibrary / "Copy.mov", Stop, kUserData, identity), kKRCancelled);
    EXPECT_TRUE(identity.empty());

    EXPECT_EQ(Copy(ImportStills(), mLibrary / "copy0.png", Stop), kKRNoError);
    // The stop falls between two files, and those already copied are kept.
    EXPECT_TRUE(ExistsOnDisk(mLibrary / "copy1.png"));
    EXPECT_FALSE(ExistsOnDisk(mLibrary / "copy2.png"));
}

TEST_F(CopyTrim, NumberedStillsAreCopiedFileByFileButNotOntoThemselves)
{
    const Imported clip = ImportStills();
    // Frames 2 to 4 of the run are shot12 to shot14, written as cut001 to cut003. The seed in each
    // picture shows which still it came from.
    EXPECT_EQ(Trim(clip, mLibrary / "cut001.png", Frames(2), Frames(3)), kKRNoError);
    EXPECT_EQ(ReadPng(mLibrary / "cut001.png"), MakePicture(4, 4, 12));
    EXPECT_EQ(ReadPng(mLibrary / "cut003.png"), MakePicture(4, 4, 14));
    EXPECT_FALSE(ExistsOnDisk(mLibrary / "cut004.png"));
    // Would need stills 14, 15 and 16, and there is no shot16.png.
    EXPECT_EQ(Trim(clip, mLibrary / "long001.png", Frames(4), Frames(3)), kKRFileNotFound);

    EXPECT_EQ(Copy(clip, mLibrary / "all1.png"), kKRNoError);
    EXPECT_EQ(ReadPng(mLibrary / "all6.png"), MakePicture(4, 4, 15));

    // Six files from shot13.png on would overwrite shot13 to shot15 of the source.
    EXPECT_EQ(Copy(clip, mLibrary / "shot13.png"), kKRFailed);
    // Would write shot09 to shot11. None of them is in the trimmed range, but two belong to the
    // clip's own run, so this is refused as well.
    EXPECT_EQ(Trim(clip, mLibrary / "shot09.png", Frames(2), Frames(3)), kKRFailed);
    for (std::uint32_t number = 10; number < 16; ++number)
        EXPECT_EQ(ReadPng(mLibrary / ("shot" + std::to_string(number) + ".png")), MakePicture(4, 4, number));
}

// The source counts with two digits and the destination with one, so take9.png is a new name, but
// the next in its run is take10.png, which belongs to the source.
TEST_F(CopyTrim, ARunThatIsPaddedOtherwiseNeverGrowsIntoItsSource)
{
    // Neither run holds the first file of the other, and yet both have a take10.png.
    const std::vector<std::string> names{"take08.png", "take09.png", "take10.png", "take11.png"};
    for (const std::string& name : names)
        WriteFile(mLibrary / name, name);
    // Only the first file has to be a real picture for the import. The others keep their own names
    // as text, so an overwritten one is easy to spot.
    WritePng(mLibrary / names.front(), MakePicture(4, 4, 0));
    const Imported clip = ImportExample(mLibrary / names.front(), true);

    EXPECT_EQ(Copy(clip, mLibrary / "take9.png"), kKRFailed);
    EXPECT_EQ(Trim(clip, mLibrary / "take9.png", {}, Frames(2)), kKRFailed);
    EXPECT_TRUE(ReadFile(mLibrary / "take10.png") == "take10.png");
    // Not even the first file may be there, so the clash has to be found before anything is
    // written.
    EXPECT_FALSE(ExistsOnDisk(mLibrary / "take9.png"));
    // One frame needs only take9.png and never gets as far as take10.png, so it is allowed.
    EXPECT_EQ(Trim(clip, mLibrary / "take9.png", {}, Frames(1)), kKRNoError);
}

TEST_F(CopyTrim, MetadataIsNotWrittenIntoAFileThatThePluginIsCopying)
{
    // Makes the scripted plug-in take WAV files, so that its handler runs in the middle of the
    // copy.
    mPlugin.SetExtension("wav");
    mPlugin.Declare([](ImporterCapabilities& ioCan) { ioCan.ImpCanCopy = 1; });
    const KRX::String path = WriteWav(mLibrary / "Take.wav");
    const Imported clip = mLibrary.Import(path);
    clip.As<TWL::IMediaFile>()->Quiet();
    KWK::BinaryData packet;
    bool writable = false;
    // Only fetches a packet that can be written back later.
    MetadataManager::ReadMetadataFromPath(path, false, packet, writable);

    // Writes take their turns, so when that of another file has ended, the source's has had its chance.
    std::optional<KRX::Result> written;
    std::optional<KRX::Result> otherWritten;
    // The callback stores its result in a local of this test by reference, so the test must not
    // end normally while a write is still waiting. The pumping at the end sees to that.
    const auto write = [&](const KRX::String& inPath, std::optional<KRX::Result>& outResult)
    {
        MetadataManager::QueueWrite(
            inPath, packet, false, [&](KRX::Result inResult) { outResult = inResult; }, MetadataManager::kNoRetryLimit);
    };
    mPlugin.On(kImportCallDuplicateMediaFile,
               [&](const PluginCall&)
               {
                   // Queued first, so the source's write is already waiting when that of the other
                   // file is finished.
                   write(path, written);
                   write(WriteWav(mLibrary / "Other.wav"), otherWritten);
                   EXPECT_TRUE(PumpUntil([&] { return otherWritten.has_value(); }));
                   // The other file's write is through, yet the source's has not run, because the
                   // copy is still going on.
                   EXPECT_EQ(written, std::nullopt);
                   return kImportResultOk;
               });
    EXPECT_EQ(Copy(clip, mLibrary / "Copy.wav"), kKRNoError);
    // Once the copy is over, the delayed write must still take place and not be lost.
    ASSERT_TRUE(PumpUntil([&] { return written.has_value(); }));
    EXPECT_TRUE(KRX::ResultSucceeded(*written));
}

TEST_F(CopyTrim, NumberedStillsAreMeasuredAndNamedWithoutThePlugin)
{
    const Imported clip = ImportStills();
    const auto trim = clip.As<IMediaTrim>();
    // Adds up the files from inFirst up to but not including inEnd, so 10 and 16 cover the whole
    // run.
    const auto sum = [&](int inFirst, int inEnd)
    {
        std::uint64_t size = 0;
        for (int number = inFirst; number < inEnd; ++number)
            size += std::filesystem::file_size(mLibrary / ("shot" + std::to_string(number) + ".png"));
        return size;
    };

    std::uint64_t size = 0;
    EXPECT_EQ(trim->GetFileSize({}, size), kKRNoError);
    EXPECT_EQ(size, sum(10, 16));
    // Two frames from the start are two stills, so the estimate is the exact sum of shot10 and
    // shot11.
    EXPECT_EQ(trim->EstimateTrimmedSize({}, {}, Frames(2), size), kKRNoError);
    EXPECT_EQ(size, sum(10, 12));

    EXPECT_EQ(Narrow(clip, Frames(1), Frames(2)), std::pair(Frames(1), Frames(2)));
    EXPECT_TRUE(trim->GetClipTrimRange({}, MediaOf(clip), {}, true, false));
    // The name is placed in the source's folder and gets a number of three digits, enough for 250
    // files.
    EXPECT_EQ(trim->GetNumberedStillFileName(MediaOf(clip), u"cut.png", Frames(250)), mLibrary / "cut001.png");

    // A picture of the same run, but imported by itself, is a single still with no range to trim.
    const Imported still = mLibrary.Import(mLibrary / "shot11.png");
    EXPECT_FALSE(still.As<IMediaTrim>()->GetClipTrimRange({}, MediaOf(still), {}, true, false));
}

TEST_F(CopyTrim, ThePluginGetsTheRangeInItsOwnUnitsAndItsAnswerIsMapped)
{
    const Imported clip = ImportMovie();
    // What the plug-in answers and what the caller should get. A cancel turns into kKRUnsupported
    // here, unlike the stop through a callback, which counts as success for a trim.
    for (const auto& [answer, expected] : {std::pair<std::int32_t, KRX::Result>(kImportResultOk, kKRNoError),
                                           {kImportResultOutOfMemory, kKRTrimResult4},
                                           {kImportResultTrimCode21, kKRTrimResult21},
                                           {kImportResultTrimCode22, kKRTrimResult22},
                                           {kImportResultCancelled, kKRUnsupported}})
    {
        TrimFileRecord record{};
        mPlugin.On(kImportCallWriteTrimmedCopy,
                   [&, answer = answer](const PluginCall& inCall)
                   {
                       // Copied out, since the comparison happens after the call has returned.
                       record = inCall.Get<TrimFileRecord>();
                       return answer;
                   });
        EXPECT_EQ(Trim(clip, mLibrary / "Cut.mov", Frames(10, kNTSC), Frames(5, kNTSC)), expected);
        // Units are thirty-thousandths of a second with 1,001 to a frame, so frame 10 becomes
        // 10,010 and five frames become 5,005.
        EXPECT_EQ(std::tuple(record.mInPoint, record.mDuration, record.mScale, record.mSampleSize, record.mFirstOption,
                             record.mSecondOption),
                  std::tuple(10'010, 5005, 30'000, 1001, 1, 0));
    }
}

TEST_F(CopyTrim, WhatCannotBeTrimmedNeverReachesThePlugin)
{
    const Imported clip = ImportMovie();
    // In the plug-in's units this is 3,000,000 * 1,001 = 3,003,000,000, more than a signed 32-bit
    // number can hold, and also far behind the end of the 100-frame movie.
    const KRX::Time tooLong = Frames(3'000'000, kNTSC);
    EXPECT_EQ(Trim(clip, mLibrary / "Cut.mov", tooLong, Frames(1, kNTSC)), kKRUnsupported);
    EXPECT_EQ(Trim(clip, mLibrary / "Cut.mov", {}, tooLong), kKRUnsupported);
    EXPECT_EQ(clip.As<IMediaTrim>()->CopyTrim(TWL::InMemory::MakeProject({}), nullptr, mLibrary / "Cut.mov", {},
                                              Frames(1), {}, true, true, nullptr, 0),
              kKRFailed);
    // The movie has frames 0 to 99, so a range from 100 has nothing left in it.
    EXPECT_EQ(Narrow(clip, Frames(100, kNTSC), Frames(1, kNTSC)), std::nullopt);
    std::uint64_t size = 0;
    // An estimate is no trim: it still succeeds for such a range, but without asking the plug-in.
    EXPECT_EQ(clip.As<IMediaTrim>()->EstimateTrimmedSize({}, {}, tooLong, size), kKRNoError);

    for (const std::int32_t selector : {kImportCallWriteTrimmedCopy, kImportCallValidateTrim, kImportCallEstimateSize})
        EXPECT_EQ(mPlugin.CountCalls(selector), 0);
}

TEST_F(CopyTrim, ARangeIsCutToTheEndSnappedToFramesAndNarrowedByThePlugin)
{
    const Imported clip = ImportMovie();
    // About a third of an NTSC frame, which lasts some 0.033 seconds.
    const KRX::Time bit = KRX::Time(0.01);
    mPlugin.Answer(kImportCallValidateTrim, kImportResultOk);
    // The range runs from about 10.3 to 15.6 frames. It is widened to whole frames, from 10 to 16,
    // so nothing that was asked for gets lost.
    EXPECT_EQ(Narrow(clip, Frames(10, kNTSC) + bit, Frames(5, kNTSC) + bit),
              std::pair(Frames(10, kNTSC), Frames(6, kNTSC)));
    EXPECT_EQ(Narrow(clip, Frames(90, kNTSC), Frames(50, kNTSC)), std::pair(Frames(90, kNTSC), Frames(10, kNTSC)));

    mPlugin.On(kImportCallValidateTrim,
               [](const PluginCall& inCall)
               {
                   // The plug-in moves the start back to frame 8 in its own units and leaves the
                   // duration alone, which therefore stays at five frames.
                   inCall.Get<TrimRangeRecord>().mTrimmedInPoint = 8 * 1001;
                   return kImportResultOk;
               });
    EXPECT_EQ(Narrow(clip, Frames(10, kNTSC), Frames(5, kNTSC)), std::pair(Frames(8, kNTSC), Frames(5, kNTSC)));

    mPlugin.Answer(kImportCallValidateTrim, kImportResultCannotTrim);
    EXPECT_EQ(Narrow(clip, {}, Frames(5, kNTSC)), std::nullopt);
    EXPECT_FALSE(clip.As<IMediaTrim>()->GetClipTrimRange({}, MediaOf(clip), {}, true, false));
}

TEST_F(CopyTrim, SizesComeFromThePluginOrElseFromTheFile)
{
    ScriptedPlugin& soundPlugin = mLibrary.AddPlugin();
    soundPlugin.MakeAudio({.mChannels = 4});
    soundPlugin.Declare([](ImporterCapabilities& ioCan) { ioCan.ImpCanCalcSizes = 1; });
    const Imported movie = ImportMovie();
    const auto sound = mLibrary.Import(soundPlugin.MakeFile()).As<IMediaTrim>();

    std::uint64_t size = 0;
    // Written after the import, so the estimate must use the size that the file has now.
    WriteFile(movie->GetFilePath(), std::string(1000, 'x'));
    EXPECT_EQ(movie.As<IMediaTrim>()->EstimateTrimmedSize({}, {}, Frames(25, kNTSC), size), kKRNoError);
    // A quarter of the movie's 100 frames gives a quarter of its 1,000 bytes, as the plug-in has
    // no answer for sizes yet.
    EXPECT_EQ(size, 250U);
    EXPECT_EQ(sound->EstimateTrimmedSize({}, {}, KRX::Time(0.5), size), kKRNoError);
    // Half a second at 48,000 is 24,000 frames, each with four channels of two bytes, or 192,000
    // bytes.
    EXPECT_EQ(size, 24'000U * 4 * 2);

    soundPlugin.On(kImportCallEstimateSize,
                   [](const PluginCall& inCall)
                   {
                       // The base exceeds 32 bits, so a size cut short on the way would show.
                       // Adding the duration tells the two questions apart: the whole file asks
                       // with 0 and half a second with 24,000.
                       inCall.Get<SizeRecord>().mSize = 5'000'000'000 + inCall.Get<SizeRecord>().mDuration;
                       return kImportResultOk;
                   });
    EXPECT_EQ(sound->GetFileSize({}, size), kKRNoError);
    EXPECT_EQ(size, 5'000'000'000U);
    EXPECT_EQ(sound->EstimateTrimmedSize({}, {}, KRX::Time(0.5), size), kKRNoError);
    EXPECT_EQ(size, 5'000'024'000U);
}

TEST_F(CopyTrim, ThePluginsProgressReachesTheHostsCallback)
{
    const Imported clip = ImportMovie();
    mPlugin.On(kImportCallDuplicateMediaFile,
               [&](const PluginCall& inCall)
               {
                   const auto& record = inCall.Get<CopyFileRecord>();
                   EXPECT_EQ(record.mDestinationPath, mLibrary / "Copy.mov");
                   // The host turns done and total into a fraction, here 0.25, and adds the user
                   // data.
                   EXPECT_NE(record.mProgress(1, 4, record.mProgressContext), 0U);
                   // At 0.5 the callback throws. The exception must not pass through the plug-in,
                   // and it doesn't count as a request to stop either.
                   EXPECT_NE(record.mProgress(2, 4, record.mProgressContext), 0U);
                   EXPECT_EQ(record.mProgress(3, 4, record.mProgressContext), 0U);
                   // The callback has asked for a stop by now, but the plug-in's own error is what
                   // the caller must see.
                   return kImportResultFileNotSupported;
               });
    // Comparing floats for equality works here because 1/4 and 2/4 are exact in binary.
    const auto goOnBeforeHalfway = [](float inFraction, int inUserData) {
        return inFraction == 0.5F ? throw std::runtime_error("halfway")
                                  : inFraction == 0.25F && inUserData == kUserData;
    };
    EXPECT_EQ(Copy(clip, mLibrary / "Copy.mov", goOnBeforeHalfway), kKRFileNotSupported);
}

TEST_F(CopyTrim, AfterSaveAsTheImporterStandsForTheNewFileAlone)
{
    const Imported clip = ImportMovie();
    const KRX::String original = clip->GetFilePath();
    const KRX::String saved = mPlugin.MakeFile(u"Saved");
    // The plug-in hasn't been given an answer for this call, so it fails and the importer must
    // keep its old path.
    EXPECT_EQ(clip.As<IMediaTrim>()->SaveAs({}, original, saved, true, nullptr, 0), kKRPluginCallFailed);
    EXPECT_EQ(clip->GetFilePath(), original);

    mPlugin.Answer(kImportCallSaveMediaAs, kImportResultOk);
    EXPECT_EQ(clip.As<IMediaTrim>()->SaveAs({}, original, saved, true, nullptr, 0), kKRNoError);
    EXPECT_EQ(clip->GetFilePath(), saved);
    // Importing the original again must give an importer for that file, not the one that now
    // stands for the saved file.
    EXPECT_EQ(mLibrary.Import(original)->GetFilePath(), original);

    // Deleting through the clip removes only the new file, since the importer has given up the
    // original.
    clip.As<TWL::IMediaFile>()->DeleteFile(saved);
    EXPECT_FALSE(ExistsOnDisk(saved));
    EXPECT_TRUE(ExistsOnDisk(original));
}
} // namespace
} // namespace QLN
