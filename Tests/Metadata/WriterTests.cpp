/*
 * Queues packets for WAV, AIFF and PNG files and checks the results, the bytes on disk and what is
 * left in the folder. A test mostly builds a packet from the file's own, hands it to the writer's
 * thread through QueuedWrite and waits for its result. GetStoredTape and ExifTool then show what
 * is on disk, while ReadPacket also gives a packet that is still pending. Holds and the owners of
 * open files put a write off; WaitForWriter returns all the same, so a test can call it and then
 * assert that nothing was written yet. The tests of the reader cover when a file counts as
 * writable, and that a slow read holds nobody up.
 */
#include "HoneywortSupport/SDKErrors.h"
#include "KRXFoundation/Directory.h"
#include "KRXFoundation/StringUtils.h"
#include "Kestwick/FileManager.h"
#include "Src/Metadata/Identity.h"
#include "Src/Metadata/PacketFile.h"
#include "Tarnwell/MediaMetaData.h"
#include "Tests/Metadata/MetadataFixtures.h"
#include "Tests/Support/Folders.h"
#include "Tests/Support/FullDisk.h"
#include "Tests/Support/OwnProcess.h"
#include "Tests/Support/Png.h"
#include "Tests/Support/Program.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/TimeZone.h"
#include "zefkit/DebugDatabase.h"

#include <boost/algorithm/hex.hpp>

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <future>

namespace QLN::MetadataManager
{
namespace
{
using namespace Testing;
using namespace std::string_literals;
namespace fs = std::filesystem;

using MetadataWriter = MetadataTest;
using MetadataReader = MetadataTest;

// The packet starts from the file's present one, so its other properties carry over. Not for a
// file that the calling thread holds: the write would not end before the release, and Wait would
// not return.
KRX::Result WriteTape(const KRX::String& inPath, const std::string& inTapeName)
{
    return QueuedWrite(inPath, PacketWithTape(inPath, inTapeName)).Wait();
}

/// Has a file open, and does as the test says when it is asked to close it.
class Owner final : public KRX::Implements<KWK::IOpenFileOwner, KRX::IWeakReferenceCapable>
{
public:
    explicit Owner(std::function<KRX::Result(int inRequest)> inClose) : mClose(std::move(inClose)) {}
    // The file manager must not ask an owner that is gone. The 0 is the same that the tests give
    // to RegisterOpenFile.
    ~Owner() override { KWK::FileManager::UnregisterOpenFile(*this, 0); }

    // The count goes up before the call, so mClose gets 1 for the first request. It is atomic
    // because requests come from the writer's thread while the test's thread reads it.
    KRX::Result CloseOpenFile(std::uint32_t) override { return mClose(++mRequestCount); }

    std::atomic<int> mRequestCount = 0;

private:
    const std::function<KRX::Result(int)> mClose;
};

TEST_F(MetadataWriter, AWavKeepsItsSamplesItsChunksAndWhatExifToolWrote)
{
    // The first 12 bytes are "RIFF", the size of the form and "WAVE". The size grows with each
    // chunk, so the comparison starts behind them.
    const std::string formatAndSamples = ReadFile(mWav).substr(12);
    RunExifTool("-XMP-xmpDM:Scene=Harbour -XMP-dc:Subject=gulls -XMP-exif:UserComment=windy", mLibrary / "made.xmp");
    // Five bytes are an odd size, after which RIFF wants a pad byte. A writer that forgets it
    // would misplace the chunks that follow.
    AppendChunk(mWav, "odd ", "12345");
    AppendChunk(mWav, "_PMX", ReadFile(mLibrary / "made.xmp"));
    EXPECT_EQ(Testing::ReadPacket(mWav).mMeta.GetText(MediaProperty("scene")), "Harbour");

    ASSERT_EQ(WriteTape(mWav, "Röll " + std::string(5000, '7')), kKRNoError);
    EXPECT_EQ(RunExifTool("-XMP:TapeName -XMP:Scene -XMP:Subject -XMP:UserComment -Warning", mWav),
              "Röll " + std::string(5000, '7') + "\nHarbour\ngulls\nwindy\n");
    // The size is stored low byte first, so the 5 is followed by three zeros.
    EXPECT_TRUE(ReadFile(mWav).substr(12).starts_with(formatAndSamples + "odd \5" + std::string(3, '\0') + "12345"));
}

TEST_F(MetadataWriter, APngKeepsItsPixelsItsPermissionsItsLinkAndWhatExifToolWrote)
{
    const KRX::String png = mLibrary / "Still.png";
    const Picture picture = MakePicture(40, 30);
    WritePng(png, picture);
    RunExifTool("-overwrite_original -XMP-xmpDM:TapeName=Old -XMP-dc:Subject=gulls -PNG:Comment=native", png);
    // This is mode 0620, which a new file would hardly have by default. The check below thus shows
    // that the mode was carried over.
    const fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write;
    fs::permissions(png, permissions);
    fs::create_symlink(png, mLibrary / "Link.png");
    EXPECT_EQ(GetStoredTape(png), "Old");

    // The write comes by way of the link. Were the new file put in place of the path as given, the
    // link would become a regular file and Still.png would keep its old name.
    ASSERT_EQ(WriteTape(mLibrary / "Link.png", "A longer name"), kKRNoError);
    EXPECT_EQ(RunExifTool("-XMP:TapeName -XMP:Subject -PNG:Comment -Warning", png), "A longer name\ngulls\nnative\n");
    EXPECT_EQ(ReadPng(png), picture);
    EXPECT_EQ(fs::status(png).permissions(), permissions);
    EXPECT_TRUE(fs::is_symlink(mLibrary / "Link.png"));
}

TEST_F(MetadataWriter, APngTakesAPacketThatIsShorterThanItsOwn)
{
    const KRX::String png = mLibrary / "Still.png";
    const Picture picture = MakePicture(4, 4);
    WritePng(png, picture);
    // The long name makes the stored packet far larger than the next one. Remains of it, or a
    // wrong chunk size, would show in ExifTool's validation.
    ASSERT_EQ(WriteTape(png, std::string(5'000, 'x')), kKRNoError);

    ASSERT_EQ(WriteTape(png, "Short"), kKRNoError);
    EXPECT_EQ(RunExifTool("-validate -XMP:TapeName -Warning", png), "OK\nShort\n");
    EXPECT_EQ(ReadPng(png), picture);
}

TEST_F(MetadataWriter, APngsPacketInAnyFormIsReadAndReplacedByOne)
{
    RunExifTool("-XMP-xmpDM:Scene=Harbour", mLibrary / "made.xmp");
    const std::string packet = ReadFile(mLibrary / "made.xmp");
    const KRX::String png = mLibrary / "Still.png";
    WritePng(png, MakePicture(4, 4));
    ASSERT_EQ(WriteTape(png, "Old"), kKRNoError);
    // The keyword of a PNG text chunk ends with a zero byte, and c_str() cuts the text there.
    // Taking it from a file that was just written spares the test from spelling it out.
    const std::string keyword = ReadFile(png).substr(ReadFile(png).find("iTXt") + 4).c_str();

    // The size counts the packet's bytes, not the hex digits, of which there are twice as many. A
    // packet "AB" would give "\nxmp\n2\n4142\n".
    const std::string profile = "\nxmp\n" + std::to_string(packet.size()) + '\n' + boost::algorithm::hex(packet) + '\n';
    // In iTXt the keyword's zero is followed by a flag for compression, the method, the language
    // and the translated keyword, the last two ended by a zero each. The first form is thus
    // compressed without a language, the second plain with "en". tEXt has only the keyword's zero,
    // and zTXt that zero and the method. The suffix s keeps the zeros, at which a plain literal
    // would end.
    const std::pair<std::string, std::string> forms[] = {{"iTXt", keyword + "\0\1\0\0\0"s + Deflate(packet)},
                                                         {"iTXt", keyword + "\0\0\0en\0\0"s + packet},
                                                         {"tEXt", keyword + '\0' + packet},
                                                         {"zTXt", "Raw profile type xmp\0\0"s + Deflate(profile)}};
    for (const auto& [type, data] : forms)
    {
        WritePng(png, MakePicture(4, 4));
        InsertPngTextChunk(png, type, data);
        EXPECT_EQ(WriteTape(png, "New"), kKRNoError);
        EXPECT_EQ(XMP::ReadFile(png).GetText(MediaProperty("scene")), "Harbour");
        // With -a ExifTool prints duplicates too, so an old packet left beside the new one would
        // add lines.
        EXPECT_EQ(RunExifTool("-a -XMP:TapeName -XMP:Scene -Warning", png), "New\nHarbour\n");
        EXPECT_EQ(ReadPng(png), MakePicture(4, 4));
    }
}

TEST_F(MetadataWriter, APngThatWouldLoseSomethingKeepsItsBytes)
{
    const KRX::String png = mLibrary / "Still.png";
    WritePng(png, MakePicture(4, 4));
    ASSERT_EQ(WriteTape(png, "Old"), kKRNoError);
    const std::string good = ReadFile(png);
    const std::size_t start = good.find("iTXt") + 4;
    // From behind the chunk's type to the end of the closing "?>": keyword, fields and packet, but
    // neither length nor checksum. InsertPngTextChunk takes it as data, which gives the file the
    // same packet twice.
    const std::string packetChunk = good.substr(start, good.find("?>", good.find("<?xpacket end")) + 2 - start);

    // In turn: bytes behind the last chunk, a second packet, and a profile that cannot be
    // decompressed. Each time a write would have to drop or choose something, so it is refused.
    const std::function<void()> spoilers[] = {
        [&] { WriteFile(png, good + "end"); },
        [&] { InsertPngTextChunk(png, "iTXt", packetChunk); },
        [&]
        {
            WritePng(png, MakePicture(4, 4));
            InsertPngTextChunk(png, "zTXt", "Raw profile type xmp\0\0no deflate stream"s);
        },
    };
    for (const auto& spoil : spoilers)
    {
        WriteFile(png, good);
        spoil();
        // Taken after the spoiling, since the spoiled file is what must stay as it is.
        const std::string before = ReadFile(png);
        EXPECT_EQ(WriteTape(png, "New"), kKRFailed);
        EXPECT_TRUE(ReadFile(png) == before);
    }
}

TEST_F(MetadataWriter, TextsThatAreNotUTF8SurviveAndDoNotOverruleAnEdit)
{
    // The byte E9 is "é" in Latin-1, but no complete character in UTF-8. Each text takes 4 bytes
    // with its final zero, as the size before it says.
    AppendChunk(mWav, "LIST", "INFOINAM\4\0\0\0Ol\xE9\0ICMT\4\0\0\0\xE9t\xE9\0"s);
    AppendChunk(mWav, "DISP", "\1\0\0\0Ol\xE9\0"s);
    ASSERT_EQ(WriteTape(mWav, "New"), kKRNoError);
    EXPECT_EQ(RunExifTool("-a -RIFF:Title -RIFF:Comment", mWav), "Olé\nété\n");
    // The chunk must come through byte for byte. Its size of 8 is made up of the four bytes before
    // the text and the four of "Ol\xE9" with its zero.
    EXPECT_NE(ReadFile(mWav).find("DISP\x08\0\0\0\1\0\0\0Ol\xE9"s), std::string::npos);

    // The second round begins with the first round's comment both in the packet and in the native
    // chunk. The new edit must win over either.
    for (const std::string comment : {"First", "Second"})
    {
        XMP::Meta meta = XMP::ReadFile(mWav);
        meta.SetText(MediaProperty("logComment"), comment);
        ASSERT_EQ(QueuedWrite(mWav, meta.Serialize()).Wait(), kKRNoError);
        EXPECT_EQ(XMP::ReadFile(mWav).GetText(MediaProperty("logComment")), comment);
        EXPECT_EQ(RunExifTool("-a -RIFF:Title -RIFF:Comment", mWav), "Olé\n" + comment + '\n');
    }

    const std::string aiff = fs::path(mLibrary / "Take.aif");
    // Here 8E is "é" in Mac Roman, so the byte must be read by another rule than in a WAV. The
    // option -map_metadata -1 drops the WAV's texts and leaves the title as the one that is given.
    RunProgram({"ffmpeg", "-i", fs::path(mWav).string(), "-map_metadata", "-1", "-metadata", "title=Ol\x8E!", aiff});
    ASSERT_EQ(WriteTape(mLibrary / "Take.aif", "New"), kKRNoError);
    EXPECT_EQ(RunExifTool("-AIFF:Name", mLibrary / "Take.aif"), "Olé!\n");
}

TEST_F(MetadataWriter, WhatCannotBeWrittenFailsQuietlyAndKeepsItsBytes)
{
    const KWK::BinaryData good = PacketWithTape(mWav, "New");
    // The first 200 bytes of a good packet, which break off before its end and cannot be parsed.
    const KWK::BinaryData malformed(good.begin(), good.begin() + 200);
    const std::string wav = ReadFile(mWav);
    // The sizes as they stand before any samples are counted: 36 for the form, which is a header
    // of 44 bytes less the first 8, and 0 for the samples at offset 40. The samples follow
    // nonetheless.
    const std::string unfinished = std::string(wav).replace(4, 4, {36, 0, 0, 0}).replace(40, 4, 4, '\0');
    // The defaults stand for the usual case, a good packet that fails with kKRFailed. A case names
    // only what departs from that.
    const struct
    {
        const char* mName;
        std::function<void(const KRX::String&)> mSpoil;
        KRX::Result mResult = kKRFailed;
        bool mIsPacketGood = true;
    } cases[] = {
        {"read-only", MakeReadOnly, kKRFileNotFound},
        {"truncated", [&](const KRX::String& inPath) { WriteFile(inPath, wav.substr(0, 2000)); }},
        {"unfinished recording", [&](const KRX::String& inPath) { WriteFile(inPath, unfinished); }},
        {"samples past the form",
         [&](const KRX::String& inPath) {
             // The 28 are 4 bytes of "WAVE" and 24 of the format chunk. The form then ends at byte
             // 36, just where the chunk with the samples begins.
             WriteFile(inPath, std::string(wav).replace(4, 4, {28, 0, 0, 0}));
         }},
        {"form in the form", [](const KRX::String& inPath) { AppendChunk(inPath, "RIFF", "WAVE"); }},
        {"no handler", [](const KRX::String& inPath) { WriteFile(inPath, "fLaC" + std::string(500, 'x')); }},
        {"malformed in the file", [&](const KRX::String& inPath) { AppendPacket(inPath, malformed); }},
        {"malformed in the queue", [](const KRX::String&) {}, kKRFailed, false},
    };

    for (const auto& [name, spoil, result, isPacketGood] : cases)
    {
        SCOPED_TRACE(name);
        const TemporaryFolder folder;
        const KRX::String path = folder / "Take.wav";
        WriteFile(path, wav);
        spoil(path);
        const std::string before = ReadFile(path);

        // A refusal must not print anything either. The capture is ended in the same round, before
        // the next one starts another.
        testing::internal::CaptureStderr();
        EXPECT_EQ(QueuedWrite(path, isPacketGood ? good : malformed).Wait(), result);
        EXPECT_FALSE(Testing::ReadPacket(path).mMeta.Has(MediaProperty("tapeName"))) << "the packet is still pending";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(ReadFile(path) == before);
        // The file must be alone in the folder: a failed write leaves no copy beside it.
        EXPECT_THAT(KRX::Directory::GetContainedFilePaths(folder.GetPath().u16string()), testing::ElementsAre(path));
    }
}

TEST_F(MetadataWriter, SizesThatReadersWouldDisagreeOnKeepAFileFromBeingWritten)
{
    // The option is passed with the value 1, so "-rf64" forces the long form and "-ac" gives one
    // channel. With -bitexact ffmpeg leaves out the text that names its own version.
    const auto make = [&](const char* inName, const std::string& inOptions)
    {
        const std::string path = (fs::path(mLibrary / inName)).string();
        RunProgram({"ffmpeg", "-i", fs::path(mWav).string(), "-bitexact", inOptions, "1", path});
        return ReadFile(path);
    };
    const auto isWritten = [&](const char* inName, const std::string& inBytes)
    {
        WriteFile(mLibrary / inName, inBytes);
        const bool hasSucceeded = WriteTape(mLibrary / inName, "New") == kKRNoError;
        // The bytes must change exactly when the write reports success. A failure that altered the
        // file would be caught here, as would a success that did nothing.
        EXPECT_EQ(ReadFile(mLibrary / inName) != inBytes, hasSucceeded) << inName;
        return hasSucceeded;
    };

    // The long form of WAV has the size of its samples twice. Here one says four bytes too few: 3996.
    std::string wav = make("Long.wav", "-rf64");
    EXPECT_TRUE(isWritten("Long.wav", wav));
    // The bytes 9C 0F are 0x0F9C with the low byte first. The replacement alters wav itself, which
    // is why the whole file had to be tried before.
    EXPECT_FALSE(isWritten("Short.wav", wav.replace(wav.find("data") + 4, 4, {'\x9C', '\x0F', 0, 0})));

    // To some readers a sound chunk without room for its own fields reaches to the end of the file.
    std::string aiff = make("Whole.aif", "-ac");
    EXPECT_TRUE(isWritten("Whole.aif", aiff));
    // The file is cut behind the chunk's name and given a size of 4 with four zero bytes, where
    // AIFF has 8 bytes of offset and block size before the samples.
    aiff.resize(aiff.find("SSND") + 4);
    aiff += {0, 0, 0, 4, 0, 0, 0, 0};
    // The form's size is the file's length less its first 8 bytes. It is set anew because a size
    // that no longer fitted would be a reason of its own to refuse the file. One byte is enough
    // for so short a file.
    EXPECT_FALSE(isWritten("Cut.aif", aiff.replace(4, 4, {0, 0, 0, static_cast<char>(aiff.size() - 8)})));
}

TEST_F(MetadataWriter, ADiskThatFillsUpHalfWayLeavesTheFileAsItWas)
{
    const TemporaryFolder folder;
    const KRX::String path = WriteWav(folder / "Take.wav", {.mFrames = 1000});
    const std::string before = ReadFile(path);

    for (const rlim_t room : {before.size() / 2, before.size() + 500})
    {
        const FullDisk fullDisk(room);
        // Any failure will do here, while the test on a mounted disk below asks for kKRDiskFull.
        EXPECT_TRUE(KRX::ResultFailed(WriteTape(path, "New")));
        EXPECT_TRUE(ReadFile(path) == before);
        EXPECT_THAT(KRX::Directory::GetContainedFilePaths(folder.GetPath().u16string()), testing::ElementsAre(path));
    }
}

/// The names in the folder, hidden ones too.
std::vector<std::string> ListFolder(const fs::path& inFolder)
{
    // The order is the file system's own, so several names must be compared without regard to it.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(inFolder))
        names.push_back(entry.path().filename());
    return names;
}

/// Mounts are made private before the library starts a thread.
struct PrivateMounts
{
    const bool mArePrivate = SmallDisk::MakeMountsPrivate();
};

// Bases are constructed in the order in which they are listed. PrivateMounts must stay first, as
// MetadataTest starts the library.
class MetadataOnSmallDisk : private PrivateMounts, public MetadataTest
{
};

TEST_F(MetadataOnSmallDisk, AFullDiskIsToldAndLeavesTheFileAsItWas)
{
    SKIP_WITHOUT_OWN_PROCESS();
    const TemporaryFolder folder;
    SmallDisk disk(folder.GetPath(), 4 << 20);
    if (!disk.IsMounted())
        GTEST_SKIP() << "Only the superuser can mount a disk.";
    const KRX::String path = WriteWav(folder / "Take.wav", {.mFrames = 40'000});
    const std::string before = ReadFile(path);
    const auto metaData = mLibrary.Import(path).As<TWL::IMediaMetaData>();
    // Measured after the import, so that whatever is on the disk by then is counted. A disk of
    // used + room bytes then has about room bytes left.
    const std::uint64_t used = (4 << 20) - disk.GetFreeByteCount();

    // Too little room for the copy, and room for the copy but not for its new packet.
    for (const std::uint64_t room : {before.size() / 2, before.size() + 1'000})
    {
        SCOPED_TRACE(room);
        ASSERT_TRUE(disk.Resize(used + room));
        EXPECT_EQ(WriteTape(path, "Full"), kKRDiskFull);
        // The edit is accepted at once, and the file is written later. The failure therefore shows
        // only as an error message, which can be taken once the writer has been through the queue.
        EXPECT_EQ(metaData->SetLoggingInfo({}, {}, u"Full", u"", u"", KRX::kFrameRate_VideoNTSC, false), kKRNoError);
        WaitForWriter();
        EXPECT_EQ(SDKErrors::TakeSDKErrorString(), u"The disk is full, and the file couldn't be updated.");
        EXPECT_TRUE(ReadFile(path) == before);
        EXPECT_THAT(ListFolder(folder.GetPath()), testing::ElementsAre("Take.wav"));
    }
}

/// Writes the packet in a child process, which is killed when a file that it writes would grow past the limit.
void WriteUntilKilled(const KRX::String& inPath, const KWK::BinaryData& inPacket, rlim_t inLimit)
{
    // Only the calling thread lives on in the child, and the writer's thread does not. The packet
    // is therefore written by a direct call, as a queued one would stay where it is.
    const pid_t child = fork();
    if (child == 0)
    {
        // SIGKILL cannot be caught and lets nothing clean up, so the write ends as abruptly as in
        // a crash. It also lets the parent tell this end from others.
        std::signal(SIGXFSZ, [](int) { std::raise(SIGKILL); });
        const rlimit limit{inLimit, inLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        try
        {
            WritePacket(inPath, inPacket);
        }
        catch (const std::exception&)
        {
        }
        // Reached when the write finishes or throws, which the parent then reports. A return would
        // go on with the test in the child, and its destructors would remove folders that the
        // parent still uses.
        _exit(EXIT_FAILURE);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the write ended with " << status;
}

TEST_F(MetadataWriter, AKilledWriteLeavesTheMediaAsItWasAndNothingThatOutlivesTheNextRead)
{
    const TemporaryFolder folder;
    const KRX::String wav = WriteWav(folder / "Take.wav", {.mFrames = 1'000'000});
    const KRX::String png = folder / "Still.png";
    WritePng(png, MakePicture(600, 400));
    const KRX::String next = WriteWav(folder / "Next.wav", {.mFrames = 10});

    for (const KRX::String& path : {wav, png})
    {
        const std::string before = ReadFile(path);
        const KWK::BinaryData packet = PacketWithTape(path, "Killed");
        // The writer should have nothing in hand when fork copies the process: a lock that its
        // thread held would stay locked in the child.
        WaitForWriter();

        // At half the size the copy of the media is cut short; at the full size, a WAV's dies as it takes the new
        // packet.
        std::vector<std::size_t> limits{before.size() / 2};
        if (path == wav)
            limits.push_back(before.size());
        for (const std::size_t limit : limits)
        {
            SCOPED_TRACE(testing::Message() << KRX::StringUtils::ToMultiByte(path) << " at " << limit);
            WriteUntilKilled(path, packet, limit);
            EXPECT_TRUE(ReadFile(path) == before);
            // After the kill a copy may be left behind, but only under a name that starts with a
            // dot.
            EXPECT_THAT(ListFolder(folder.GetPath()),
                        testing::Each(testing::AnyOf("Take.wav", "Still.png", "Next.wav", testing::StartsWith("."))));

            // Any other file of the folder will do.
            const Testing::ReadPacket read(next);
            // Here the list must match in full, so the read has removed the copy that the killed
            // write left.
            EXPECT_THAT(ListFolder(folder.GetPath()),
                        testing::UnorderedElementsAre("Take.wav", "Still.png", "Next.wav"));
        }
    }
}

TEST_F(MetadataWriter, AFileWithHardLinksKeepsThemAndCanBeWrittenInASharedFolder)
{
    const TemporaryFolder state;
    // Sends the backups to a folder of the test. The variable holds for the whole process, so it
    // is unset at the end.
    setenv("XDG_STATE_HOME", state.GetPath().c_str(), 1);
    const KRX::String link = mLibrary / "Link.wav";
    fs::create_hard_link(fs::path(mWav), fs::path(link));
    // In a sticky folder only the owner of a file or of the folder, or the superuser, may rename
    // or remove it. The option add leaves the other permissions as they are.
    fs::permissions(fs::path(mWav).parent_path(), fs::perms::sticky_bit, fs::perm_options::add);

    const auto metaData = mLibrary.Import(link).As<TWL::IMediaMetaData>();
    EXPECT_TRUE(metaData->CanWriteXMP());
    EXPECT_EQ(metaData->SetLoggingInfo({}, {}, u"Linked", u"", u"", KRX::kFrameRate_VideoNTSC, false), kKRNoError);
    WaitForWriter();
    EXPECT_EQ(GetStoredTape(mWav), "Linked");
    // A new file put in place of the old one would have a single link, and Link.wav would keep the
    // old packet.
    EXPECT_EQ(fs::hard_link_count(fs::path(mWav)), 2);
    // The folder must exist, or is_empty would throw. It is empty because the backup goes once the
    // update has succeeded.
    EXPECT_TRUE(fs::is_empty(state.GetPath() / "pelorin" / "backups"));
    unsetenv("XDG_STATE_HOME");
}

TEST_F(MetadataWriter, AFileThatCanBeNeitherReplacedNorBackedUpIsUnwritableAsItsWriteTells)
{
    // A file with a second link must be updated in place, and the state lies under a file, where no backup can go.
    const TemporaryFolder state;
    WriteFile(state.GetPath() / "file", "not a folder");
    // No folder can be made below a regular file, not even by the superuser, whom a mere lack of
    // permission would not stop.
    setenv("XDG_STATE_HOME", (state.GetPath() / "file" / "state").c_str(), 1);
    fs::create_hard_link(fs::path(mWav), fs::path(mLibrary / "Link.wav"));
    const std::string before = ReadFile(mWav);

    EXPECT_FALSE(mLibrary.Import(mWav).As<TWL::IMediaMetaData>()->CanWriteXMP());
    EXPECT_EQ(QueuedWrite(mWav, PacketWithTape(mWav, "Queued")).Wait(), kKRFileNotFound);
    EXPECT_TRUE(ReadFile(mWav) == before);
    unsetenv("XDG_STATE_HOME");
}

TEST_F(MetadataWriter, AFileThatSomebodyChangesDuringTheUpdateIsNotReplaced)
{
    // The update is begun before the chunk is added, so it knows the file as it was. Commit has to
    // notice the difference and throw instead of putting its own version over the new chunk.
    XMP::FileUpdate update(mWav);
    AppendChunk(mWav, "late", "their work");
    const std::string theirs = ReadFile(mWav);
    EXPECT_THAT([&] { update.Commit(XMP::Meta::Create()); },
                testing::Throws<XMP::Error>(testing::Property(&XMP::Error::GetCode, XMP::ErrorCode::kExternalFailure)));
    EXPECT_TRUE(ReadFile(mWav) == theirs);
}

TEST_F(MetadataWriter, AnUnwritableFileKeepsAnEditForTheSessionUnlessItsPacketCouldNotBeRead)
{
    const std::string before = ReadFile(mWav);
    const KRX::String malformed = mLibrary / "Malformed.wav";
    WriteFile(malformed, before);
    AppendChunk(malformed, "_PMX", "<x:xmpmeta");
    const std::string malformedBefore = ReadFile(malformed);
    // The two files fail for different reasons: this one has a readable packet but no permission,
    // the malformed one can be opened for writing but its packet cannot be parsed.
    MakeReadOnly(mWav);

    for (const KRX::String& path : {mWav, malformed})
    {
        SCOPED_TRACE(KRX::StringUtils::ToMultiByte(path));
        const auto metaData = mLibrary.Import(path).As<TWL::IMediaMetaData>();
        // Asks the imported media for its packet and not the file, so it shows an edit that is
        // kept for the session alone.
        const auto workingTape = [&]
        {
            KWK::BinaryData packet;
            EXPECT_EQ(metaData->GetMetaData({}, TWL::kMetaDataKindXMP, 0, packet), kKRNoError);
            return KRX::MakeString(XMP::Meta::Parse(packet).GetText(MediaProperty("tapeName")).value_or(""));
        };
        const auto setTape = [&](KRX::StringView inTape)
        { return metaData->SetLoggingInfo({}, {}, KRX::String(inTape), u"", u"", KRX::kFrameRate_VideoNTSC, false); };
        EXPECT_FALSE(metaData->CanWriteXMP());

        const bool isReadable = path == mWav;
        // An edit needs a packet to start from. With one it is kept in memory and counts as a
        // success; without one it fails. The error message is the same in both cases.
        EXPECT_EQ(setTape(u"Kept"), isReadable ? kKRNoError : kKRFailed);
        WaitForWriter();
        EXPECT_EQ(SDKErrors::TakeSDKErrorString(), u"The file is busy, and couldn't be updated.");
        EXPECT_EQ(metaData->GetTapeName(), isReadable ? u"Kept" : u"");
        EXPECT_EQ(workingTape(), metaData->GetTapeName());
    }
    // The queue is stricter than the media's own edit: it is asked to change the file, and so it
    // reports that it cannot.
    EXPECT_EQ(QueuedWrite(mWav, PacketWithTape(mWav, "Queued")).Wait(), kKRFileNotFound);
    EXPECT_TRUE(ReadFile(mWav) == before);
    EXPECT_TRUE(ReadFile(malformed) == malformedBefore);

    // Once writable, the file takes what it is given, and its own packet is what the next edit starts from.
    fs::permissions(fs::path(mWav), fs::perms::owner_read | fs::perms::owner_write);
    const auto metaData = mLibrary.Import(mWav).As<TWL::IMediaMetaData>();
    EXPECT_EQ(metaData->SetLoggingInfo({}, {}, u"Accepted", u"", u"", KRX::kFrameRate_VideoNTSC, false), kKRNoError);
    WaitForWriter();
    EXPECT_EQ(GetStoredTape(mWav), "Accepted");
}

TEST_F(MetadataWriter, AHeldFileWaitsForTheLastReleaseAndGetsOnlyTheNewestPacket)
{
    AcquireFileHold(mWav);
    AcquireFileHold(mWav);
    const QueuedWrite first(mWav, PacketWithTape(mWav, "First"));
    const QueuedWrite second(mWav, PacketWithTape(mWav, "Second"));
    // The second packet takes the place of the first, which ends as failed at once, although the
    // file is still held.
    EXPECT_EQ(first.Wait(), kKRFailed);

    ReleaseFileHold(mWav);
    WaitForWriter();
    // Two holds need two releases. After the first the writer comes by and leaves the packet
    // pending: the disk has none, yet the reader already gives "Second".
    EXPECT_FALSE(second.HasEnded());
    EXPECT_EQ(GetStoredTape(mWav), "");
    EXPECT_EQ(Testing::ReadPacket(mWav).mMeta.GetText(MediaProperty("tapeName")), "Second");

    ReleaseFileHold(mWav);
    EXPECT_EQ(second.Wait(), kKRNoError);
    EXPECT_EQ(GetStoredTape(mWav), "Second");
}

TEST_F(MetadataWriter, HoldsQueuesAndReadsOfOneFileMeetWhateverPathLeadsToIt)
{
    // A link to the file, and one to its folder.
    const fs::path folder = fs::path(mWav).parent_path();
    fs::create_symlink(fs::path(mWav).filename(), folder / "Link.wav");
    fs::create_directory_symlink(folder, folder / "Alias");
    const KRX::String heldBy[] = {(folder / "Link.wav").u16string(),
                                  (folder / "Alias" / fs::path(mWav).filename()).u16string()};

    for (const KRX::String& held : heldBy)
    {
        SCOPED_TRACE(KRX::StringUtils::ToMultiByte(held));
        const std::string tape = "Held by " + KRX::StringUtils::ToMultiByte(held);
        // The hold is in an optional so that it can be ended in the middle of the round, at a
        // moment when its path leads nowhere.
        std::optional<FileHold> hold(std::in_place, held);
        const QueuedWrite write(mWav, PacketWithTape(mWav, tape));
        WaitForWriter();
        EXPECT_FALSE(write.HasEnded());
        EXPECT_EQ(Testing::ReadPacket(held).mMeta.GetText(MediaProperty("tapeName")), tape);

        // A hold lasts until its own release, even where the path no longer leads to the file.
        fs::rename(folder / "Link.wav", folder / "Gone.wav");
        hold.reset();
        fs::rename(folder / "Gone.wav", folder / "Link.wav");
        EXPECT_EQ(write.Wait(), kKRNoError);
        EXPECT_EQ(GetStoredTape(mWav), tape);
    }
}

TEST_F(MetadataWriter, ALinkThatLeadsElsewhereHoldsTheFileThatItLeadsToNow)
{
    const fs::path folder = fs::path(mWav).parent_path();
    const fs::path other = folder / "Other.wav";
    fs::copy_file(mWav, other);
    const fs::path link = folder / "Link.wav";
    fs::create_symlink(fs::path(mWav).filename(), link);
    // A hold that is taken and released at once, while the link leads to the first file. Anything
    // that was remembered for this path is out of date once the link is changed below.
    std::optional<FileHold>(std::in_place, link.u16string()).reset();

    fs::remove(link);
    fs::create_symlink(other.filename(), link);
    std::optional<FileHold> hold(std::in_place, link.u16string());
    const QueuedWrite write(other.u16string(), PacketWithTape(other.u16string(), "Other"));
    WaitForWriter();
    EXPECT_FALSE(write.HasEnded());
    hold.reset();
    EXPECT_EQ(write.Wait(), kKRNoError);
    EXPECT_EQ(GetStoredTape(other.u16string()), "Other");
}

TEST_F(MetadataWriter, AFileThatAWriteGivesIDsKeepsThoseDerivedFromThePathThatTheWriteCameBy)
{
    const fs::path link = fs::path(mWav).parent_path() / "Link.wav";
    fs::create_symlink(fs::path(mWav).filename(), link);
    const DocumentIDs derived = DeriveDocumentIDsFromPath(link.u16string());
    // If both paths gave the same ID, the checks below would hold whichever path was used.
    ASSERT_NE(derived.mDocumentID, DeriveDocumentIDsFromPath(mWav).mDocumentID);

    EXPECT_EQ(WriteTape(link.u16string(), "Linked"), kKRNoError);
    KRX::Guid documentID;
    KRX::Guid contentStateID;
    ASSERT_EQ(GetDocumentIDAndContentStateFromPath(link.u16string(), false, documentID, contentStateID), kKRNoError);
    EXPECT_EQ(documentID, derived.mDocumentID);
    EXPECT_EQ(contentStateID, derived.mContentStateID);
}

TEST_F(MetadataWriter, AnOwnerThatRefusesIsAskedAgainAfterAReleaseAndOneThatOpensTheFileAgainAtOnce)
{
    std::promise<void> refused;
    // Declared before it is assigned, because the function given to the owner refers to it when it
    // registers the file again.
    KRX::InterfaceRef<Owner> owner;
    owner = KRX::MakeRef<Owner>(
        [&](int inRequest)
        {
            // The owner is asked before anything is written, so the file has no tape name at any
            // of the three requests.
            EXPECT_EQ(GetStoredTape(mWav), "");
            if (inRequest == 1)
            {
                refused.set_value();
                return kKRInstanceBusy;
            }
            if (inRequest == 2)
            {
                // A holder comes, opens the file and goes, all while the worker has the job in hand.
                const FileHold hold(mWav);
                // The file is open once more by the time the owner agrees, so the writer must ask
                // again before it writes. The hold in this block also shows that a hold can be
                // taken while the writer waits for an owner's answer.
                KWK::FileManager::RegisterOpenFile(*owner, mWav, 0, 1);
            }
            return kKRNoError;
        });
    KWK::FileManager::RegisterOpenFile(*owner, mWav, 0, 1);

    // Refused, the write waits for its next try, which a release brings forward.
    const QueuedWrite write(mWav, PacketWithTape(mWav, "New"));
    // The release must come after the refusal. Before it, there would be no waiting write to bring
    // forward.
    refused.get_future().wait();
    // The temporary takes the hold and releases it within this statement.
    std::ignore = FileHold(mWav);
    EXPECT_EQ(write.Wait(), kKRNoError);
    // One request that is refused, one that is granted while the file is opened again, and one
    // that is granted for good.
    EXPECT_EQ(owner->mRequestCount, 3);
}

TEST_F(MetadataWriter, AFileNeverChangesUnderAHolder)
{
    // Declared before the future, whose destructor waits for the thread that reads this flag. The
    // checks in the loop below are EXPECT and not ASSERT, as an early return would leave the flag
    // unset and the test hanging.
    std::atomic<bool> isDone = false;
    auto holder = std::async(std::launch::async,
                             [&]
                             {
                                 while (!isDone)
                                 {
                                     {
                                         const FileHold hold(mWav);
                                         const std::string before = ReadFile(mWav);
                                         // Gives the writer a chance to run between the two reads,
                                         // where a change would show.
                                         std::this_thread::yield();
                                         EXPECT_TRUE(ReadFile(mWav) == before);
                                     }
                                     // The pause lies outside the hold, so the writer gets its
                                     // turn between two rounds.
                                     std::this_thread::sleep_for(std::chrono::microseconds(200));
                                 }
                             });
    for (int take = 0; take < 20; ++take)
        EXPECT_EQ(WriteTape(mWav, std::to_string(take)), kKRNoError);
    isDone = true;
}

TEST_F(MetadataWriter, ShutdownWritesWhatItCanAndFailsTheRest)
{
    const KRX::String held = WriteWav(mLibrary / "Held.wav", {.mFrames = 10});
    // Held until the end of the test, past the restart. The write for this file can therefore not
    // be carried out and must fail instead of keeping the shutdown waiting.
    const FileHold hold(held);
    const QueuedWrite lost(held, PacketWithTape(held, "Lost"));

    // This owner gives in only to the thread that shuts down.
    const auto owner =
        KRX::MakeRef<Owner>([thread = std::this_thread::get_id()](int)
                            { return std::this_thread::get_id() == thread ? kKRNoError : kKRInstanceBusy; });
    KWK::FileManager::RegisterOpenFile(*owner, mWav, 0, 1);
    const QueuedWrite saved(mWav, PacketWithTape(mWav, "Saved"));

    // The restart runs on this thread, so the owner now agrees and the write that it had refused
    // so far goes through.
    mLibrary.Restart();
    EXPECT_EQ(GetStoredTape(mWav), "Saved");
    EXPECT_EQ(saved.Wait(), kKRNoError);
    EXPECT_EQ(lost.Wait(), kKRFailed);
    EXPECT_EQ(GetStoredTape(held), "");
    // The writer has to take new work after the restart.
    EXPECT_EQ(WriteTape(WriteWav(mLibrary / "Next.wav", {.mFrames = 10}), "Next"), kKRNoError);
}

TEST(MetadataMovies, AreKnownByTheirLastExtension)
{
    // Case does not matter, so ".MOV" counts. Below, "Clip.mov.bak" ends in "bak", and "mov"
    // without a dot has no extension at all.
    EXPECT_TRUE(NeedsReelgateLock(u"/a/Clip.MOV") && NeedsReelgateLock(u"b.3g2") && NeedsReelgateLock(u"c.dv"));
    EXPECT_FALSE(NeedsReelgateLock(u"Clip.mov.bak") || NeedsReelgateLock(u"mov"));
}

TEST_F(MetadataReader, WritesNothingBackUnlessItMayAndCan)
{
    const std::string wav = ReadFile(mWav);
    // Tells whether the file could be written, even though the caller did not allow the reader to
    // do so.
    EXPECT_TRUE(Testing::ReadPacket(mWav, false).mIsWritable);

    // The setting overrules the caller's permission. It is set back at once, as it is not tied to
    // this test's library.
    zefkit::DebugDatabase::SetBool("AllowXMPWriteToFile", false);
    EXPECT_FALSE(Testing::ReadPacket(mWav, true).mIsWritable);
    zefkit::DebugDatabase::SetBool("AllowXMPWriteToFile", true);

    const KRX::String malformed = mLibrary / "Malformed.wav";
    WriteFile(malformed, wav);
    AppendChunk(malformed, "_PMX", "<x:xmpmeta");
    MakeReadOnly(mWav);
    for (const KRX::String& path : {mWav, malformed, mLibrary / "Missing.wav", mLibrary / ""})
    {
        const Testing::ReadPacket packet(path, true);
        EXPECT_FALSE(packet.mIsWritable);
        // An ID that could not be stored would differ from what the file holds, so the reader
        // gives none.
        EXPECT_EQ(XMP::Document(packet.mMeta).GetDocumentID(), "");
    }

    WriteFile(mLibrary / "Cut.wav", wav.substr(0, 2000));
    EXPECT_EQ(XMP::Document(Testing::ReadPacket(mLibrary / "Cut.wav", true).mMeta).GetDocumentID(), "");
    WaitForWriter();
    EXPECT_TRUE(ReadFile(mWav) == wav);
    EXPECT_EQ(SDKErrors::TakeSDKWarningString(), u"");
}

/// Stops the first opening of a file by another thread of this process until the gate goes. Needs the superuser.
class OpenGate
{
public:
    explicit OpenGate(const fs::path& inPath) : mGroup(fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY))
    {
        // Without the needed rights fanotify_init gives -1. If only the mark fails, the group is
        // closed here and mGroup becomes -1, so that IsShut tells the truth and the destructor
        // does not close it twice.
        if (mGroup >= 0 && fanotify_mark(mGroup, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, inPath.c_str()) != 0)
            close(std::exchange(mGroup, -1));
    }

    /// The group's end lets every opening that it stopped go on.
    ~OpenGate()
    {
        if (mGroup >= 0)
            close(mGroup);
    }

    // A copy would close the same group a second time.
    OpenGate(const OpenGate&) = delete;
    OpenGate& operator=(const OpenGate&) = delete;

    bool IsShut() const { return mGroup >= 0; }

    /// Returns once somebody waits at the gate.
    void WaitForOpening() const
    {
        // The read blocks until an event arrives. The event brings a descriptor of its own, which
        // must be closed. No answer is written to the group, so the opening stays stopped.
        fanotify_event_metadata event{};
        ASSERT_EQ(read(mGroup, &event, sizeof event), static_cast<ssize_t>(sizeof event));
        close(event.fd);
    }

private:
    int mGroup;
};

TEST_F(MetadataReader, NeitherHoldsNorWritesWaitForTheReadOfAFile)
{
    const KRX::String other = WriteWav(mLibrary / "Other.wav", {.mFrames = 10});
    MakeReadOnly(other);
    std::optional<OpenGate> gate(std::in_place, fs::path(mWav));
    if (!gate->IsShut())
        GTEST_SKIP() << "Only the superuser can stop a read half-way.";
    auto read = std::async(std::launch::async, [&] { return Testing::ReadPacket(mWav, true).mIsWritable; });
    // From here on the read is sure to be under way and stopped at the gate.
    gate->WaitForOpening();

    const auto holdAndRelease = [](const KRX::String& inPath)
    {
        return std::async(std::launch::async,
                          [inPath]
                          {
                              AcquireFileHold(inPath);
                              ReleaseFileHold(inPath);
                          });
    };
    // Were they held up, the gate would let them go at the end.
    std::future<void> holds[] = {holdAndRelease(other), holdAndRelease(mWav)};
    for (const std::future<void>& hold : holds)
        EXPECT_EQ(hold.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto write =
        std::async(std::launch::async, [&] { return std::make_unique<QueuedWrite>(other, KWK::BinaryData()); });
    // The result is fetched only if it is there, as get would otherwise block before the gate is
    // lifted.
    const bool isQueued = write.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(isQueued);
    if (isQueued)
    {
        // The file is read-only, and that is what the result tells, though the packet is empty as
        // well.
        EXPECT_EQ(write.get()->Wait(), kKRFileNotFound);
    }
    // The read must still be stopped at this point. Otherwise the holds and the write might merely
    // have waited for its end.
    EXPECT_EQ(read.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    gate.reset();
    EXPECT_TRUE(read.get());
}

TEST_F(MetadataReader, LeavesAloneAPacketWhoseNestingWouldOverflowTheStack)
{
    constexpr int kDepth = 200'000;
    // All the opening tags come first and then all the closing ones, so the elements lie 200,000
    // deep. A parser that calls itself for each level would run out of stack.
    std::string markup;
    for (const char* const tag : {"<a>", "</a>"})
        for (int level = 0; level < kDepth; ++level)
            markup += tag;
    // The reader has to get past this chunk to the packet behind it. If it stopped here, it would
    // never meet the deep nesting.
    AppendChunk(mWav, "\1\2\3\4", "a bad name hides nothing");
    AppendChunk(mWav, "_PMX", markup);

    EXPECT_FALSE(Testing::ReadPacket(mWav).mIsWritable);
    EXPECT_EQ(mLibrary.Import(mWav).mResult, kKRNoError);
}

TEST_F(MetadataReader, WarnsOfAnInconsistentRiffFile)
{
    // Sets the size of the form at offset 4 and that of the samples at offset 40 to FFFFFFFF, far
    // more than the file holds.
    WriteFile(mWav, ReadFile(mWav).replace(4, 4, 4, '\xFF').replace(40, 4, 4, '\xFF'));
    EXPECT_FALSE(Testing::ReadPacket(mWav).mIsWritable);
    EXPECT_EQ(SDKErrors::TakeSDKWarningString(),
              u"File importer detected an inconsistency in the file structure of Täke 1.wav.  Reading and writing this "
              u"file's metadata (XMP) has been disabled.");
}

TEST(MetadataFileDate, IsLocalAndThirtySecondsEarly)
{
    const ScopedTimeZone zone;
    // Turns the local time into nanoseconds, as std::nano::den is a thousand million, and adds 999
    // that must not show in the result. Ten seconds past midnight on 1 March becomes 23:59:40 on
    // 28 February, since 30 seconds are taken off and 2009 is no leap year.
    const auto convert = [](const char* inLocalTime)
    { return FileTimeToXMPDateTime(XMP::DateTime::FromText(inLocalTime)->ToTime() * std::nano::den + 999).ToText(); };
    EXPECT_EQ(convert("2009-03-01T00:00:10"), "2009-02-28T23:59:40-05:00");
    EXPECT_EQ(convert("2009-01-01T00:00:00"), "2008-12-31T23:59:30-05:00");
}
} // namespace
} // namespace QLN::MetadataManager
