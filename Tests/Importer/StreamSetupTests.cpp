/*
 * Follows a file from the plug-in's description to the finished clip: what the plug-in is given,
 * which descriptions are refused, who owns the private data, how file streams become media
 * streams, and which source decides on aspect ratio and field order. A test first scripts the
 * plug-in's answers, with On for a whole call or Describe for changes to the description, and then
 * imports the fixture's file. Where an import is refused, several tests also check that the
 * plug-in has no file left open.
 */
#include "Heapward/Heapward.h"
#include "KDM/Application.h"
#include "KRXFoundation/DirectoryRegistry.h"
#include "Src/Importer/AudioImporterStream.h"
#include "Tests/Importer/ScriptedFileTest.h"

#include <cmath>
#include <cstring>

namespace Testing
{
namespace
{
using StreamSetup = ScriptedFileTest;

TEST_F(StreamSetup, ThePluginFindsTheProjectsFormatPreset)
{
    FileInfoRecord seen{};
    mPlugin.On(kImportCallDescribeMedia,
               [&](const PluginCall& inCall)
               {
                   // The copy is taken before the default answer runs, so it shows what the host
                   // filled in and not what the plug-in described.
                   seen = inCall.Get<FileInfoRecord>();
                   return mPlugin.CallDefault(inCall);
               });
    ASSERT_EQ(Import({.mSettings = {KRX::kFrameRate_VideoNTSC, KRX::kFrameRate_Audio44100, {8, 2, 728, 482}, {10, 11}}})
                  .mResult,
              kKRNoError);

    // The project's rectangle doesn't start at zero: 728 - 8 gives 720 and 482 - 2 gives 480. The
    // NTSC rate is likewise split into 30,000 / 1001.
    EXPECT_EQ(std::pair(seen.mWidth, seen.mHeight), std::pair(720, 480));
    EXPECT_EQ(std::pair(seen.mTimeScale, seen.mSampleSize), std::pair(30'000, 1001));
    EXPECT_EQ(seen.mRate, 44'100);
    EXPECT_EQ(seen.mCodecSubtype, kCodecSubtypeRaw);
    EXPECT_EQ(seen.mFieldType, kSDKFieldUnknown);
    EXPECT_EQ(seen.mAlphaType, kSDKAlphaNone);
    EXPECT_EQ(seen.mParNumerator, 0U) << "a file has a pixel aspect ratio of its own";
    EXPECT_NE(seen.mPrivateData, nullptr);
    EXPECT_EQ(seen.mPrivateDataBlock, nullptr);
}

TEST_F(StreamSetup, UnusableDescriptionsAreRefusedAndLeaveNothingOpen)
{
    using Info = FileInfoRecord;
    const auto size = [](std::int32_t inWidth, std::int32_t inHeight)
    { return [=](Info& ioInfo) { std::tie(ioInfo.mWidth, ioInfo.mHeight) = std::pair(inWidth, inHeight); }; };
    // Removes the duration and sample size, which alone would be refused, and then applies the
    // mark that makes such a description acceptable.
    const auto untimed = [](auto inMark)
    {
        return [=](Info& ioInfo)
        {
            ioInfo.mDuration = ioInfo.mSampleSize = 0;
            inMark(ioInfo);
        };
    };
    // The sizes surround the limit of 4096 x 4096 = 16,777,216 pixels. 65,536 x 65,536 is 2^32,
    // which becomes 0 in 32 bits, so the product needs a wider type. -16 x -8 gives a plausible
    // 128, so each side has to be checked by itself. NAN compares false with every number, so a
    // test such as "rate <= 0" would let it through.
    const std::tuple<const char*, std::function<void(Info&)>, KRX::Result> cases[] = {
        {"the largest picture", size(4096, 4096), kKRNoError},
        {"one column more", size(4097, 4096), kKRImageTooLarge},
        {"a product that wraps to zero", size(65'536, 65'536), kKRImageTooLarge},
        {"no height", size(16, 0), kKRInvalidFrameSize},
        {"two negative sides", size(-16, -8), kKRInvalidFrameSize},
        {"no duration", [](Info& ioInfo) { ioInfo.mDuration = 0; }, kKRFileNotSupported},
        {"no sample size", [](Info& ioInfo) { ioInfo.mSampleSize = 0; }, kKRFileNotSupported},
        {"a still", untimed([](Info& ioInfo) { ioInfo.mIsStill = 1; }), kKRNoError},
        {"open-ended", untimed([](Info& ioInfo) { ioInfo.mDurationKind = kDurationKindNone; }), kKRNoError},
        {"no rate", [](Info& ioInfo) { ioInfo.mRate = 0; }, kKRFileNotSupported},
        {"a rate that is no number", [](Info& ioInfo) { ioInfo.mRate = NAN; }, kKRFileNotSupported},
        {"an infinite rate", [](Info& ioInfo) { ioInfo.mRate = INFINITY; }, kKRFileNotSupported},
        {"negative channels", [](Info& ioInfo) { ioInfo.mChannelCount = -1; }, kKRFileNotSupported},
        {"absurd channels", [](Info& ioInfo) { ioInfo.mChannelCount = INT32_MAX; }, kKRFileNotSupported},
    };
    mPlugin.MakeAudio();
    mPlugin.MakeVideo();
    for (const auto& [name, change, expected] : cases)
    {
        SCOPED_TRACE(name);
        // Drops the change of the previous case, so that the cases don't add up.
        mPlugin.ForgetScript();
        mPlugin.Describe(change);
        EXPECT_EQ(Import().mResult, expected);
        // This holds for the accepted cases too, because the clip was a temporary that is gone by
        // the end of the previous statement.
        EXPECT_EQ(mPlugin.GetOpenFileCount(), 0);
    }
}

TEST_F(StreamSetup, SoundImportsIntoAProjectWhosePicturesAreTooLargeToImport)
{
    ImportOptions options;
    // 7680 x 4320 is 33,177,600 pixels, about twice what a picture may have. The size only reaches
    // the plug-in as a preset, so it mustn't count against a file that has no pictures.
    options.mSettings.mFrameRect = KRX::Rect::OfSize(7680, 4320);
    EXPECT_EQ(Import(options).mResult, kKRNoError);
}

TEST_F(StreamSetup, ARefusedDescriptionStillHandsThePluginItsNewPrivateData)
{
    int replacement = 0;
    void* disposed = nullptr;
    mPlugin.Describe(
        [&](FileInfoRecord& ioInfo)
        {
            // Only the address matters, to recognise the pointer later. The rate of 0 then gets
            // the description refused.
            ioInfo.mPrivateData = &replacement;
            ioInfo.mRate = 0;
        });
    mPlugin.On(kImportCallDisposeFile,
               [&](const PluginCall& inCall)
               {
                   // The second parameter carries the private data. If the host passed the old
                   // pointer after a refusal, the plug-in could never release the new one.
                   disposed = inCall.mParam2;
                   return kImportResultOk;
               });
    EXPECT_EQ(Import().mResult, kKRFileNotSupported);
    EXPECT_EQ(disposed, &replacement);
}

TEST_F(StreamSetup, ThePluginMayReplaceThePrivateDataAndChangeTheDependencies)
{
    KWK::BinaryData lent;
    void* replacement = nullptr;
    std::int32_t sessionID = 0;
    const auto suite = [&] { return mPlugin.GetSuite<FileRegistrationSuite>(kFileRegistrationSuiteName); };
    mPlugin.Describe(
        [&](FileInfoRecord& ioInfo)
        {
            const auto* bytes = static_cast<std::uint8_t*>(ioInfo.mPrivateDataBlock);
            // The bytes must be copied before the block is disposed of, as the pointer is dead
            // afterwards.
            lent.assign(bytes, bytes + TsGetPtrSize(bytes));
            TsDisposePtr(ioInfo.mPrivateDataBlock);
            // The block now belongs to the plug-in's side of the exchange: it frees the host's
            // block and leaves one of its own for the host to free. memset returns its first
            // argument, so this allocates three bytes, fills them with 7 and stores the pointer
            // twice.
            ioInfo.mPrivateDataBlock = replacement = std::memset(TsNewPtr(3), 7, 3);

            // Kept for the last check, where the ID is used after the import and must no longer be
            // accepted.
            sessionID = ioInfo.mSessionCallbackID;
            suite().RegisterDependentFile(sessionID, "new", "/c");
            suite().UnregisterDependentFile(sessionID, "old");
        });
    const Imported clip = Import({.mPrivateData = {1, 2}, .mDependencies = {{u"kept", u"/a"}, {u"old", u"/b"}}});

    EXPECT_EQ(lent, (KWK::BinaryData{1, 2}));
    EXPECT_EQ(clip.mPrivateData, (KWK::BinaryData{7, 7, 7}));
    EXPECT_EQ(TsGetPtrSize(replacement), 0U) << "the host frees the block";
    // The entry that the plug-in didn't touch survives, so its calls change the given map and
    // don't replace it.
    EXPECT_EQ(clip.mDependencies, (TWL::DependencyMap{{u"kept", u"/a"}, {u"new", u"/c"}}));
    EXPECT_EQ(suite().RegisterDependentFile(sessionID, "late", "/d"), kSuiteResultFailed);
}

TEST_F(StreamSetup, EachFileStreamGetsAnInstanceItsNameAndItsIndices)
{
    constexpr int kLastStream = 19;
    mPlugin.MakeAudio();
    mPlugin.MakeVideo();
    mPlugin.On(kImportCallDescribeMedia,
               [&](const PluginCall& inCall) -> std::int32_t
               {
                   mPlugin.CallDefault(inCall);
                   FileInfoRecord& info = inCall.Get<FileInfoRecord>();
                   info.mHasMultipleSequences = info.mFileStream == 0;
                   // Stream 0 has only pictures, stream 1 only sound, and stream 2 both.
                   info.mHasVideo = info.mFileStream != 1;
                   info.mHasAudio = info.mFileStream != 0;
                   if (info.mFileStream < 2)
                       return kImportResultMultipleSequences;
                   // Leaves no terminating zero, so whoever reads the name has to stop at the
                   // field's capacity.
                   std::ranges::fill(info.mInfoString, u'n');
                   // A result that is neither kImportResultOk nor the request for another stream,
                   // yet it ends the list successfully.
                   return kLastStream;
               });
    const Imported clip = Import();

    ASSERT_EQ(clip->GetFileStreamCount(), 3);
    EXPECT_TRUE(clip.mHasMultipleSequences);
    EXPECT_EQ(mPlugin.GetOpenFileCount(), 3);
    std::vector<std::pair<std::int32_t, std::int32_t>> indices(4, {99, 99});
    for (std::uint32_t stream = 0; stream < indices.size(); ++stream)
        clip->GetFileStreamIndices(stream, indices[stream].first, indices[stream].second);
    // Each pair holds the sound index and then the picture index, with -1 for a kind that the
    // stream lacks. Stream 2 gets {1, 1} as it is the second of both kinds. Stream 3 doesn't
    // exist, so its 99s stay untouched.
    EXPECT_EQ(indices, (decltype(indices){{-1, 0}, {0, -1}, {1, 1}, {99, 99}}));
    EXPECT_EQ(clip->GetFileStreamName(1), u"Clip.scr0");
    EXPECT_EQ(clip->GetFileStreamName(2), KRX::String(kSDKNameCapacity, u'n')) << "read within its field";
    EXPECT_EQ(clip->GetFileStreamName(3), u"");
    EXPECT_EQ(clip->GetStream(TWL::kMediaType_Audio, 2), nullptr);
    EXPECT_EQ(clip->GetStreamCount(KRX::Guid()), 0);
}

TEST_F(StreamSetup, AHostWithoutMultipleSequencesTakesOnlyTheFirstFileStream)
{
    SetFileStreamCount(2);
    mPlugin.Describe([](FileInfoRecord& ioInfo) { ioInfo.mHasMultipleSequences = 1; });
    KDM::SetApplicationInfo({.mMultipleSequences = false});
    const Imported clip = Import();
    // The setting isn't part of the fixture, so it is put back before the checks.
    KDM::SetApplicationInfo({});

    EXPECT_EQ(clip->GetFileStreamCount(), 1);
    EXPECT_FALSE(clip.mHasMultipleSequences);
}

TEST_F(StreamSetup, APluginThatNeverRunsOutOfFileStreamsIsRefused)
{
    // The last stream would only come after more than two billion descriptions, so the import has
    // to give up by itself, and to close what it has opened until then.
    SetFileStreamCount(INT32_MAX);
    EXPECT_EQ(Import().mResult, kKRFileNotSupported);
    EXPECT_EQ(mPlugin.GetOpenFileCount(), 0);
}

TEST_F(StreamSetup, OnlyAPluginThatCreatesMediaMayOpenNoFile)
{
    ScriptedPlugin& creator = mLibrary.AddPlugin();
    creator.Declare([](ImporterCapabilities& ioCan) { ioCan.ImpCanCreate = true; });
    // Both plug-ins report success without having opened a file.
    for (ScriptedPlugin* plugin : {&mPlugin, &creator})
        plugin->Answer(kImportCallOpenMedia, kImportResultOk);

    EXPECT_EQ(Import().mResult, kKRFileNotSupported);
    EXPECT_EQ(mLibrary.Import(creator.MakeFile()).mResult, kKRNoError);
}

TEST_F(StreamSetup, ASingleStillIsSilentAndASequenceNeedsPictures)
{
    const KRX::String first = mPlugin.MakeFile(u"Shot1");
    mPlugin.MakeFile(u"Shot2");
    mPlugin.MakeAudio();
    // The plug-in has only sound so far, which can't make up a sequence.
    EXPECT_EQ(mLibrary.Import(first, {.mAsNumberedStills = true}).mResult, kKRFileNotSupported);

    mPlugin.MakeVideo({.mIsStill = true});
    const Imported still = mLibrary.Import(first);
    EXPECT_EQ(still->GetStreamCount(TWL::kMediaType_Audio), 0);
    EXPECT_FALSE(still.As<QLN::Importer>()->IsNumberedStills());

    // The same description as for the single still, but here the sound is kept.
    const Imported sequence = mLibrary.Import(first, {.mAsNumberedStills = true});
    EXPECT_EQ(sequence->GetStreamCount(TWL::kMediaType_Audio), 1);
    EXPECT_TRUE(sequence.As<QLN::Importer>()->IsNumberedStills());
}

TEST_F(StreamSetup, WhatThePluginOnlyGuessesGivesWayToTheRules)
{
    // Gives pictures of 16 by 8 the ratio 3/2. The folder must be registered before the imports
    // that are to use the rule.
    WriteFile(mLibrary / "Rules/Interpretation Rules.txt", "16, 8 = 3/2\n");
    KRX::DirectoryRegistry::RegisterDirectory(KRX::DirectoryRegistry::kLocalizedPluginsKey, mLibrary / "Rules");
    // A stated 2/1 holds unless the plug-in flags it as a guess. 0/0 and 2/0 are no usable ratios,
    // so the rule applies even without the flag. A ratio from the rule is itself reported as
    // guessed.
    const std::tuple<KWK::PixelAspectRatio, std::uint32_t, KWK::PixelAspectRatio, bool> cases[] = {
        {{2, 1}, 0, {2, 1}, false},
        {{2, 1}, kGuessFlagPixelAspectRatio, {3, 2}, true},
        {{0, 0}, 0, {3, 2}, true},
        {{2, 0}, 0, {3, 2}, true},
    };
    mPlugin.MakeVideo();
    for (const auto& [stated, flags, expected, isGuess] : cases)
    {
        // Sets all three fields for each case, so nothing of the case before it remains.
        mPlugin.Describe(
            [ratio = stated, guesses = flags](FileInfoRecord& ioInfo)
            {
                ioInfo.mParNumerator = ratio.GetNumerator();
                ioInfo.mParDenominator = ratio.GetDenominator();
                ioInfo.mGuessFlags = guesses;
            });
        // The clip is a temporary, so the video interface has to stay usable without it.
        const auto video = Import().GetVideo<TWL::IVideoSource>();
        EXPECT_EQ(video->GetPixelAspectRatio(), expected);
        EXPECT_EQ(video->IsPixelAspectRatioGuessed(), isGuess);
    }
}

TEST_F(StreamSetup, TheFilesMetadataHoldsOverThePlugin)
{
    XMP::Meta meta = XMP::Meta::Create();
    // Both values differ from what the plug-in states below, 1/1 and upper field first, so the
    // checks show which source was used.
    meta.SetText({XMP::Schema::kDynamicMedia, "videoPixelAspectRatio"}, "5/2");
    meta.SetText({XMP::Schema::kDynamicMedia, "videoFieldOrder"}, "Lower");
    SetXMP(meta);
    mPlugin.MakeVideo();
    mPlugin.Describe(
        [](FileInfoRecord& ioInfo)
        {
            ioInfo.mParNumerator = ioInfo.mParDenominator = 1;
            ioInfo.mFieldType = kSDKFieldUpperFirst;
        });

    const auto video = Import().GetVideo<TWL::IVideoSource>();
    EXPECT_EQ(video->GetPixelAspectRatio(), KWK::PixelAspectRatio(5, 2));
    EXPECT_EQ(video->GetFieldType(), KWK::FieldOrder::kLowerFirst);
}
} // namespace
} // namespace Testing
