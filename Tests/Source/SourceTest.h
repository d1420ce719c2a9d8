#pragma once

#include "QLN/Inc/AudioMessages.h"
#include "QLN/Inc/Stations.h"
#include "Src/Source/AudioSourceImpl.h"
#include "Src/Source/AudioSourceQueue.h"
#include "Tests/Support/FakeAudioSource.h"
#include "Tests/Support/MessageRecorder.h"
#include "Tests/Support/StartedLibrary.h"

#include <gmock/gmock.h>

namespace Testing
{
inline constexpr std::uint32_t kBlock = QLN::kAudioBlockFrameCount;
inline constexpr std::size_t kPlaneBytes = kBlock * sizeof(float);

/// A hundred decibels below the amplitude of Tone.
inline constexpr double kMaxToneError = 0.5e-5;

using Access = FakeAudioSource::Access;
using SourceRef = KRX::InterfaceRef<QLN::AudioSourceImpl>;
using Names = std::vector<std::string>;

/// A stream, and what a file importer would say about it.
struct Clip
{
    explicit Clip(FakeAudioSource::Options inOptions = {}) : mStream(FakeAudioSource::Make(std::move(inOptions))) {}

    KRX::InterfaceRef<FakeAudioSource> mStream;
    KRX::String mName = u"Take 1.wav";
    KRX::Guid mContentState = KRX::Guid::CreateUnique();
    KRX::Guid mDocument = KRX::Guid::CreateUnique();
    KRX::String mMediaPath;
    KWK::BinaryData mContext;
    KRX::FrameRate mRate = KRX::kFrameRate_Audio48000; ///< The rate asked for.
};

/// A started library, and sources made through its exported functions.
class SourceTest : public testing::Test
{
protected:
    SourceRef Conformed(const Clip& inClip, const KRX::String& inCachePath = {}) const;

    /// Null if the creation failed.
    SourceRef Imported(const Clip& inClip, const KRX::String& inPeakPath = {}) const;

    /// The sorted names of the files in the cache folder.
    Names ListCache() const;

    /// Whether a new source of the clip, in a process that remembers nothing, is complete from the start.
    bool IsReusedByNextRun(const Clip& inClip, const KRX::String& inCachePath) const;

    StartedLibrary mLibrary;
    const KRX::InterfaceRef<QLN::AudioSourceQueue> mQueue = QLN::AcquireAudioSourceQueueSingleton();
    const KRX::ImmutableString mClipStation = KRX::StationRegistry::RegisterUniqueStation();
    MessageRecorder mMessages{QLN::kConformedAudioStation};
    MessageRecorder mClipMessages{mClipStation};
};

/// The file that the media cache database names for the clip's file of that kind, such as "pek48000"; nothing if it
/// names none.
std::optional<KRX::String> FindRegisteredFile(const Clip& inClip, const std::string& inKind);

/// Runs the steps of any source on this thread, and gives the result of the last.
QLN::StepResult RunSteps(QLN::AudioSourceImpl& ioSource, int inMostSteps = INT_MAX);

/// Noise that ends the process the moment a pass reads the fatal frame, which only the children of KillPassesAt set.
class MortalNoise
{
public:
    SampleFunction GetSamples();

    /// Runs the pass in a child process for each frame, and the child dies by SIGKILL as it reads that frame. After
    /// each death, the check.
    void KillPassesAt(std::initializer_list<std::int64_t> inFatalFrames, const std::function<int()>& inPass,
                      const std::function<void()>& inCheck);

private:
    std::int64_t mFatalFrame = -1;
};

/// Returns when the workers have run all that was queued.
void WaitForWorkers();

/// The result of a cache-only read of a few frames from there on.
KRX::Result ReadCached(QLN::AudioSourceImpl& ioSource, std::int64_t inFirstFrame);

Samples Silence(std::uint32_t inChannelCount, std::uint32_t inFrameCount);

/// Like EXPECT_EQ, without printing every sample.
testing::AssertionResult AreSame(const Samples& inLeft, const Samples& inRight);

/// The planes of a .cfa, joined into channels.
Samples ReadConformedFile(const KRX::String& inPath, std::uint32_t inChannelCount);

/// Whether that is a complete .pek which holds just the maxima and minima of the samples.
testing::AssertionResult HoldsPeaksOf(const KRX::String& inPath, const Samples& inSamples);

/// How far the samples, which begin at frame 0, stray from the 1 kHz tone, away from its abrupt ends.
double GetToneError(const Samples& inSamples, KRX::FrameRate inRate, std::int64_t inToneFrames);

template <class... Messages>
auto AreMessages()
{
    return testing::ElementsAre(Messages::GetClassID()...);
}
} // namespace Testing
