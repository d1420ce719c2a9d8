/*
 * Checks the peak file from its single bytes up to the lookup that finds it again by identity.
 * Tests that need a finished file build it in a fixed order, CreateFile, AddAudio and Finalize,
 * then judge it by its raw bytes or through a second AudioPeakFile on the same path, which starts
 * with no entries of its own. An entry holds the highest and lowest of 256 samples of one channel.
 * Two reference functions work out the expected values apart from the code under test. The lookup
 * keeps its state between calls, so the fixture empties it after each test.
 */
#include "Sonwright/AudioBuffer.h"
#include "Src/Source/PeakFileLookupCache.h"
#include "Tests/Support/AudioSamples.h"
#include "Tests/Support/Folders.h"
#include "Tests/Support/FullDisk.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>

namespace QLN
{
namespace
{
using namespace std::string_literals;
using SNW::WaveformPoint;
using testing::ElementsAre;
using Testing::ReadFile;
using Testing::WriteFile;

constexpr KRX::Guid kGuid{"01234567-89ab-cdef-0123-456789abcdef"};
constexpr KRX::Guid kOtherGuid{"fedcba98-7654-3210-fedc-ba9876543210"};
// In the file these four values lie at offsets 8, 12, 20 and 24, the rate as an 8-byte double.
constexpr PeakFileIdentity kStereo{2, KRX::kFrameRate_Audio48000, 3, kGuid};
constexpr PeakFileIdentity kOtherStereo{2, KRX::kFrameRate_Audio48000, 3, kOtherGuid};
// Fields of 4, 4, 4, 8 and 4 bytes and a Guid of 36 characters come first: 24 + 36 = 60.
constexpr std::size_t kCompleteOffset = 60;

/// A sample as a 16-bit decoder gives it.
constexpr float FromInt16(std::int32_t inSample)
{
    return static_cast<float>(inSample) / 32768.0F;
}

/// A sample's value in an entry, worked out in double: clamped, times 32767, to the nearest, halves to even.
std::int16_t ExpectedValue(float inSample)
{
    // Full scale is 32767 on both sides, so -1.0 gives -32767 and -32768 never comes out. 0.5
    // gives 16383.5, which goes to the even 16384. A NaN must not be passed in.
    return static_cast<std::int16_t>(std::nearbyint(std::clamp(static_cast<double>(inSample), -1.0, 1.0) * 32767.0));
}

/// The same for a 16-bit sample in whole numbers alone: s x 32767 / 32768, halves to even.
std::int16_t ExpectedValue(std::int16_t inSample)
{
    const std::int64_t scaled = std::int64_t{inSample} * 32767;
    // Division drops the fraction towards zero, which would be upwards for a negative value. For
    // -16384 the exact result is -16383.5, and this gives -16384, so the remainder stays within 0
    // to 32767.
    std::int64_t quotient = scaled >= 0 ? scaled / 32768 : -((-scaled + 32767) / 32768); // Rounded down.
    const std::int64_t remainder = scaled - quotient * 32768;
    // 16384 is exactly half. The sample 16384 gives 16383 with that remainder, and being odd it
    // goes up to 16384. The sample 16386 leaves 16382, so its 16385 stands.
    if (remainder > 16384 || (remainder == 16384 && quotient % 2 != 0))
        ++quotient;
    return static_cast<std::int16_t>(quotient);
}

class PeakFileTest : public testing::Test
{
protected:
    // The cache lies behind free functions and outlives the fixture, so one test's paths would
    // otherwise still be known in the next.
    ~PeakFileTest() override { ClearPeakFileLookupCache(); }

    /// Two entries for each channel are gathered: {1, 0} and {0, -2} on the left, {3, 0} and {0, 0} on the right.
    static KRX::InterfaceRef<AudioPeakFile> Build(const KRX::String& inPath,
                                                  const PeakFileIdentity& inIdentity = kStereo)
    {
        // Samples 255 and 256 are the last of entry 0 and the first of entry 1, so a boundary off
        // by one would show. The file is left unfinished; a test that needs it complete calls
        // Finalize itself.
        SNW::AudioBuffer block(2, 512);
        block.GetChannel(0)[255] = FromInt16(1);
        block.GetChannel(0)[256] = FromInt16(-2);
        block.GetChannel(1)[0] = FromInt16(3);

        auto file = KRX::MakeRef<AudioPeakFile>(inPath, inIdentity);
        EXPECT_EQ(file->CreateFile(512), kKRNoError);
        file->AddAudio(block);
        return file;
    }

    bool Validates(const PeakFileIdentity& inIdentity = kStereo) const
    {
        // A new object has no entries in memory, so the verdict rests on the file. The 2 is the
        // number of entries each channel must have.
        return KRX::MakeRef<AudioPeakFile>(mPath, inIdentity)->Validate(false, 2);
    }

    /// Moves the modification time on, since the file system's clock may not have ticked yet.
    void Touch() const
    {
        std::filesystem::last_write_time(mPath, std::filesystem::last_write_time(mPath) + std::chrono::seconds(1));
    }

    // Has to be declared before mPath, which is built from it.
    const Testing::TemporaryFolder mFolder;
    const KRX::String mPath = mFolder / "Take 48000.pek";
};

TEST_F(PeakFileTest, FileIsCompleteOnlyOnceFinalizedAndHasExactlyTheseBytes)
{
    const auto file = Build(mPath);
    // CreateFile reserves 512 / 256 + 1 = 3 entries a channel, 92 bytes in all. Finalize cuts the
    // file down to the two gathered, 84 bytes.
    EXPECT_EQ(ReadFile(mPath).size(), 68U + 4 * 2 * 3);
    EXPECT_FALSE(Validates());
    // The header tells what the file holds, not the identity its reader was made with, and can be
    // read before the file is complete.
    EXPECT_EQ(KRX::MakeRef<AudioPeakFile>(mPath, kOtherStereo)->ReadHeader(false, false), kStereo);

    // Numbers are little-endian, and the 16 at offset 64 is the size of the entries. These follow
    // channel by channel, highest before lowest. The literal is split before the Guid because its
    // digits would otherwise join the octal escape, and the s suffix keeps the first zero byte
    // from ending the string.
    const std::string expected = "\x11\x54\x23\x67\5\0\0\0\2\0\0\0\0\0\0\0\0\x70\xE7\x40\3\0\0\0"
                                 "01234567-89ab-cdef-0123-456789abcdef\1\0\0\0\x10\0\0\0"
                                 "\1\0\0\0\0\0\xFE\xFF\3\0\0\0\0\0\0\0"s;
    for (int time = 0; time < 2; ++time)
    {
        EXPECT_EQ(file->Finalize(), kKRNoError);
        EXPECT_EQ(ReadFile(mPath), expected);
    }
    EXPECT_TRUE(Validates());
}

TEST_F(PeakFileTest, EntriesDoNotDependOnHowTheAudioIsCut)
{
    // The last 100 frames don't fill an entry, so entry 20 is expected to stay zero.
    SNW::AudioBuffer audio(2, 20 * 256 + 100);
    SNW::WaveformChannels expected(2, std::vector<WaveformPoint>(21));
    for (std::uint32_t channel = 0; channel < 2; ++channel)
    {
        const std::span<float> samples = audio.GetChannel(channel);
        for (std::int64_t frame = 0; float& sample : samples)
            sample = Testing::NoiseSample(channel, frame++);
        for (std::size_t entry = 0; entry < 20; ++entry)
        {
            const auto [lowest, highest] = std::ranges::minmax(samples.subspan(entry * 256, 256));
            expected[channel][entry] = {ExpectedValue(highest), ExpectedValue(lowest)};
        }
    }

    const auto file = KRX::MakeRef<AudioPeakFile>(mPath, kStereo);
    // Pieces of 1, 17 and 255 frames end inside entries, 256 fits them, 1000 spans several, and
    // 6000 takes all 5220 at once.
    for (const std::uint32_t cut : {1, 17, 255, 256, 1000, 6000})
    {
        // Also drops the 100 frames left over from the round before, which would otherwise run
        // into the first entry.
        file->ClearEntries();
        for (std::uint32_t first = 0; first < audio.GetFrameCount(); first += cut)
            file->AddAudio(SNW::AudioSubBuffer(audio, first, cut));
        EXPECT_TRUE(file->GetPeaks(0, 21)->GetChannelPoints() == expected) << "in pieces of " << cut;
    }
}

TEST_F(PeakFileTest, OddSamplesAreClampedOrPassedOverWhereverTheyLie)
{
    struct Case
    {
        float mRest;
        float mSample;
        WaveformPoint mEntry;
    };
    const auto file = KRX::MakeRef<AudioPeakFile>(mPath, PeakFileIdentity{1, {}, 0, {}});
    // In the first case the highest is clamped to 32767 and the lowest is the 0 around it. A NaN
    // is passed over, so the other samples decide the entry, and one with nothing but NaNs is
    // zero.
    for (const Case& test : {Case{0, 1.5, {32767, 0}}, Case{0, -INFINITY, {0, -32767}}, Case{2, 3, {32767, 32767}},
                             Case{-0.5, NAN, {-16384, -16384}}, Case{NAN, 0.25, {8192, 8192}}, Case{NAN, NAN, {0, 0}},
                             Case{0, 0.5, {16384, 0}}, Case{-0.5, 0, {0, -16384}}})
    {
        // Entry e has the sample at position e.
        SNW::AudioBuffer block(1, 256 * 256);
        std::ranges::fill(block.GetChannel(0), test.mRest);
        // A step of 257 moves the place within the entry on by one: entry 3 has its sample at 771
        // = 3 * 256 + 3. So all 256 places are tried.
        for (std::size_t entry = 0; entry < 256; ++entry)
            block.GetChannel(0)[entry * 257] = test.mSample;
        file->ClearEntries();
        file->AddAudio(block);
        EXPECT_THAT(file->GetPeaks(0, 256)->GetChannelPoints()[0], testing::Each(test.mEntry)) << test.mSample;
    }
}

TEST_F(PeakFileTest, EntriesOfSixteenBitSamplesAreExactNearHalfScale)
{
    // Entry e of the left channel has its highest sample at 16-bit value 16128 + e and its lowest at the negative of
    // that. Near half scale the product lies within a 16-bit step of a half, where float arithmetic rounds it wrongly.
    constexpr std::uint32_t kEntryCount = 512;
    SNW::AudioBuffer block(2, kEntryCount * 256);
    std::vector<WaveformPoint> expected;
    for (std::uint32_t entry = 0; entry < kEntryCount; ++entry)
    {
        // The casts here and below pick the whole-number ExpectedValue; a plain int would fit both
        // overloads equally well and not compile.
        const auto sample = static_cast<std::int16_t>(16128 + entry);
        block.GetChannel(0)[entry * 256] = FromInt16(sample);
        block.GetChannel(0)[entry * 256 + 1] = FromInt16(-sample);
        expected.push_back({ExpectedValue(sample), ExpectedValue(static_cast<std::int16_t>(-sample))});
    }
    // The references are checked before they judge anything. For 16386 the product is 16385.49994,
    // but the nearest float is 16385.5, which would go to the even 16386.
    ASSERT_EQ(ExpectedValue(std::int16_t{16386}), 16385);
    ASSERT_EQ(ExpectedValue(std::int16_t{16384}), 16384);
    ASSERT_EQ(ExpectedValue(FromInt16(16386)), 16385);

    const auto file = KRX::MakeRef<AudioPeakFile>(mPath, kStereo);
    ASSERT_EQ(file->CreateFile(block.GetFrameCount()), kKRNoError);
    file->AddAudio(block);
    ASSERT_EQ(file->Finalize(), kKRNoError);

    const std::string bytes = ReadFile(mPath);
    // Stops the test on a mismatch, since the memcpy below relies on this length. The left
    // channel's entries come first, right after the 68 header bytes.
    ASSERT_EQ(bytes.size(), 68 + 2 * kEntryCount * sizeof(WaveformPoint));
    std::vector<WaveformPoint> left(kEntryCount);
    std::memcpy(left.data(), &bytes[68], kEntryCount * sizeof(WaveformPoint));
    EXPECT_EQ(left, expected);
}

TEST_F(PeakFileTest, PeaksComeFromMemoryThenFromTheFileWithZerosPastTheEnd)
{
    const auto expectPeaks = [](AudioPeakFile& ioFile)
    {
        const SNW::WaveformChannels whole{{{1, 0}, {0, -2}, {}}, {{3, 0}, {}, {}}};
        EXPECT_EQ(ioFile.GetPeaks(0, 3)->GetChannelPoints(), whole);
        EXPECT_THAT(ioFile.GetPeaks(1, 2)->GetChannelPoints()[0], ElementsAre(WaveformPoint{0, -2}, WaveformPoint()));
        // In 32 bits UINT32_MAX + 2 wraps to 1, which would pass for a range inside the two
        // entries.
        EXPECT_THAT(ioFile.GetPeaks(UINT32_MAX, 2)->GetChannelPoints()[0], testing::Each(WaveformPoint()));
    };
    const auto file = Build(mPath);
    expectPeaks(*file);
    // Finalize has to succeed even though the file was closed by its path in between.
    EXPECT_EQ(KWK::FileManager::TryToCloseFileWithoutBlocking(mPath), kKRNoError);
    EXPECT_EQ(file->Finalize(), kKRNoError);
    expectPeaks(*file);

    const auto reused = KRX::MakeRef<AudioPeakFile>(mPath, kStereo);
    ASSERT_TRUE(reused->Validate(true, 2));
    // With both objects alive the path is open twice. One call closes both, and the peaks must
    // still come out right afterwards.
    EXPECT_EQ(KWK::FileManager::GetOpenFileCount(), 2U);
    EXPECT_EQ(KWK::FileManager::TryToCloseFileWithoutBlocking(mPath), kKRNoError);
    EXPECT_EQ(KWK::FileManager::GetOpenFileCount(), 0U);
    expectPeaks(*reused);
}

TEST_F(PeakFileTest, DamagedOrForeignFileIsNeitherValidNorRead)
{
    Build(mPath)->Finalize();
    EXPECT_FALSE(Validates({1, kStereo.mFrameRate, 3, kGuid}));
    EXPECT_FALSE(Validates({2, KRX::kFrameRate_Audio44100, 3, kGuid}));

    const std::string good = ReadFile(mPath);
    // Overwrites in place, so the length stays and only the patched field is wrong.
    const auto patched = [&](std::size_t inOffset, const std::string& inBytes)
    { return std::string(good).replace(inOffset, inBytes.size(), inBytes); };
    // 0x40000000 channels of 4 bytes wrap to 0 in 32 bits, and eight FF bytes make the rate a NaN.
    // The last three have a length that agrees with the size at offset 64, but 20 bytes don't
    // divide into entries for two channels, and 8 and 24 give one and three entries a channel
    // instead of two.
    const std::vector<std::string> damaged{"",
                                           good.substr(0, 40),
                                           good.substr(0, good.size() - 1),
                                           good + "x",
                                           patched(0, "x"),
                                           patched(4, "\4"),
                                           patched(8, "\0\0\0\0"s),
                                           patched(8, "\0\0\0\x40"s),
                                           patched(12, std::string(8, '\xFF')),
                                           patched(20, "\4"),
                                           patched(24, "f"),
                                           patched(kCompleteOffset, "\0"s),
                                           patched(64, "\x14") + "more",
                                           patched(64, "\x08").substr(0, 68 + 8), // Each channel lost an entry.
                                           patched(64, "\x18") + std::string(8, '\0')};
    for (int index = 0; const std::string& bytes : damaged)
    {
        SCOPED_TRACE(index++);
        WriteFile(mPath, bytes);
        const auto file = KRX::MakeRef<AudioPeakFile>(mPath, kStereo);
        EXPECT_FALSE(file->Validate(true, 2));
        // A refused file must not stay open, nor give out the {1, 0} that several of these still
        // hold as entry 0.
        EXPECT_EQ(KWK::FileManager::GetOpenFileCount(), 0U);
        EXPECT_THAT(file->GetPeaks(0, 1)->GetChannelPoints()[0], ElementsAre(WaveformPoint()));
    }
}

TEST_F(PeakFileTest, FullDiskIsReportedAndLeavesNoCompleteFile)
{
    const auto file = Build(mPath);
    std::filesystem::resize_file(mPath, 68 + 16); // The finished size, so that only the flag tells.
    const KRX::String otherPath = mFolder / "Other.pek";
    KRX::Result finalized = kKRNoError;
    KRX::Result created = kKRNoError;
    {
        // 76 bytes end in the middle of the entries and below the 92 that CreateFile needs, so
        // both calls run into the limit.
        const Testing::FullDisk limit(68 + 8);
        finalized = file->Finalize();
        created = KRX::MakeRef<AudioPeakFile>(otherPath, kStereo)->CreateFile(512);
    }
    EXPECT_TRUE(KRX::ResultFailed(finalized));
    EXPECT_FALSE(Validates());
    EXPECT_THAT(file->GetPeaks(0, 1)->GetChannelPoints()[0], ElementsAre(WaveformPoint()));
    EXPECT_TRUE(KRX::ResultFailed(created));
    EXPECT_FALSE(std::filesystem::exists(otherPath));
}

TEST_F(PeakFileTest, CopiesAndStampsChangeOnlyTheGuid)
{
    const auto file = Build(mPath);
    file->Finalize();
    const std::string original = ReadFile(mPath);
    const KRX::String copy = mFolder / "Copy.pek";

    EXPECT_EQ(file->CopyTo(copy, {}), kKRNoError);
    EXPECT_EQ(ReadFile(copy), original);
    // The copy already exists and is replaced. Only it gets the new Guid; the source keeps its
    // own.
    EXPECT_EQ(file->CopyTo(copy, kOtherGuid), kKRNoError);
    EXPECT_EQ(ReadFile(mPath), original);
    EXPECT_EQ(file->CopyTo(mFolder / "No folder/Copy.pek", {}), kKRFailed);

    EXPECT_EQ(file->UpdateGuid(kOtherGuid), kKRNoError);
    EXPECT_TRUE(Validates(kOtherStereo));
    EXPECT_EQ(ReadFile(copy), ReadFile(mPath));

    file->DeleteFile();
    EXPECT_TRUE(KRX::ResultFailed(file->UpdateGuid(kGuid)));
    EXPECT_FALSE(std::filesystem::exists(mPath));
}

TEST_F(PeakFileTest, LookupFindsOnlyCompleteFilesThatStillExist)
{
    const auto file = Build(mPath);
    EXPECT_FALSE(IsPeakFileValid(mPath, kStereo));
    EXPECT_EQ(FindPeakFilePath(kStereo), u"");

    file->Finalize();
    // Even when asked with the wrong identity, the lookup learns which one the file has, so the
    // next line finds it.
    EXPECT_FALSE(IsPeakFileValid(mPath, kOtherStereo));
    EXPECT_EQ(FindPeakFilePath(kStereo), mPath);

    // Of two copies, the one seen last is valid.
    const KRX::String copy = mFolder / "Copy.pek";
    file->CopyTo(copy, {});
    EXPECT_TRUE(IsPeakFileValid(copy, kStereo));
    // An identity has one path at a time, and asking for the earlier one doesn't win the place
    // back. It stays refused even after the copy is gone.
    EXPECT_FALSE(IsPeakFileValid(mPath, kStereo));
    EXPECT_EQ(FindPeakFilePath(kStereo), copy);
    EXPECT_TRUE(IsPeakFileValid(copy, kStereo));

    std::filesystem::remove(copy);
    EXPECT_EQ(FindPeakFilePath(kStereo), u"");
    EXPECT_FALSE(IsPeakFileValid(mPath, kStereo));

    // Until it is written anew.
    Touch();
    EXPECT_TRUE(IsPeakFileValid(mPath, kStereo));
    EXPECT_EQ(FindPeakFilePath(kStereo), mPath);
}

TEST_F(PeakFileTest, LookupRemembersAVerdictOnlyWhileTheFileLooksUnchanged)
{
    Build(mPath)->Finalize();
    ASSERT_TRUE(IsPeakFileValid(mPath, kStereo));

    // Another clip takes the name. With the same size and time, the header isn't read again.
    const auto time = std::filesystem::last_write_time(mPath);
    // Both files are 84 bytes long, so once the old time is put back the cache sees no difference.
    Build(mPath, kOtherStereo)->Finalize();
    std::filesystem::last_write_time(mPath, time);
    EXPECT_TRUE(IsPeakFileValid(mPath, kStereo));

    Touch();
    // This call reads the header anew and puts the path under kOtherStereo, where the next line
    // finds it.
    EXPECT_EQ(FindPeakFilePath(kStereo), u"");
    EXPECT_EQ(FindPeakFilePath(kOtherStereo), mPath);

    ClearPeakFileLookupCache();
    // The file still exists, but a search covers only paths that were checked since the last
    // clearing.
    EXPECT_EQ(FindPeakFilePath(kOtherStereo), u"");
}

TEST_F(PeakFileTest, LookupStartsAfreshBeyondAThousandPaths)
{
    Build(mPath)->Finalize();
    ASSERT_TRUE(IsPeakFileValid(mPath, kStereo));
    // In the last round the cache knows mPath and the others 0 to 999, 1001 paths, and still finds
    // mPath. One more path empties it. The refusal of an empty file is remembered too, so it
    // counts.
    for (int others = 0; others <= 1000; ++others)
    {
        ASSERT_EQ(FindPeakFilePath(kStereo), mPath);
        const KRX::String other = mFolder / std::to_string(others);
        WriteFile(other, "");
        IsPeakFileValid(other, kStereo);
    }
    EXPECT_EQ(FindPeakFilePath(kStereo), u"");
}
} // namespace
} // namespace QLN
