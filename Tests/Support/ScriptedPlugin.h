#pragma once

#include "KRXFoundation/String.h"
#include "SDK/ImporterSDK.h"
#include "Tests/Support/AudioSamples.h"
#include "Tests/Support/ScriptedPlugin/Link.h"

#include <memory>
#include <vector>

namespace Testing
{
/// One call of the entry point.
struct PluginCall
{
    std::int32_t mSelector = 0;
    void* mParam1 = nullptr;
    void* mParam2 = nullptr;

    /// The first parameter as the number that it is: a file handle, an index or a file type.
    std::intptr_t GetNumber() const { return reinterpret_cast<std::intptr_t>(mParam1); }

    /// The selector's own record, whichever of the parameters it is.
    template <class Record>
    Record& Get() const
    {
        return *static_cast<Record*>(FindRecord());
    }

private:
    void* FindRecord() const;
};

/// A pixel as 0xAARRGGBB, which is how 'bgra' lies in memory. Row 0 is the top one.
using PixelFunction = std::function<std::uint32_t(std::int64_t inFrame, std::int32_t inX, std::int32_t inY)>;

/// Opaque, with the low bytes of the frame in red, of the row in green and of the column in blue.
std::uint32_t PatternPixel(std::int64_t inFrame, std::int32_t inX, std::int32_t inY);

struct TestVideo
{
    std::int32_t mWidth = 16;
    std::int32_t mHeight = 8;
    std::int32_t mScale = 25; ///< With the sample size, the rate: 30000 and 1001 for NTSC.
    std::int32_t mSampleSize = 1;
    std::int32_t mFrames = 100;
    bool mIsStill = false;
    bool mCanFetchFrames = true; ///< It draws into the host's pixels either way.
    PixelFunction mPixel = PatternPixel;
};

/// Drives one copy of a real plug-in library, which the host loads like any other. Get one from StartedLibrary:
///
///     StartedLibrary library;
///     ScriptedPlugin& plugin = library.AddPlugin();
///     plugin.MakeAudio({.mChannels = 6, .mRate = 44'100});
///     plugin.Declare([](ImporterCapabilities& ioCan) { ioCan.ImpAvoidAudioConform = true; });
///     plugin.Describe([](FileInfoRecord& ioInfo) { ioInfo.mAudioFlags = kAudioFlagSequentialOnly; });
///     plugin.Answer(kImportCallReadPeakData, kImportResultGeneralFailure);
///     plugin.On(kImportCallReadAudioRange, [&](const PluginCall& inCall) {
///         return inCall.Get<AudioReadRecord>().mFirstFrame > 0 ? kImportResultCancelled : plugin.CallDefault(inCall);
///     });
///
///     const Imported clip = library.Import(plugin.MakeFile());
///     EXPECT_EQ(plugin.CountCalls(kImportCallOpenMedia), 1);
///
/// Left alone, it speaks version 8 and has one format. It opens any path without looking at the disk, gives each
/// opening a handle and each instance private data of its own, and serves the default TestAudio. To all else it
/// answers kImportResultUnsupported.
///
/// Formats and capabilities are read when the plug-in is loaded; the rest may change at any time. Handlers run on the
/// host's threads with no lock of the driver's held. [any thread]
class ScriptedPlugin
{
public:
    using Handler = std::function<std::int32_t(const PluginCall&)>;

    /// Writes the library's copy into the folder. Plug-ins with different numbers have different names and types.
    ScriptedPlugin(const KRX::String& inFolder, int inNumber);
    ~ScriptedPlugin();

    /// Number 0 is "Scripted0.so", with the draw type 'Drw0' and the format "Scripted Media": 'Scr0', ".scr0".
    KRX::String GetPath() const;
    std::int32_t GetDrawType() const;
    std::int32_t GetFileType() const;

    /// Without the dot. With none, the format has no extension.
    void SetExtension(std::string inExtension);

    /// Writes a few bytes into a file with the format's extension, beside the library, and gives its path.
    KRX::String MakeFile(KRX::StringView inName = u"Clip") const;

    /// The bytes of the "IMPT" resource; with none there is no resource. Set them before the library is loaded.
    void SetResource(std::vector<std::uint8_t> inBytes);

    /// What its start-up code does, in the host and in any trial. Set it before the library is loaded.
    void StartBy(StartAction inAction, std::int32_t inValue = 0);

    /// The starts in other processes than this one: each one's process, and how many descriptors and environment
    /// variables it had.
    struct TrialStart
    {
        int mProcess = 0;
        int mOpenDescriptors = 0;
        int mVariables = 0;
    };
    std::vector<TrialStart> GetTrialStarts() const;

    /// Media have audio, video, or after both calls both. The format's flags follow.
    void MakeAudio(TestAudio inAudio = {});
    void MakeVideo(TestVideo inVideo = {});

    /// It makes media without a file, and its format has no extension.
    void MakeSynthetic();

    /// These add to what the default handler says, in the order in which they were given.
    void Declare(std::function<void(ImporterCapabilities&)> inChange);
    void Describe(std::function<void(FileInfoRecord&)> inChange);

    /// Replaces a selector's handler. Null brings the default back.
    void On(std::int32_t inSelector, Handler inHandler);
    void Answer(std::int32_t inSelector, std::int32_t inResult);
    std::int32_t CallDefault(const PluginCall& inCall);

    /// Drops all that On, Answer, Declare and Describe were given.
    void ForgetScript();

    /// The calls that have begun since the last ClearCalls.
    std::vector<std::int32_t> GetSelectors() const;
    int CountCalls(std::int32_t inSelector) const;
    void ClearCalls();

    /// Waits until that many have begun. False if they don't within a generous time.
    bool WaitForCalls(std::int32_t inSelector, int inCount = 1) const;

    /// How often the library has been loaded into the process.
    int GetLoadCount() const;

    /// The handles that the default handlers have opened and not yet closed.
    int GetOpenFileCount() const;

    /// The importer's ID in the latest call that opened or described a file.
    std::int32_t GetCallbackInstanceID() const;

    /// What the entry point was given. It throws before the first call.
    const ImporterEntryContext& GetContext() const;

    /// Looks a suite up as a plug-in does, and throws if there is none: `GetSuite<RastelSuite>(kRastelSuiteName)`.
    template <class Suite>
    const Suite& GetSuite(const char* inName) const
    {
        return *static_cast<const Suite*>(AcquireSuite(inName));
    }

    /// A new pixel buffer with that frame of the video, for a handler to hand over or to cache.
    RastelHand MakeRastel(std::int64_t inFrame) const;

private:
    struct Script;
    class Driver;

    const void* AcquireSuite(const char* inName) const;

    const std::unique_ptr<Driver> mDriver;
};
} // namespace Testing
