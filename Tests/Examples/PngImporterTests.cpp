/*
 * Imports PNG files through the example plug-ins and checks their pixels, alpha, size limits,
 * errors, open files and numbered sequences. A test writes files into the started library's
 * folder, imports one, and reads it by two roads: Fetch asks the source for a frame of its own,
 * and Render has it draw into a frame that the test made. Both return a result with a picture, so
 * the roads can be held against each other. The fixture loads the plug-ins in its constructor,
 * before the first import.
 */
#include "Tarnwell/VideoSource.h"
#include "Tests/Support/Frames.h"
#include "Tests/Support/StartedLibrary.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

namespace
{
using namespace Testing;
using namespace std::string_literals;
namespace fs = std::filesystem;

// PNG stores numbers with the highest byte first: 100,000 is 0x000186A0 and becomes 00 01 86 A0.
std::string BigEndian(std::uint32_t inValue)
{
    return {char(inValue >> 24), char(inValue >> 16), char(inValue >> 8), char(inValue)};
}

// The length counts the data alone, while the checksum covers the type and the data. Mixing these
// up would make a decoder reject the chunk.
std::string Chunk(const std::string& inType, const std::string& inData)
{
    const std::string body = inType + inData;
    return BigEndian(inData.size()) + body +
           BigEndian(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
}

/// A file put together by hand, so that the decoder isn't checked against its own library's encoder.
struct RawPng
{
    enum ColorType : char
    {
        kGrey = 0,
        kRGB = 2,
        kPalette = 3,
        kGreyAlpha = 4,
        kRGBA = 6,
    };

    ColorType mType;
    char mDepth;
    std::string mRows;     ///< Each begins with its filter byte.
    std::string mChunks{}; ///< Those between the header and the pixels.
    bool mInterlaced = false;
    std::uint32_t mWidth = 2;
    std::uint32_t mHeight = 1;

    std::string GetBytes() const
    {
        // compressBound gives the most room that the packed rows can need. compress then sets size
        // to what it used, and the IDAT chunk is cut to that length.
        uLongf size = compressBound(mRows.size());
        std::string packed(size, '\0');
        compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(mRows.data()),
                 mRows.size());
        // The header's 13 bytes in their fixed order: width, height, depth, colour type,
        // compression, filter and interlacing. The two zeros are the standard methods for
        // compression and filtering.
        const std::string header =
            BigEndian(mWidth) + BigEndian(mHeight) + std::string{mDepth, mType, 0, 0, mInterlaced};
        // The extra chunks go before IDAT because a palette, transparency or gamma has to be known
        // before the pixels are decoded.
        return "\x89PNG\r\n\x1A\n" + Chunk("IHDR", header) + mChunks + Chunk("IDAT", packed.substr(0, size)) +
               Chunk("IEND", "");
    }
};

class PngImporter : public testing::Test
{
protected:
    PngImporter() { mLibrary.LoadExamplePlugins(); }

    Imported ImportBytes(const std::string& inBytes)
    {
        // The count gives each import a new file name, so one case can't be answered with the file
        // of another. It also serves as the case number, from 1, in failure messages.
        const KRX::String path = mLibrary / ("Picture " + std::to_string(++mFileCount) + ".png");
        WriteFile(path, inBytes);
        return mLibrary.Import(path);
    }

    /// Files 8 to 12, so that the number grows a digit. Each picture's seed is its place in the sequence.
    Imported ImportSequence()
    {
        for (int frame = 0; frame < 5; ++frame)
            WritePng(FileOf(frame), PictureOf(frame));
        return mLibrary.Import(FileOf(0), {.mAsNumberedStills = true});
    }

    KRX::String FileOf(int inFrame) const { return mLibrary / ("Shot" + std::to_string(8 + inFrame) + ".png"); }
    static Picture PictureOf(int inFrame) { return MakePicture(5, 3, inFrame); }

    struct Shown
    {
        KRX::Result mResult;
        Picture mPicture;
    };

    static Shown Fetch(const Imported& inClip, int inFrame = 0)
    {
        KWK::VideoFrameRef frame;
        const KRX::Result result = inClip.GetVideo<TWL::IVideoSource>()->GetFrame(
            KRX::Time::FromFrames(inFrame, KRX::kFrameRate_VideoPAL), {}, KWK::FieldOrder::kUnknown, {}, false, frame);
        // A failed fetch may leave the frame null, and then the picture is empty and the result
        // tells why.
        return {result, frame ? ToPicture(frame) : Picture()};
    }

    static Shown Render(const Imported& inClip, int inFrame = 0, const TWL::RenderSettings& inSettings = {})
    {
        const auto source = inClip.GetVideo<TWL::IVideoSource>();
        // The frame is made to the source's own size. It is converted whatever the result, so the
        // picture means something only if the result is a success.
        const auto frame = MakeFrame(source->GetFrameRect());
        const KRX::Result result =
            source->RenderFrameInto(KRX::Time::FromFrames(inFrame, KRX::kFrameRate_VideoPAL), {}, frame, inSettings);
        return {result, ToPicture(frame)};
    }

    StartedLibrary mLibrary;
    int mFileCount = 0;
};

TEST_F(PngImporter, PixelsComeBackExactlyOnBothRoads)
{
    const Picture picture = MakePicture(37, 21);
    // The capital extension and the name outside ASCII must not keep the file from being imported.
    const KRX::String path = mLibrary / u"Größe 写真.PNG";
    WritePng(path, picture);
    const Imported clip = mLibrary.Import(path);
    ASSERT_EQ(clip.mResult, kKRNoError);
    EXPECT_EQ(clip.GetVideo<KWK::ISource>()->GetSourceKind(), KWK::SourceKind::kStill);
    EXPECT_EQ(clip.GetVideo<TWL::IVideoSource>()->GetAlphaType(), KWK::AlphaType::kStraight);
    EXPECT_EQ(Fetch(clip).mPicture, picture);
    // A still looks the same at any time, so frame 1000 gives the picture as well.
    EXPECT_EQ(Render(clip, 1000).mPicture, picture);
}

TEST_F(PngImporter, EveryColourTypeAndDepthBecomesEightBitsWithStraightAlpha)
{
    // 100,000 stands for a gamma of 1.0. Cases with this chunk expect their samples unchanged by
    // it.
    const std::string linear = Chunk("gAMA", BigEndian(100'000));
    const std::string palette = Chunk("PLTE", "\1\2\3\4\5\6");
    // Low depths are stretched to 255: the 4-bit byte 0x1E holds 1 and 14, which become 17 and
    // 238. Sixteen bits are rounded, not cut: 0x01FF is 511, and 511 / 257 = 1.99 gives 2, though
    // its high byte is 1. A transparent colour keeps its RGB and gets alpha 0, and palette entries
    // beyond the tRNS data stay opaque. In the interlaced case the two pixels of the top row
    // arrive in separate passes, so each has a filter byte. The s suffix keeps the zero bytes
    // inside the literals.
    const std::pair<RawPng, std::vector<std::uint8_t>> cases[] = {
        {{RawPng::kGrey, 1, "\0\x80"s}, {255, 255, 255, 255, 0, 0, 0, 255}},
        {{RawPng::kGrey, 4, "\0\x1E"s, Chunk("tRNS", "\0\1"s)}, {17, 17, 17, 0, 238, 238, 238, 255}},
        {{RawPng::kGrey, 16, "\0\x01\xFF\x80\x80"s, linear}, {2, 2, 2, 255, 128, 128, 128, 255}},
        {{RawPng::kGreyAlpha, 8, "\0\1\2\3\4"s}, {1, 1, 1, 2, 3, 3, 3, 4}},
        {{RawPng::kPalette, 2, "\0\x40"s, palette}, {4, 5, 6, 255, 1, 2, 3, 255}},
        {{RawPng::kPalette, 8, "\0\0\1"s, palette + Chunk("tRNS", "\7")}, {1, 2, 3, 7, 4, 5, 6, 255}},
        {{RawPng::kRGB, 8, "\0\1\2\3\4\5\6"s, linear + Chunk("iCCP", "junk")}, {1, 2, 3, 255, 4, 5, 6, 255}},
        {{RawPng::kRGB, 8, "\0\1\2\3\4\5\6"s, Chunk("tRNS", "\0\4\0\5\0\6"s)}, {1, 2, 3, 255, 4, 5, 6, 0}},
        {{RawPng::kRGBA, 16, "\0\1\1\2\2\3\3\4\4\5\5\6\6\7\7\0\0"s}, {1, 2, 3, 4, 5, 6, 7, 0}},
        {{RawPng::kGrey, 8, "\0\1\0\2\0\3\4"s, "", true, 2, 2},
         {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255}}};
    for (const auto& [png, rgba] : cases)
        EXPECT_EQ(Fetch(ImportBytes(png.GetBytes())).mPicture.mRGBA, rgba) << "case " << mFileCount;
}

TEST_F(PngImporter, BadHeadersAreRefusedAtImport)
{
    // The header claims the given size while the rows stay two bytes long. So the 4096 by 4096
    // case can import without error only if the pixels aren't checked at that stage.
    const auto ofSize = [](std::uint32_t inWidth, std::uint32_t inHeight)
    { return RawPng{RawPng::kGrey, 8, "\0\0"s, "", false, inWidth, inHeight}.GetBytes(); };
    // Cutting at 20 bytes ends the file inside the header, just after the width. The limit lies at
    // 4096 * 4096 = 16,777,216 pixels, and one more column is too many. 65,536 squared is 2^32,
    // which would wrap to 0 in 32 bits and slip under the limit. 0x7FFFFFFF is the greatest width
    // that PNG permits.
    const std::pair<std::string, KRX::Result> cases[] = {{"", kKRFileNotSupported},
                                                         {"Not a picture at all", kKRFileNotSupported},
                                                         {ofSize(1, 1).substr(0, 20), kKRFileNotSupported},
                                                         {ofSize(0, 1), kKRFileNotSupported},
                                                         {ofSize(4096, 4096), kKRNoError},
                                                         {ofSize(4097, 4096), kKRImageTooLarge},
                                                         {ofSize(65'536, 65'536), kKRImageTooLarge},
                                                         {ofSize(0x7FFFFFFF, 1), kKRImageTooLarge}};
    for (const auto& [bytes, result] : cases)
        EXPECT_EQ(ImportBytes(bytes).mResult, result) << "case " << mFileCount;

    fs::create_directory(mLibrary / "Folder.png");
    EXPECT_LT(mLibrary.Import(mLibrary / "Folder.png").mResult, 0);
    EXPECT_LT(mLibrary.Import(mLibrary / "Missing.png").mResult, 0);
}

TEST_F(PngImporter, DamagedPixelsAreAnErrorOnBothRoads)
{
    WritePng(mLibrary / "Whole.png", MakePicture(20, 20));
    const std::string whole = ReadFile(mLibrary / "Whole.png");
    std::string flipped = whole;
    // One changed bit in the middle, like the cut, spares the header, so the damage has to be
    // noticed when the pixels are read.
    flipped[whole.size() / 2] ^= 1;
    for (const std::string& bytes : {whole.substr(0, whole.size() / 2), flipped})
    {
        const Imported clip = ImportBytes(bytes);
        EXPECT_EQ(Fetch(clip).mResult, kKRFileNotSupported);
        EXPECT_EQ(Render(clip).mResult, kKRFileNotSupported);
    }
}

TEST_F(PngImporter, AQuietFileIsReallyClosedAndOpensAgain)
{
    WritePng(FileOf(0), PictureOf(0));
    // Looks through the process's open descriptors, which Linux lists as links. Comparing the
    // files themselves works whatever path a link shows, and the error code keeps links that lead
    // to no file, such as pipes, from throwing.
    const auto isOpen = [&]
    {
        std::error_code ignored;
        return std::ranges::any_of(fs::directory_iterator("/proc/self/fd"),
                                   [&](const fs::path& inLink) { return fs::equivalent(inLink, FileOf(0), ignored); });
    };
    {
        // The inner block ends the clip's life, after which the file must be closed once more,
        // even though the fetch had opened it again.
        const Imported clip = mLibrary.Import(FileOf(0));
        clip.As<TWL::IMediaFile>()->Quiet();
        EXPECT_FALSE(isOpen());
        EXPECT_EQ(Fetch(clip).mPicture, PictureOf(0));
        EXPECT_TRUE(isOpen());
    }
    EXPECT_FALSE(isOpen());
}

TEST_F(PngImporter, FrameNOfASequenceIsFileNOnBothRoads)
{
    const Imported clip = ImportSequence();
    const Imported tail = mLibrary.Import(FileOf(1), {.mAsNumberedStills = true}); // It must not stand in for file 1.
    EXPECT_TRUE(clip.GetVideo<TWL::IVideoSource>()->IsNumberedStillSequence());
    EXPECT_EQ(clip.GetVideo<KWK::ISource>()->GetSourceKind(), KWK::SourceKind::kTimed);
    EXPECT_EQ(clip.GetVideo<KWK::ISource>()->GetDuration(), KRX::Time::FromFrames(5, KRX::kFrameRate_VideoPAL));
    // Frames 5 and 1000 lie past the end and must show the last file, number 4.
    for (const int frame : {0, 1, 2, 3, 4, 5, 1000})
    {
        EXPECT_EQ(Render(clip, frame).mPicture, PictureOf(std::min(frame, 4))) << frame;
        EXPECT_EQ(Fetch(clip, frame).mPicture, PictureOf(std::min(frame, 4))) << frame;
    }
    // Byte 3 is the alpha of the first pixel, so inverting has to give 255 minus it.
    EXPECT_EQ(Render(clip, 2, {.mInvertAlpha = true}).mPicture.mRGBA[3], 255 - PictureOf(2).mRGBA[3]);
}

TEST_F(PngImporter, AFetchShowsTheFileBeforeOneThatHasGone)
{
    const Imported clip = ImportSequence();
    // Files 3 and 1 go after the import, so the clip still counts five frames and finds the gaps
    // when it reads them.
    fs::remove(FileOf(3));
    fs::remove(FileOf(1));
    WriteFile(FileOf(4), "Damaged");
    EXPECT_EQ(Fetch(clip, 3).mPicture, PictureOf(2));
    EXPECT_EQ(Fetch(clip, 1).mPicture, PictureOf(0));
    EXPECT_EQ(Fetch(clip, 4).mResult, kKRFileNotSupported);
    // Rendering doesn't fall back as a fetch does: a missing file is an error on this road.
    EXPECT_LT(Render(clip, 3).mResult, 0);

    // With files 0 and 1 both gone, nothing is left before frame 1 to show instead.
    fs::remove(FileOf(0));
    EXPECT_EQ(Fetch(clip, 1).mResult, kKRFrameNotAvailable);
}
} // namespace
