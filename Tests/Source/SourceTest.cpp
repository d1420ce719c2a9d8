/*
 * Makes conformed and imported sources from a Clip and judges what they leave in memory and on
 * disk. The creators hand over the clip's identity, RunSteps then drives a source on the calling
 * thread, and ReadConformedFile and HoldsPeaksOf take the resulting files apart byte by byte,
 * without the library's help. MortalNoise serves tests of interrupted passes: a child process dies
 * in the middle, and the parent checks what is left.
 */
#include "Tests/Source/SourceTest.h"

#include "KRXFoundation/ClassFactory.h"
#include "QLNFoundation/MediaCacheDatabase.h"
#include "QLNFoundation/WorkQueues.h"
#include "Src/Source/ConformedAudioSourceFile.h"
#include "Src/Source/ImportedAudioSource.h"
#include "Src/Source/PeakFileLookupCache.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>

namespace Testing
{
SourceRef SourceTest::Conformed(const Clip& inClip, const KRX::String& inCachePath) const
{
    // Only the creation without a path takes the context; with a path, the file is named outright
    // and the clip's context goes unused.
    const auto source =
        inCachePath.empty()
            ? QLN::ConformedAudioSourceFile::Create(inClip.mStream, inClip.mContext, inClip.mRate, inClip.mName,
                                                    inClip.mContentState, inClip.mDocument, inClip.mMediaPath, 0,
                                                    mClipStation)
            : QLN::ConformedAudioSourceFile::Create(inCachePath, inClip.mStream, inClip.mRate, inClip.mName,
                                                    inClip.mContentState, inClip.mDocument, inClip.mMediaPath, 0,
                                                    mClipStation);
    return source.Query<QLN::AudioSourceImpl>();
}

SourceRef SourceTest::Imported(const Clip& inClip, const KRX::String& inPeakPath) const
{
    KRX::InterfaceRef<SNW::IAudioSource> source;
    const KRX::Result result = QLN::ImportedAudioSource::CreateWithPeakFilePath(
        inClip.mStream, inClip.mContext, inPeakPath, inClip.mRate, source, inClip.mName, inClip.mContentState,
        inClip.mDocument, inClip.mMediaPath, 0, mClipStation);
    // A success without a source, or a failure with one, is an error of its own, whatever the
    // caller goes on to check.
    EXPECT_EQ(KRX::ResultSucceeded(result), source != nullptr);
    return source.Query<QLN::AudioSourceImpl>();
}

Names SourceTest::ListCache() const
{
    Names names;
    // With an error code, a missing folder gives an empty list, where the constructor without one
    // would throw.
    std::error_code noFolder;
    for (const auto& entry : std::filesystem::directory_iterator(mLibrary.GetCacheFolder(), noFolder))
        names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
}

bool SourceTest::IsReusedByNextRun(const Clip& inClip, const KRX::String& inCachePath) const
{
    // Otherwise an answer remembered from earlier in this process could stand in for what a later
    // run would find on disk.
    QLN::ClearPeakFileLookupCache();
    return Conformed(inClip, inCachePath)->IsComplete(false);
}

std::optional<KRX::String> FindRegisteredFile(const Clip& inClip, const std::string& inKind)
{
    return KRX::CreateClassInstanceRef(QLN::kMediaCacheDatabaseClassID)
        .Query<QLN::IMediaCacheDatabase>()
        ->FindCacheFile({inClip.mDocument, inClip.mContentState, 0, inKind});
}

QLN::StepResult RunSteps(QLN::AudioSourceImpl& ioSource, int inMostSteps)
{
    // A waiting source is asked again at once, so this spins until the source moves on or the
    // steps run out. A limit of 0 runs nothing and gives kMore.
    QLN::StepResult result = QLN::StepResult::kMore;
    for (int step = 0; step < inMostSteps && (result == QLN::StepResult::kMore || result == QLN::StepResult::kWaiting);
         ++step)
        result = ioSource.ProcessStep(false, {});
    return result;
}

SampleFunction MortalNoise::GetSamples()
{
    // SIGKILL cannot be caught, so the process ends inside the condition and the 0 is never
    // delivered. The initial fatal frame of -1 matches no frame of a stream that starts at 0.
    return [this](std::int32_t inChannel, std::int64_t inFrame)
    { return inFrame == mFatalFrame && std::raise(SIGKILL) ? 0 : NoiseSample(inChannel, inFrame); };
}

void MortalNoise::KillPassesAt(std::initializer_list<std::int64_t> inFatalFrames, const std::function<int()>& inPass,
                               const std::function<void()>& inCheck)
{
    for (const std::int64_t frame : inFatalFrames)
    {
        // The child has its own copy of the memory, so the fatal frame set there never reaches the
        // parent. Only the forking thread lives on in the child, so the pass must not depend on
        // worker threads started before.
        const pid_t child = fork();
        if (child == 0)
        {
            mFatalFrame = frame;
            // Leaves without running the exit handlers and static destructors inherited from the
            // parent. A pass that returns has not read its fatal frame, and the parent then fails
            // on the missing signal.
            _exit(inPass());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A failed assertion returns from this method, so the frames after it are not tried.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        inCheck();
    }
}

void WaitForWorkers()
{
    QLN::GetDeferredMediaProcessingQueue().WaitUntilIdle();
}

KRX::Result ReadCached(QLN::AudioSourceImpl& ioSource, std::int64_t inFirstFrame)
{
    SNW::AudioBuffer buffer(ioSource.GetChannelCount(), 8);
    return ioSource.GetCachedAudio(KRX::Time::FromFrames(inFirstFrame, ioSource.GetFrameRate()), buffer);
}

Samples Silence(std::uint32_t inChannelCount, std::uint32_t inFrameCount)
{
    return Samples(inChannelCount, std::vector<float>(inFrameCount));
}

testing::AssertionResult AreSame(const Samples& inLeft, const Samples& inRight)
{
    if (inLeft.size() != inRight.size())
        return testing::AssertionFailure() << inLeft.size() << " channels against " << inRight.size();
    for (std::size_t channel = 0; channel < inLeft.size(); ++channel)
    {
        // The search stops at the end of the shorter channel, so both ends are tested to catch a
        // difference in length alone.
        const auto [left, right] = std::ranges::mismatch(inLeft[channel], inRight[channel]);
        if (left != inLeft[channel].end() || right != inRight[channel].end())
            return testing::AssertionFailure()
                   << "channel " << channel << " differs from frame " << left - inLeft[channel].begin() << " on";
    }
    return testing::AssertionSuccess();
}

Samples ReadConformedFile(const KRX::String& inPath, std::uint32_t inChannelCount)
{
    const std::string bytes = ReadFile(inPath);
    // The file must end after a plane for every channel, so one cut off in between is reported
    // here.
    EXPECT_EQ(bytes.size() % (kPlaneBytes * inChannelCount), 0U);
    Samples samples(inChannelCount);
    for (std::size_t plane = 0; plane < bytes.size() / kPlaneBytes; ++plane)
    {
        // Planes take turns by channel: with two channels, planes 0 and 2 become the first and
        // second block of channel 0, and plane 1 the first of channel 1.
        std::vector<float>& channel = samples[plane % inChannelCount];
        channel.resize(channel.size() + kBlock);
        std::memcpy(&channel[channel.size() - kBlock], &bytes[plane * kPlaneBytes], kPlaneBytes);
    }
    return samples;
}

testing::AssertionResult HoldsPeaksOf(const KRX::String& inPath, const Samples& inSamples)
{
    constexpr std::size_t kCompleteFlagOffset = 60;
    constexpr std::size_t kHeaderSize = 68;
    constexpr std::size_t kFramesPerPeak = 256;

    std::vector<std::int16_t> peaks;
    for (const std::vector<float>& channel : inSamples)
    {
        // Each channel must be a multiple of 256 frames long, since the last group is read in full
        // like the others. All peaks of one channel come before those of the next.
        for (std::size_t first = 0; first < channel.size(); first += kFramesPerPeak)
        {
            const auto [lowest, highest] = std::minmax_element(&channel[first], &channel[first] + kFramesPerPeak);
            // The maximum goes before the minimum. A bound of 0.5 gives 16383.5, which rounds to
            // the even 16384; bounds beyond 1 and -1 end up as 32767 and -32767.
            for (const float bound : {*highest, *lowest})
                peaks.push_back(static_cast<std::int16_t>(std::nearbyint(std::clamp<double>(bound, -1, 1) * 32767.0)));
        }
    }

    const std::string bytes = ReadFile(inPath);
    const std::size_t size = peaks.size() * sizeof(peaks[0]);
    // The size is tested first, so the flag is read only from a file long enough to have it. Two
    // channels of 512 frames make 8 values, or 16 bytes, and so a file of 84.
    if (bytes.size() != kHeaderSize + size || bytes[kCompleteFlagOffset] != 1)
        return testing::AssertionFailure() << "incomplete, or " << bytes.size() << " bytes for " << size << " of peaks";
    if (std::memcmp(&bytes[kHeaderSize], peaks.data(), size) != 0)
        return testing::AssertionFailure() << "the peaks differ";
    return testing::AssertionSuccess();
}

double GetToneError(const Samples& inSamples, KRX::FrameRate inRate, std::int64_t inToneFrames)
{
    constexpr std::int64_t kRingingFrames = 1000;
    const SampleFunction ideal = Tone(1000, inRate.GetValue());
    double error = 0;
    // A tone of 2000 frames or fewer leaves nothing to compare and gives 0. Samples that end
    // before the compared range does make at() throw.
    for (std::size_t channel = 0; channel < inSamples.size(); ++channel)
        for (std::int64_t frame = kRingingFrames; frame < inToneFrames - kRingingFrames; ++frame)
            error = std::max<double>(error, std::abs(inSamples[channel].at(frame) - ideal(channel, frame)));
    return error;
}
} // namespace Testing
