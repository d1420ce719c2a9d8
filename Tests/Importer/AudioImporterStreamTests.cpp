/*
 * Checks the audio stream that the host puts in front of an importer plug-in, using a scripted
 * plug-in whose answers and received calls each test controls. A test describes the audio, imports
 * the file, reads into the one shared buffer through Dirty and then lets ExpectSamples compare it
 * with the plug-in's noise. Since every read reuses that buffer, a result has to be checked before
 * the next call of Dirty. The tests follow sequential positions, channel planes, error codes,
 * peaks and durations, also across a refresh of the file.
 */
#include "Sonwright/AudioBuffer.h"
#include "Sonwright/AudioWaveform.h"
#include "Src/Importer/AudioImporterStream.h"
#include "Tests/Importer/ScriptedFileTest.h"

#include <cmath>

namespace Testing
{
namespace
{
using testing::ElementsAre;

constexpr std::uint32_t kFrames = 40;

class AudioStream : public ScriptedFileTest
{
protected:
    // Imports anew on each call, so it picks up whatever the plug-in was told to describe since
    // the last one.
    KRX::InterfaceRef<QLN::AudioImporterStream> ImportStream() { return Import().GetAudio<QLN::AudioImporterStream>(); }

    /// Fills the buffer with what no read may leave there.
    SNW::AudioBuffer& Dirty(std::uint32_t inChannelCount = 2)
    {
        // Returns the member itself and not a copy, so the caller can pass it to a read and
        // ExpectSamples then sees the result.
        mBuffer.Init(inChannelCount, kFrames);
        for (std::uint32_t channel = 0; channel < inChannelCount; ++channel)
            std::ranges::fill(mBuffer.GetChannel(channel), 9.0F);
        return mBuffer;
    }

    /// The plug-in's samples in that many channels, and silence in the others.
    void ExpectSamples(std::uint32_t inChannelCount, std::int64_t inFirstFrame = 0)
    {
        // A channel count of 0 therefore demands silence everywhere, which is how the tests check
        // a failed read.
        for (std::uint32_t channel = 0; channel < mBuffer.GetChannelCount(); ++channel)
            for (std::uint32_t frame = 0; frame < kFrames; ++frame)
                ASSERT_EQ(mBuffer.GetChannel(channel)[frame],
                          channel < inChannelCount
                              ? NoiseSample(static_cast<std::int32_t>(channel), inFirstFrame + frame)
                              : 0)
                    << "channel " << channel << ", frame " << frame;
    }

    SNW::AudioBuffer mBuffer;
};

// The two streams take turns on purpose: a position kept in common would make one continue where
// the other stopped. The old stream has read 80 frames before the refresh and goes on at 80, while
// the new one starts at 0 and goes on at 40.
TEST_F(AudioStream, StreamsFromBeforeAndAfterARefreshEachKeepTheirPlace)
{
    mPlugin.Describe([](FileInfoRecord& ioInfo)
                     { ioInfo.mAudioFlags = kAudioFlagSequentialOnly | kAudioFlagSequentialReads; });
    const Imported clip = Import();
    const auto before = clip.GetAudio<SNW::ISequentialAudioSource>();
    before->GetNextAudio({}, Dirty(), true);
    before->GetNextAudio({}, Dirty(), false);

    clip.As<QLN::Importer>()->Refresh();
    const auto after = clip.GetAudio<SNW::ISequentialAudioSource>();
    after->GetNextAudio({}, Dirty(), true);
    before->GetNextAudio({}, Dirty(), false);
    ExpectSamples(2, 2 * kFrames);
    after->GetNextAudio({}, Dirty(), false);
    ExpectSamples(2, kFrames);
}

TEST_F(AudioStream, ThePluginAlwaysGetsThePlanesThatItDeclared)
{
    using enum SNW::ChannelType;
    // Declared channels, the reported type, and the channels of the caller's buffer. The last two
    // may disagree with the first: with 4 declared and 1 in the buffer the plug-in still writes
    // four planes, and with 2 declared and 6 in the buffer the other four must be silent. Counts
    // of 4, 20 and 0 are reported as mono.
    const std::tuple<std::int32_t, SNW::ChannelType, std::uint32_t> cases[] = {
        {1, kMono, 1},  {2, kStereo, 2}, {6, k6Channel, 6}, {4, kMono, 1},
        {20, kMono, 2}, {2, kStereo, 6}, {0, kMono, 1},
    };
    for (const auto& [declared, type, bufferChannels] : cases)
    {
        SCOPED_TRACE(declared);
        mPlugin.MakeAudio({.mChannels = declared, .mRate = 22'254});
        const auto stream = ImportStream();
        EXPECT_EQ(stream->GetChannelType(), type);
        // An odd frame at an odd rate: the time made here has to lead back to exactly frame 1,001
        // in the plug-in.
        const KRX::Time start = KRX::Time::FromFrames(1001, stream->GetFrameRate());
        EXPECT_EQ(stream->GetAudio({}, Dirty(bufferChannels), start, false), kKRNoError);
        ExpectSamples(static_cast<std::uint32_t>(declared), 1001);
    }
}

TEST_F(AudioStream, ThePluginWritesStraightIntoTheCallersBuffer)
{
    AudioReadRecord seen{};
    mPlugin.On(kImportCallReadAudioRange,
               [&](const PluginCall& inCall)
               {
                   // Keeps a copy of the record, as the checks run after the call. Equal channel
                   // pointers prove that no buffer lies in between.
                   seen = inCall.Get<AudioReadRecord>();
                   return kImportResultOk;
               });
    const Imported clip = Import();
    const KWK::BinaryData context{1};
    clip.GetAudio<SNW::IAudioSource>()->GetAudio(context, Dirty(), {}, false);

    EXPECT_EQ(seen.mChannels, mBuffer.GetChannels());
    EXPECT_EQ(seen.mSettings, context.data());
    EXPECT_EQ(seen.mPrivateData, clip.As<QLN::Importer>()->GetInstanceData());
}

TEST_F(AudioStream, AFailedReadIsSilence)
{
    const Imported clip = Import();
    const auto stream = clip.GetAudio<QLN::AudioImporterStream>();
    // Set only after the import, so that just the read meets the error. The same holds for the
    // failing open below, which needs Quiet first, because a file that is still open wouldn't be
    // opened again.
    mPlugin.Answer(kImportCallReadAudioRange, kImportResultOutOfMemory);
    EXPECT_EQ(stream->GetAudio({}, Dirty(), {}, false), kKROutOfMemory);
    ExpectSamples(0);

    clip.As<TWL::IMediaFile>()->Quiet();
    mPlugin.Answer(kImportCallOpenMedia, kImportResultFileNotSupported);
    EXPECT_EQ(stream->GetNextAudio({}, Dirty(), true), kKRFileNotSupported);
    ExpectSamples(0);
}

TEST_F(AudioStream, ReadsInOrderUseTheSelectorsThatThePluginHas)
{
    // Flags, the expected IsSequentialOnly and PrefersSequentialRead, and the calls that two reads
    // in order should cause. Without the flag for sequential reads the host uses range reads, even
    // if the plug-in says it is sequential only. With it, one rewind comes before the first read
    // and none before the second.
    const std::tuple<std::uint32_t, bool, bool, std::vector<std::int32_t>> cases[] = {
        {0, false, false, {kImportCallReadAudioRange, kImportCallReadAudioRange}},
        {kAudioFlagSequentialOnly, true, false, {kImportCallReadAudioRange, kImportCallReadAudioRange}},
        {kAudioFlagSequentialReads,
         false,
         true,
         {kImportCallRewindAudioStream, kImportCallReadAudioStream, kImportCallReadAudioStream}},
        {kAudioFlagSequentialOnly | kAudioFlagSequentialReads,
         true,
         false,
         {kImportCallRewindAudioStream, kImportCallReadAudioStream, kImportCallReadAudioStream}},
    };
    for (const auto& [flags, isOnly, prefers, selectors] : cases)
    {
        mPlugin.Describe([audioFlags = flags](FileInfoRecord& ioInfo) { ioInfo.mAudioFlags = audioFlags; });
        const Imported clip = Import();
        const auto stream = clip.GetAudio<SNW::ISequentialAudioSource>();
        EXPECT_EQ(stream->IsSequentialOnly(), isOnly);
        EXPECT_EQ(stream->PrefersSequentialRead(), prefers);

        // Forgets the calls made by the import, so that the list below holds only those of the two
        // reads.
        mPlugin.ClearCalls();
        stream->GetNextAudio({}, Dirty(), true);
        stream->GetNextAudio({}, Dirty(), false);
        // The second buffer starts at frame 40 whichever selector delivered it.
        ExpectSamples(2, kFrames);
        EXPECT_EQ(mPlugin.GetSelectors(), selectors);
    }
}

TEST_F(AudioStream, PeaksAreClampedAndZeroAfterAFailure)
{
    using Point = SNW::WaveformPoint;
    std::int32_t answer = kImportResultOk;
    mPlugin.MakeAudio({.mChannels = 3});
    mPlugin.On(kImportCallReadPeakData,
               [&](const PluginCall& inCall)
               {
                   const PeakRequestRecord& record = inCall.Get<PeakRequestRecord>();
                   // Two seconds at 48,000 frames per second make the first frame 96,000.
                   EXPECT_EQ(std::tuple(record.mFirstFrame, record.mRate, record.mPointCount),
                             std::tuple(96'000, 50.0F, 3));
                   // Only the third channel is written, so the other two must come out as zeros by
                   // themselves. NAN is there because comparisons with it are false, so a plain
                   // clamp can let it through.
                   std::ranges::copy(std::array{1.0F, 2.5F, NAN}, record.mMaxima[2]);
                   std::ranges::copy(std::array{-1.0F, -7.0F, 0.25F}, record.mMinima[2]);
                   return answer;
               });
    const auto stream = ImportStream();
    // Returns the points by value, so they outlive the peaks object that is released at the end of
    // the statement.
    const auto getPoints = [&] { return stream->GetPeaks({}, KRX::Time(2.0), {50, 1}, 3)->GetChannelPoints(); };
    const std::vector<Point> silence(3);

    // Values beyond 1 are held at 32,767, NAN becomes 0, and 0.25 * 32,767 = 8,191.75 is rounded
    // to 8,192.
    EXPECT_THAT(getPoints(), ElementsAre(silence, silence,
                                         ElementsAre(Point{32'767, -32'767}, Point{32'767, -32'767}, Point{0, 8192})));
    answer = kImportResultGeneralFailure;
    // The plug-in has written the same values as before, and they must be dropped because of its
    // result.
    EXPECT_THAT(getPoints(), ElementsAre(silence, silence, silence));
}

TEST_F(AudioStream, WithVideoItLastsAsLongAsThePictures)
{
    mPlugin.MakeAudio();
    mPlugin.MakeVideo({.mScale = 30'000, .mSampleSize = 1001, .mFrames = 90});
    EXPECT_EQ(ImportStream()->GetDuration(), KRX::Time::FromFrames(90, KRX::kFrameRate_VideoNTSC));
    EXPECT_EQ(ImportStream()->GetSourceKind(), KWK::SourceKind::kTimed);

    mPlugin.Describe([](FileInfoRecord& ioInfo) { ioInfo.mDurationKind = kDurationKindNone; });
    // Without a duration of its own the stream lasts twelve hours, 43,200 seconds, and counts as
    // open-ended.
    EXPECT_EQ(ImportStream()->GetDuration(), KRX::Time(43'200.0));
    EXPECT_EQ(ImportStream()->GetSourceKind(), KWK::SourceKind::kOpenEnded);
}

TEST_F(AudioStream, AudioThatEndsJustShortOfAVideoFrameReachesIt)
{
    mPlugin.MakeVideo();
    SetFileStreamCount(2);
    // Puts the pictures into file stream 0 and leaves stream 1 with sound alone, which is the one
    // asked for below.
    mPlugin.Describe([](FileInfoRecord& ioInfo) { ioInfo.mHasVideo = ioInfo.mFileStream == 0; });
    // Five frames short of 48,000 are rounded up to it, but 15 are not, and audio that is five
    // frames too long is never shortened.
    for (const auto& [frames, expected] : {std::pair(47'995, 48'000), {47'985, 47'985}, {48'005, 48'005}})
    {
        mPlugin.MakeAudio({.mFrames = frames});
        EXPECT_EQ(Import().GetAudio<KWK::ISource>(1)->GetDuration().ToFrame64(KRX::kFrameRate_Audio48000), expected);
    }
}

TEST_F(AudioStream, AStreamOutlivesARefreshUnlessTheChannelsHaveChanged)
{
    Imported clip = Import();
    const auto stream = clip.GetAudio<SNW::IAudioSource>();
    Touch();
    RefreshFile(clip);
    EXPECT_EQ(stream->GetAudio({}, Dirty(), {}, false), kKRNoError);
    ExpectSamples(2);

    mPlugin.MakeAudio({.mChannels = 6});
    Touch();
    RefreshFile(clip);
    // The old stream was made for two channels and can't serve six, so it fails with silence. A
    // caller has to ask the clip for a new stream, as the next read does.
    EXPECT_EQ(stream->GetAudio({}, Dirty(), {}, false), kKRFailed);
    ExpectSamples(0);
    EXPECT_EQ(clip.GetAudio<SNW::IAudioSource>()->GetAudio({}, Dirty(6), {}, false), kKRNoError);
    ExpectSamples(6);
}
} // namespace
} // namespace Testing
