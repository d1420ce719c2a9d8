// Damages what comes from outside, and follows it through all that uses it. Under the sanitizers most faults end the
// process, and an exception that escapes fails the test. The seed is fixed, so every run tries the same inputs.

#include "KRXFoundation/DirectoryRegistry.h"
#include "KRXMessaging/MainThread.h"
#include "Pixmere/Pixmere.h"
#include "QLN/Inc/EmbeddedRecords.h"
#include "QLN/Inc/Importer/IMediaTrim.h"
#include "SDK/ImporterSDK.h"
#include "Sonwright/AudioWaveform.h"
#include "Src/Metadata/MetadataManager.h"
#include "Tarnwell/MediaMetaData.h"
#include "Tarnwell/VideoSource.h"
#include "Tests/Support/FakeAudioSource.h"
#include "Tests/Support/ScriptedPlugin.h"
#include "Tests/Support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace QLN
{
namespace
{
using namespace Testing;
using KRX::Time;

// Each round does a full import, so this number sets the running time; some tests also demand that
// enough of the rounds did something.
constexpr int kRounds = 60;
constexpr std::uint32_t kAudioFrames = 600;

// Source of all the damage. Every choice draws from one generator, so adding, removing or
// reordering a Pick changes every input that follows it in the same test. Pick takes a remainder,
// so its end must be above zero; the same goes for the counts and texts given to the other
// methods.
class Mutator
{
public:
    /// From zero up to but not including the end.
    std::size_t Pick(std::size_t inEnd) { return mRandom() % inEnd; }

    /// A number at which arithmetic tends to break, as an integer or as a float.
    std::uint32_t PickEdge()
    {
        // Read as floats, 0x3F800000 is 1, 0x7F800000 is infinity and 0x7FC00000 is not a number;
        // read as integers, 0x7FFFFFFF and 0x80000000 are the two ends of the signed range.
        constexpr std::array<std::uint32_t, 14> kEdges{0,          1,          2,          6,          255,
                                                       1001,       65'536,     0x3F800000, 0x4B000000, 0x7F800000,
                                                       0x7FC00000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
        return kEdges[Pick(kEdges.size())];
    }

    /// Changes a few of the bytes, or words among them.
    void Damage(void* ioBytes, std::size_t inCount)
    {
        for (std::size_t changes = Pick(3) + 1; changes > 0; --changes)
        {
            const std::size_t at = Pick(inCount);
            const std::uint32_t word = Pick(2) == 0 ? PickEdge() : mRandom();
            // Between one and four bytes of the word are written, and fewer if the end is near:
            // with a count of 80 and a position of 78 at most two fit. memcpy allows any position,
            // aligned or not.
            std::memcpy(static_cast<char*>(ioBytes) + at, &word, std::min(Pick(sizeof word) + 1, inCount - at));
        }
    }

    /// Damages a file's bytes in that stretch, and now and then cuts it short.
    std::string DamageFile(std::string inBytes, std::size_t inFirst, std::size_t inCount)
    {
        Damage(&inBytes[inFirst], inCount);
        // One file in ten is cut to a random length, from empty to one byte short. The cut may
        // fall before the damaged stretch, so that the damage itself is lost.
        return Pick(10) == 0 ? inBytes.substr(0, Pick(inBytes.size())) : inBytes;
    }

    /// Replaces a few of the values that lie between those marks, so that most of a text stays well-formed.
    std::string ReplaceValues(std::string inText, std::string_view inBefore, std::string_view inAfter)
    {
        // These are values that a parser may stumble over: nothing at all, numbers beyond 32 and
        // 64 bits, a date with a leap second, a byte that is not valid UTF-8, a division by zero,
        // and markup where text belongs.
        constexpr std::array kValues{"",
                                     "0",
                                     "-1",
                                     "4294967295",
                                     "99999999999999999999",
                                     "nan",
                                     "1e308",
                                     "99:99:99:99",
                                     "9999-12-31T23:59:60Z",
                                     "\xFF",
                                     "1/0",
                                     "<",
                                     "<rdf:Seq/>",
                                     "<rdf:Alt><rdf:li>1</rdf:li></rdf:Alt>"};
        for (std::size_t changes = Pick(3) + 1; changes > 0; --changes)
        {
            // In ">abc<" with the marks ">" and "<", a search from position 2 finds the end at 4
            // and the mark at 0, and "abc" is replaced while both marks stay. The search starts at
            // 1 or later, so end - 1 cannot wrap around. If either mark is not found, this change
            // is skipped.
            const std::size_t end = inText.find_first_of(inAfter, Pick(inText.size()) + 1);
            const std::size_t mark = end != inText.npos ? inText.find_last_of(inBefore, end - 1) : end;
            if (mark != inText.npos)
                inText.replace(mark + 1, end - mark - 1, kValues[Pick(kValues.size())]);
        }
        return inText;
    }

private:
    std::mt19937 mRandom;
};

KRX::InterfaceRef<SNW::IAudioSourceFile> GetAudioSource(const Imported& inClip)
{
    KRX::InterfaceRef<KWK::ISource> source;
    inClip->GetSource(TWL::kMediaType_Audio, 0, {}, KRX::kFrameRate_Audio48000, {}, source);
    return source.Query<SNW::IAudioSourceFile>();
}

/// Conforms what is short enough for that, and gives the samples at its start.
Samples UseAudio(const Imported& inClip)
{
    const auto file = GetAudioSource(inClip);
    const Time duration = file.Query<KWK::ISource>()->GetDuration();
    // A damaged record may claim a length of hours, which would take too long to conform. The
    // empty result means that nothing was tried.
    if (duration == KRX::kTime_Zero || duration > Time(5.0))
        return {};
    // Other failures are acceptable for damaged input. This one code is not, as it is taken for
    // the sign of an exception that was caught on the way.
    EXPECT_NE(file->ProcessNow(nullptr, {}), kKROutOfMemory) << "an exception ended the pass";

    const auto source = file.Query<SNW::IAudioSource>();
    const auto generator = source->CreateAudioWaveform().Query<SNW::IAudioWaveformGenerator>();
    const auto points = generator->CreateWaveformBuffer(2, 0);
    generator->RequestWaveform(KRX::kTime_Zero, duration, points);
    // The wait comes before the samples are read and the objects are let go, so a fault in the
    // waveform shows up in the round that caused it.
    points->WaitForRequests();
    return ReadSamples(*source, 0, kAudioFrames);
}

void UseVideo(const Imported& inClip)
{
    const auto video = inClip.GetVideo<TWL::IVideoSource>();
    const Time end = inClip.GetVideo<KWK::ISource>()->GetDuration();
    KWK::VideoFrameRef frame;
    // The time is the clip's duration, the edge just behind its last frame. The result is ignored,
    // since a damaged clip may have no frame to give.
    video->GetFrame(end, {}, KWK::FieldOrder::kUnknown, {}, false, frame);
    // This replaces whatever GetFrame left in the variable, so the rendering below has a
    // destination even if no frame came. Rendering must succeed for any clip that was imported.
    PXM::CreatePixmere(KWK::PixelFormat::kBGRA, KRX::Rect::OfSize(5, 3), video->GetPixelAspectRatio(), frame);
    EXPECT_TRUE(KRX::ResultSucceeded(video->RenderFrameInto(end, {}, frame, {.mRangeEnd = end})));
}

/// Returns when the writes have ended.
void UseMetaData(const Imported& inClip, const KRX::String& inTapeName = u"Roll 2")
{
    const auto metaData = inClip.As<TWL::IMediaMetaData>();
    TWL::LoggingMetaData logging;
    CreatorAtomRecord creator{};
    metaData->GetLoggingMetaData(logging);
    metaData->GetCreatorAtom(creator);
    metaData->FillMissingStreamMetaData();
    // The timecodes, scene and comment go back just as they were read, so damaged values also pass
    // through the code that writes. The tape name is the one new value; it differs from the "Roll
    // 1" of MakeLoggedWav, so there is something to write.
    metaData->SetLoggingInfo(metaData->GetStartTimecode(), metaData->GetAltTimecode(), inTapeName, logging.mScene,
                             logging.mLogComment, KRX::kFrameRate_VideoNTSC, metaData->IsDropFrame());
    // The shutdown is what waits for the writes. Callers rely on it when they read the file
    // straight afterwards.
    MetadataManager::Shutdown();
}

void Use(const Imported& inClip)
{
    std::vector<KRX::String> lines;
    EXPECT_EQ(inClip.As<TWL::IMediaAnalysis>()->GetAnalysisText({}, 0, {}, lines), kKRSuccess);
    std::uint64_t size = 0;
    // The end of a million seconds lies far behind that of the clip. The result does not matter,
    // just that the call survives.
    inClip.As<IMediaTrim>()->EstimateTrimmedSize({}, Time(1.0), Time(1e6), size);
    // Damage to the record can take away either stream, so each is used only if the clip still has
    // it.
    if (inClip->GetStreamCount(TWL::kMediaType_Video) > 0)
        UseVideo(inClip);
    if (inClip->GetStreamCount(TWL::kMediaType_Audio) > 0)
        UseAudio(inClip);
    UseMetaData(inClip);
}

class Mutation : public testing::Test
{
protected:
    Mutation() { mPlugin.MakeVideo({.mFrames = 1}); }

    /// Before each round, all that the last one left behind is let go of.
    static void Repeat(const std::function<void()>& inRound)
    {
        // The first round with a failure is also the last, so the trace names the round to look at
        // and later ones do not bury it.
        for (int round = 0; round < kRounds && !HasFailure(); ++round)
        {
            SCOPED_TRACE("round " + std::to_string(round));
            inRound();
            // Pump is called until it has nothing left, so that work queued by this round cannot
            // run in the next one.
            while (KRX::MainThread::Pump())
            {
            }
        }
    }

    /// A WAV file that the library has written all it can into.
    KRX::String MakeLoggedWav()
    {
        mLibrary.LoadExamplePlugins();
        const KRX::String path = WriteWav(mLibrary / "Logged.wav", {.mFrames = kAudioFrames});
        const Imported clip = mLibrary.Import(path);
        const TWL::LoggingSource logging{
            KRX::kFrameRate_VideoPAL, u"Gulls", u"B", u"Harbour", u"Wide", 1'000'000, u"Windy"};
        clip.As<TWL::IMediaMetaData>()->WriteLoggingMetaData(logging, nullptr);
        // UseMetaData returns after the writes have ended, so the file is complete when its path
        // is handed out.
        UseMetaData(clip, u"Roll 1");
        return path;
    }

    // The handlers set by the tests call this from inside the plug-in. It is declared before the
    // library and so is destroyed after it. Each test has its own fixture and starts the random
    // sequence from the beginning.
    Mutator mMutator;
    StartedLibrary mLibrary;
    ScriptedPlugin& mPlugin = mLibrary.AddPlugin();
};

TEST_F(Mutation, OfTheFileInfoRecordIsRefusedOrUsable)
{
    mPlugin.MakeAudio({.mFrames = kAudioFrames});
    mPlugin.Declare([](ImporterCapabilities& ioCan) { ioCan.ImpCanCalcSizes = true; });
    mPlugin.Answer(kImportCallReadAudioRange, kImportResultOk);
    mPlugin.Describe(
        [&](FileInfoRecord& ioInfo)
        {
            // One of these nine fields gets an edge value, copied as bytes so that the field's
            // type does not matter. Random damage to the record follows, and may hit the same
            // field again. It stops short of mPrivateData, so that member and what follows it stay
            // whole.
            constexpr std::array kWords{offsetof(FileInfoRecord, mWidth),      offsetof(FileInfoRecord, mParNumerator),
                                        offsetof(FileInfoRecord, mTimeScale),  offsetof(FileInfoRecord, mSampleSize),
                                        offsetof(FileInfoRecord, mDuration),   offsetof(FileInfoRecord, mChannelCount),
                                        offsetof(FileInfoRecord, mRate),       offsetof(FileInfoRecord, mAudioFrames),
                                        offsetof(FileInfoRecord, mStartFrames)};
            ioInfo.mHasVideo = mMutator.Pick(2) == 0;
            const std::uint32_t edge = mMutator.PickEdge();
            std::memcpy(reinterpret_cast<char*>(&ioInfo) + kWords[mMutator.Pick(kWords.size())], &edge, sizeof edge);
            mMutator.Damage(&ioInfo, offsetof(FileInfoRecord, mPrivateData));
        });

    int usedCount = 0;
    Repeat(
        [&]
        {
            const Imported clip = mLibrary.Import(mPlugin.MakeFile());
            // A refusal is a proper answer to a damaged record. What has been accepted must
            // withstand everything that Use does.
            if (KRX::ResultFailed(clip.mResult))
                return;
            Use(clip);
            ++usedCount;
        });
    // More than 30 of the 60 rounds must have got as far as Use; otherwise the test could pass by
    // refusing nearly everything.
    EXPECT_GT(usedCount, kRounds / 2);
}

TEST_F(Mutation, OfAtomsNeverSpoilsAnImport)
{
    mPlugin.On(kImportCallReadPrivateAtom,
               [&](const PluginCall& inCall)
               {
                   auto& record = inCall.Get<PrivateAtomRecord>();
                   PixelAspectRatioAtomRecord atom{.mMagic = kPixelAspectRatioAtomMagic,
                                                   .mSize = sizeof atom,
                                                   .mMajorVersion = kPixelAspectRatioAtomMajorVersion,
                                                   .mMinorVersion = kPixelAspectRatioAtomMinorVersion,
                                                   .mNumerator = mMutator.PickEdge(),
                                                   .mDenominator = mMutator.PickEdge()};
                   // The atom is put into its stored byte order before it is damaged, so an atom
                   // whose damage misses the header is still recognised and its edge values reach
                   // the arithmetic.
                   EMBED_SwapPixelAspectRatioAtom(&atom);
                   mMutator.Damage(&atom, sizeof atom);
                   // Without a buffer the call just learns the size. The copy is limited by the
                   // size that came in, so it has to happen before that field is overwritten
                   // below.
                   if (record.mAtomData != nullptr)
                       std::memcpy(record.mAtomData, &atom, std::min<std::size_t>(record.mAtomSize, sizeof atom));
                   // Once in four times the reported size is an edge value; 0xFFFFFFFF, for
                   // example, becomes -1.
                   record.mAtomSize =
                       static_cast<std::int32_t>(mMutator.Pick(4) == 0 ? mMutator.PickEdge() : sizeof atom);
                   return kImportResultOk;
               });
    // The import is used without a check, because a bad atom must not make it fail.
    Repeat([&] { Use(mLibrary.Import(mPlugin.MakeFile())); });
}

TEST_F(Mutation, OfTheRulesFileGivesOnlyRatiosThatAPixelCanHave)
{
    KRX::DirectoryRegistry::RegisterDirectory(KRX::DirectoryRegistry::kLocalizedPluginsKey, mLibrary / "");
    Repeat(
        [&]
        {
            // Both rules are for 16 by 8, the size of the scripted video, so a rule that survives
            // applies to it. The marks pick out the numbers after a space or a slash.
            const std::string rules = mMutator.ReplaceValues("16, 8 = 10/11/\"D1\"\n16, 8 = 1.5/1.25\n", " /", ",/\n");
            WriteFile(mLibrary / "Interpretation Rules.txt", mMutator.DamageFile(rules, 0, rules.size()));
            const Imported clip = mLibrary.Import(mPlugin.MakeFile());
            Use(clip);
            const KWK::PixelAspectRatio ratio = clip.GetVideo<TWL::IVideoSource>()->GetPixelAspectRatio();
            // Together the two checks keep the ratio strictly between 1/11 and 11. Multiplying
            // across avoids a division and also rejects a zero on either side: 10/11 passes with
            // 10 < 121 and 11 < 110, while 1/0 fails because 1 is not below 0.
            EXPECT_LT(ratio.GetNumerator(), 11 * ratio.GetDenominator());
            EXPECT_LT(ratio.GetDenominator(), 11 * ratio.GetNumerator());
        });
    // The registration is static and would outlast this test's folder, so it is taken back.
    KRX::DirectoryRegistry::RegisterDirectory(KRX::DirectoryRegistry::kLocalizedPluginsKey, {});
}

TEST_F(Mutation, OfTheRegistryCacheNeverCostsAPlugin)
{
    mLibrary.LoadPlugins();
    // Each round damages this intact copy, so damage does not add up from one round to the next.
    const std::string registry = ReadFile(mLibrary / "Registry.db");
    Repeat(
        [&]
        {
            // Most of the file is empty, so the damage goes where something stands.
            constexpr std::size_t kReach = 64;
            // The search gives npos if zeros are all that follow the chosen place. The min below
            // then falls back to the last 64 bytes, which also keeps the stretch inside the file.
            // The file must be at least 64 bytes long.
            const std::size_t place = registry.find_first_not_of('\0', mMutator.Pick(registry.size()));
            // The library is stopped before its file is replaced and restarted afterwards, so that
            // it reads the damaged file afresh.
            mLibrary.Stop();
            WriteFile(mLibrary / "Registry.db",
                      mMutator.DamageFile(registry, std::min(place, registry.size() - kReach), kReach));
            mLibrary.Restart();
            EXPECT_TRUE(mLibrary.LoadPlugins().empty());
            if (const Imported clip = mLibrary.Import(mPlugin.MakeFile()); clip.mMediaInfo)
                Use(clip);
        });
}

TEST_F(Mutation, OfAPeakFileNeverChangesTheAudio)
{
    constexpr std::size_t kHeaderAndFirstEntries = 80;
    mPlugin.MakeAudio({.mFrames = kAudioFrames});
    const KRX::String media = mPlugin.MakeFile();
    // This first use conforms the audio and gives the samples to compare with; the peak file and
    // the audio beside it are then kept as they were written.
    const Samples samples = UseAudio(mLibrary.Import(media));
    const std::filesystem::path peakPath = GetAudioSource(mLibrary.Import(media))->GetPeakFilePath();
    const std::string peaks = ReadFile(peakPath);
    const std::string audio = ReadFile(std::filesystem::path(peakPath).replace_extension(".cfa"));
    Repeat(
        [&]
        {
            // The folder goes first and the two files are written after it, so a round starts from
            // the kept audio and the damaged peaks, not from what the round before has left there.
            std::filesystem::remove_all(mLibrary.GetCacheFolder());
            WriteFile(std::filesystem::path(peakPath).replace_extension(".cfa"), audio);
            WriteFile(peakPath, mMutator.DamageFile(peaks, 0, kHeaderAndFirstEntries));
            // The samples must be the same whether the damaged peaks were accepted or made anew.
            // Comparing inside EXPECT_TRUE keeps a failure from printing them all.
            EXPECT_TRUE(UseAudio(mLibrary.Import(media)) == samples);
        });
}

TEST_F(Mutation, OfAPacketOrOfItsChunkNeverChangesTheSamples)
{
    constexpr std::size_t kChunkHeaderSize = 8;
    const std::string wav = ReadFile(MakeLoggedWav());
    const std::size_t first = wav.find("<rdf:Description");
    const std::size_t length = wav.find("<?xpacket end") - first;
    // This is the data chunk with its header: 8 + 4 * 600 = 2408 bytes.
    const std::string samples = wav.substr(wav.find("data"), kChunkHeaderSize + 4 * kAudioFrames);

    int writeCount = 0;
    Repeat(
        [&]
        {
            // The packet's padding takes up the change of its length.
            const std::string packet = wav.substr(first, length);
            // The text is cut after its last closing bracket, which takes the padding off, and is
            // damaged without it. The resize then fills it up with spaces, or cuts it if the new
            // values made it too long.
            std::string damaged = mMutator.ReplaceValues(packet.substr(0, packet.rfind('>') + 1), ">", "<");
            damaged.resize(length, ' ');
            // The length is unchanged, so positions found in the intact file, such as that of the
            // chunk's header below, hold for the damaged one too.
            damaged = std::string(wav).replace(first, length, damaged);
            if (mMutator.Pick(4) == 0)
                mMutator.Damage(&damaged[wav.find("_PMX")], kChunkHeaderSize);

            const KRX::String path = mLibrary / "Damaged.wav";
            WriteFile(path, damaged);
            if (const Imported clip = mLibrary.Import(path); clip.mMediaInfo)
                UseMetaData(clip);
            const std::string written = ReadFile(path);
            // The samples are searched for and not expected at their old place, since a write may
            // move the chunk, but not a byte of it may differ.
            EXPECT_NE(written.find(samples), written.npos);
            writeCount += written != damaged ? 1 : 0;
        });
    // At least one round must have changed the file; without a write the check on the samples
    // would prove nothing.
    EXPECT_GT(writeCount, 0);
}
} // namespace
} // namespace QLN
