/*
 * Imports scripted clips and real WAV, AIFF and PNG files, edits their metadata through the
 * TWL::IMediaMetaData interface, and checks the outcome in memory, on disk and in the output of
 * ExifTool. An edit takes effect in memory at once, while a background writer puts it into the
 * file, so a test calls WaitForWriter before it reads the file back or takes the SDK error string.
 * Result codes carry meaning throughout: kKRNoError stands for an accepted change and kKRSuccess
 * for a call that left nothing to write. The later tests compare whole XMP trees before and after
 * a write, and the last two check plain value conversions.
 */
#include "HoneywortSupport/SDKErrors.h"
#include "KRXFoundation/FourCC.h"
#include "QLN/Inc/EmbeddedMetadata.h"
#include "QLN/Inc/Importer/FileImporter.h"
#include "Src/Importer/ScopedUnquiet.h"
#include "Src/Metadata/CreatorAtom.h"
#include "Tests/Metadata/MetadataFixtures.h"
#include "Tests/Support/Program.h"
#include "Tests/Support/TimeZone.h"
#include "XMP/LegacyTexts.h"
#include "XMP/Toolkit.h"

#include <cstring>
#include <set>

namespace QLN
{
namespace
{
using namespace Testing;
using KRX::Time;

constexpr KRX::FrameRate kNTSC = KRX::kFrameRate_VideoNTSC;
// Both kinds of failure end in this one text: a file that can't be written from the start, and a
// write that is accepted and fails later.
constexpr KRX::StringView kFileBusy = u"The file is busy, and couldn't be updated.";

using Properties = std::vector<std::pair<XMP::Path, std::string>>;

// Writes a fixed start of 1800 frames and an alternate timecode of 30 frames, both drop-frame, so
// that tests differ only in tape name and comment. The default comment has markup characters,
// which must survive being stored as XML. It replaces the comment of the file, so a caller that
// wants to keep that one passes GetLogComment().
KRX::Result SetTape(TWL::IMediaMetaData& ioMetaData, const KRX::String& inTapeName,
                    const KRX::String& inLogComment = u"Good <take> & all")
{
    return ioMetaData.SetLoggingInfo(Time::FromFrames(1800, kNTSC), Time::FromFrames(30, kNTSC), inTapeName, u"B",
                                     inLogComment, kNTSC, true);
}

// Gives each test a library with one scripted plug-in whose video runs at 24000/1001 frames a
// second. Timecodes that the plug-in logs without a scale of their own are counted at that rate,
// unless the codec calls for another.
class FileMetaData : public MetadataTest
{
protected:
    FileMetaData() { mPlugin.MakeVideo({.mScale = 24'000, .mSampleSize = 1001}); }

    /// A file of the scripted plug-in, which to the toolkit is a WAV file with these properties.
    KRX::String MakeClip(const Properties& inProperties = {})
    {
        XMP::Meta meta = XMP::Meta::Create();
        for (const auto& [path, text] : inProperties)
            meta.SetText(path, text);
        // The plug-in makes the file under a unique name, so a test can have several clips at
        // once. WAV data is then written to that path before the packet is appended, because the
        // packet is a chunk that needs a RIFF file around it.
        const KRX::String path = WriteWav(mPlugin.MakeFile(KRX::Guid::CreateUnique().AsString()), {.mFrames = 10});
        AppendPacket(path, meta.Serialize());
        return path;
    }

    KRX::InterfaceRef<TWL::IMediaMetaData> Import(const KRX::String& inPath)
    {
        return mLibrary.Import(inPath).As<TWL::IMediaMetaData>();
    }

    /// Imports the file and writes the tape name "Röll" into it, keeping its log comment, without an error.
    void WriteTapeKeepingComment(const KRX::String& inPath)
    {
        const auto metaData = Import(inPath);
        // Passing the clip's own comment back is what keeps it. ListKeptNodes doesn't leave out
        // the log comment, so a changed one would show up as a difference in the tests that
        // compare trees.
        EXPECT_EQ(SetTape(*metaData, u"Röll", metaData->GetLogComment()), kKRNoError);
        WaitForWriter();
        EXPECT_EQ(SDKErrors::TakeSDKErrorString(), u"");
    }

    // Replaces the plug-in's answer for the imports that follow. A scale of 0 means that the
    // record names no rate, while 25 with the fixed sample size of 1 means 25 frames a second. The
    // alternate timecode is the same in every record. The handler captures the two pointers and
    // not their text, so the strings must outlive it, as literals do.
    void LetPluginLog(const char* inTimecode, const char* inReelName = "Reel", std::uint32_t inScale = 0)
    {
        mPlugin.On(kImportCallReadLoggingInfo,
                   [=](const PluginCall& inCall)
                   {
                       auto& record = inCall.Get<PluginLoggingInfoRecord>();
                       std::strcpy(record.mTimecode, inTimecode);
                       record.mScale = inScale;
                       record.mSampleSize = 1;
                       std::strcpy(record.mAltTimecode, "00:00:02:00");
                       std::strcpy(record.mReelName, inReelName);
                       return kImportResultOk;
                   });
    }

    // The reference is bound to a plug-in that mLibrary, a member of the base class, hands out.
    // The base is constructed first and this initializer runs before the constructor's body, so
    // MakeVideo can already use it.
    ScriptedPlugin& mPlugin = mLibrary.AddPlugin();
};

/// A RIFF INFO list with these items.
std::string MakeInfoList(const std::vector<std::pair<std::string, std::string>>& inItems)
{
    std::string list = "INFO";
    for (const auto& [type, text] : inItems)
    {
        const std::string data = text + '\0';
        // The size counts the closing zero but not the padding byte that keeps the next item on an
        // even offset. "Gulls" has 6 bytes and no padding; "Native title" has 13 bytes, a stored
        // size of 13 and one more zero after it.
        const auto size = static_cast<std::uint32_t>(data.size());
        list.append(type).append(reinterpret_cast<const char*>(&size), sizeof size).append(data);
        list.append(data.size() % 2, '\0');
    }
    return list;
}

/// Whether the tree holds those properties and no others at its top.
testing::AssertionResult HoldsAtTop(const XMP::Meta& inMeta, const std::vector<XMP::Path>& inProperties)
{
    std::set<std::string> top;
    for (const XMP::Node& node : inMeta.ListNodes())
    {
        // Fields of structures have a slash in their path and array items a bracket, as in
        // "dc:title[2]". Without either, the node stands at the top of the tree.
        if (node.mPath.find_first_of("/[") == std::string::npos)
            top.insert(node.mNamespace + ' ' + node.mPath);
    }
    for (const XMP::Path& property : inProperties)
    {
        if (!inMeta.Has(property))
            return testing::AssertionFailure() << "no " << property.GetText();
    }
    // A set, as the caller's list may name a property twice. Each of them has been found in the
    // tree by now, so equal counts are enough to show that the tree has no others.
    std::set<std::pair<XMP::Schema, std::string>> expected;
    for (const XMP::Path& property : inProperties)
        expected.emplace(property.GetSchema(), property.GetText());
    if (top.size() != expected.size())
        return testing::AssertionFailure() << "holds " << testing::PrintToString(top);
    return testing::AssertionSuccess();
}

TEST_F(FileMetaData, LoggingInfoGoesIntoTheFileAndComesBack)
{
    {
        const auto metaData = Import(mWav);
        MessageRecorder messages(metaData->GetStationName());
        EXPECT_EQ(SetTape(*metaData, u"Röll"), kKRNoError);
        EXPECT_EQ(metaData->GetTapeName(), u"Röll");
        // The same values again give kKRSuccess, yet the two calls together send two messages, so
        // a listener can't take a message as proof that the file will change.
        EXPECT_EQ(SetTape(*metaData, u"Röll"), kKRSuccess) << "nothing differs, so nothing is written";
        EXPECT_EQ(messages.Get<TWL::MediaMetaDataLoggingInfoChangedMessage>().size(), 2U);
        WaitForWriter();
    }
    // Drop-frame timecode skips the numbers 00 and 01 at the start of a minute, except in each
    // tenth one. Frame 1800 is the first one after 00;00;59;29 and so reads 00;01;00;02. The scale
    // 30000 and the sample size 1001 store the exact rate.
    EXPECT_EQ(RunExifTool("-TapeName -StartTimecodeTimeValue -StartTimeScale -StartTimeSampleSize", mWav),
              "Röll\n00;01;00;02\n30000\n1001\n");

    // The first import has gone out of scope, so these values are taken from a new import and not
    // from the object that was edited.
    const auto again = Import(mWav);
    EXPECT_EQ(again->GetStartTimecode(), Time::FromFrames(1800, kNTSC));
    EXPECT_EQ(again->GetAltTimecode(), Time::FromFrames(30, kNTSC));
    EXPECT_TRUE(again->IsDropFrame() && again->HasAltTimecode());
    EXPECT_EQ(again->GetTapeName() + again->GetAltTapeName() + again->GetLogComment(), u"RöllBGood <take> & all");
}

TEST_F(FileMetaData, AFileThatThePluginHasOpenIsWrittenOnlyAfterItIsClosed)
{
    const KRX::String path = MakeClip();
    const auto metaData = Import(path);
    // Declared outside the block, because the result is due only after the plug-in's file is
    // released at the end of that block.
    std::optional<QueuedWrite> write;
    {
        const ScopedUnquiet held(metaData.Query<Importer>()->GetInstance(0));
        write.emplace(path, PacketWithTape(path, "New"));
        // Returns although the queued write is still outstanding: the tape in the file stays empty
        // and the plug-in keeps its one open file. The end of the block lets the write go ahead,
        // and Wait then reports its result.
        WaitForWriter();
        EXPECT_EQ(GetStoredTape(path), "");
        EXPECT_EQ(mPlugin.GetOpenFileCount(), 1);
    }
    EXPECT_EQ(write->Wait(), kKRNoError);
    EXPECT_EQ(mPlugin.GetOpenFileCount(), 0);
}

TEST_F(FileMetaData, ImportingWritesIDsIfTheHostAllowsIt)
{
    mLibrary.GetApplication().SetMetadataWriteAllowed(true);
    const Imported clip = mLibrary.Import(mWav);
    const XMP::Path documentID(XMP::Schema::kMediaManagement, "DocumentID");
    // The ID arrives in the file some time after Import returns, so the file itself is polled. The
    // assertion also covers the line below, which dereferences the text without another check.
    ASSERT_TRUE(PumpUntil([&] { return XMP::ReadFile(mWav).Has(documentID); }));
    EXPECT_EQ(clip.As<TWL::IMediaFile>()->GetDocumentID(), GuidFromText(*XMP::ReadFile(mWav).GetText(documentID)));
}

TEST_F(FileMetaData, AFailedWriteIsReportedAndTheSameEditCanBeMadeAgain)
{
    const std::string wav = ReadFile(mWav);
    MakeReadOnly(mWav);
    const auto metaData = Import(mWav);
    EXPECT_FALSE(metaData->CanWriteXMP());
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        // The call returns kKRNoError even for a read-only file, and the failure shows up only in
        // the SDK error string. That the second attempt returns kKRNoError again, and not
        // kKRSuccess, shows that the failed edit wasn't kept as the current value. Otherwise a
        // user's retry would count as no change and never reach the file.
        EXPECT_EQ(SetTape(*metaData, u"New"), kKRNoError);
        WaitForWriter();
        EXPECT_EQ(SDKErrors::TakeSDKErrorString(), kFileBusy);
    }

    // This time the write is accepted, and fails later.
    std::filesystem::permissions(mWav, std::filesystem::perms::owner_all);
    WriteFile(mWav, wav.substr(0, 2000));
    EXPECT_EQ(SetTape(*metaData, u"New"), kKRNoError);
    WaitForWriter();
    EXPECT_EQ(SDKErrors::TakeSDKErrorString(), kFileBusy);

    // With the whole file back in place the same edit goes through on the same object, so earlier
    // failures leave nothing behind that blocks it.
    WriteFile(mWav, wav);
    EXPECT_EQ(SetTape(*metaData, u"New"), kKRNoError);
    WaitForWriter();
    EXPECT_EQ(GetStoredTape(mWav), "New");
    EXPECT_EQ(SDKErrors::TakeSDKErrorString(), u"");
}

TEST_F(FileMetaData, ThePluginIsAskedOnlyIfTheXMPHasNoTimecodeWithItsTimeBase)
{
    LetPluginLog("00:00:01:00");
    // The scale lacks its sample size, so the stored 00:00:10:00 has no usable time base and the
    // plug-in's record is taken instead. Its 00:00:01:00 is 24 frames and its alternate
    // 00:00:02:00 is 48 frames, both at the video's 23.976.
    Properties properties{{MediaProperty("startTimecode").Field("timeValue"), "00:00:10:00"},
                          {MediaProperty("startTimeScale"), "25"}};
    const auto logged = Import(MakeClip(properties));
    EXPECT_EQ(logged->GetStartTimecode(), Time::FromFrames(24, KRX::kFrameRate_23976));
    EXPECT_EQ(logged->GetAltTimecode(), Time::FromFrames(48, KRX::kFrameRate_23976));
    EXPECT_EQ(logged->GetTapeName(), u"Reel");

    // The sample size completes the time base to 25/1, and the stored timecode then counts as 10
    // seconds. The call count stays at 1, as the plug-in isn't asked for this second clip.
    properties.emplace_back(MediaProperty("startTimeSampleSize"), "1");
    const auto stored = Import(MakeClip(properties));
    EXPECT_EQ(stored->GetStartTimecode(), Time(10.0));
    EXPECT_FALSE(stored->IsDropFrame() || stored->HasAltTimecode());
    EXPECT_EQ(mPlugin.CountCalls(kImportCallReadLoggingInfo), 1);
}

TEST_F(FileMetaData, ThePluginsTimecodeCountsAtItsOwnRateOrThatOfTheTape)
{
    // For this codec a record without a scale counts at the NTSC rate and not at the 23.976 of the
    // video: 00:00:01:05 is 30 + 5 = 35 frames.
    mPlugin.Describe([](FileInfoRecord& ioInfo) { ioInfo.mCodecSubtype = KRX::FourCC("dvsd"); });
    LetPluginLog("00:00:01:05");
    EXPECT_EQ(Import(MakeClip())->GetStartTimecode(), Time::FromFrames(35, kNTSC));
    // The scale of the record wins over the rate of the codec: 25 + 5 = 30 frames at 25 a second
    // are 1.2 seconds.
    LetPluginLog("00:00:01:05", "Reel", 25);
    EXPECT_EQ(Import(MakeClip())->GetStartTimecode(), Time(1.2));

    // Without a start timecode the clip starts at zero and is still drop-frame at the tape's rate.
    // The alternate timecode, which the record does contain, is dropped as well.
    LetPluginLog("");
    const auto untimed = Import(MakeClip());
    EXPECT_TRUE(untimed->IsDropFrame() && !untimed->HasAltTimecode());
    EXPECT_EQ(untimed->GetStartTimecode(), Time());

    LetPluginLog("00:00:01:05", "A\tB");
    EXPECT_EQ(Import(MakeClip())->GetStartTimecode(), Time()) << "a record with a control character is ignored";
}

TEST_F(FileMetaData, StreamPropertiesFillGapsOrOverwrite)
{
    mPlugin.MakeAudio({.mChannels = 6, .mRate = 44'100});
    // The stored values differ on purpose from what the plug-in reports or from the form in which
    // the library writes them, so that filling and overwriting can be told apart: the sample rate
    // is 8000 against 44100, and the field order is "Upper Field" against "Upper".
    const KRX::String path = MakeClip({{MediaProperty("videoFieldOrder"), "Upper Field"},
                                       {MediaProperty("videoPixelAspectRatio"), "10/11"},
                                       {MediaProperty("previewRenderOriginalHadNoAlpha"), "True"},
                                       {MediaProperty("audioSampleRate"), "8000"}});
    const auto metaData = Import(path);
    EXPECT_EQ(metaData->GetFieldOrder(), KWK::FieldOrder::kUpperFirst);
    EXPECT_EQ(metaData->GetPixelAspectRatio(), KWK::PixelAspectRatio(10, 11));
    EXPECT_TRUE(metaData->GetPreviewRenderOriginalHadNoAlpha());
    // Reads the file anew at each call and not the object in memory, so it sees a change only
    // after WaitForWriter. A missing property comes back as empty text.
    const auto stored = [&](const XMP::Path& inPath) { return XMP::ReadFile(path).GetText(inPath).value_or(""); };
    const auto size = [&](const char* inField)
    { return stored(MediaProperty("videoFrameSize").Field(XMP::Schema::kDimensions, inField)); };

    // Filling adds only what is absent, and so the second call finds no gaps and returns
    // kKRSuccess. The frame rate is 24000/1001 rounded to six places, and the stored sample rate
    // of 8000 stays.
    EXPECT_EQ(metaData->FillMissingStreamMetaData(), kKRNoError);
    EXPECT_EQ(metaData->FillMissingStreamMetaData(), kKRSuccess);
    WaitForWriter();
    EXPECT_EQ(size("w") + "x" + size("h") + " " + size("unit"), "16x8 pixel");
    EXPECT_EQ(stored(MediaProperty("videoFrameRate")), "23.976024");
    EXPECT_EQ(stored(MediaProperty("videoAlphaMode")), "none");
    EXPECT_EQ(stored(MediaProperty("audioChannelType")), "6 channels");
    EXPECT_EQ(stored(MediaProperty("audioSampleRate")), "8000");

    // This call, unlike the one that fills gaps, replaces what is there: 8000 becomes 44100, and
    // the field order is rewritten in the library's own form.
    EXPECT_EQ(metaData->WriteLoggingMetaData({}, nullptr), kKRNoError);
    WaitForWriter();
    EXPECT_EQ(stored(MediaProperty("audioSampleRate")), "44100");
    EXPECT_EQ(stored(MediaProperty("videoFieldOrder")), "Upper");
}

TEST_F(FileMetaData, LoggedValuesComeBackAsTheyWereWrittenAndEmptyOnesChangeNothing)
{
    const ScopedTimeZone zone;
    const KRX::String path = MakeClip({{MediaProperty("client"), "Port"}, {MediaProperty("good"), "True"}});
    const auto metaData = Import(path);
    MessageRecorder messages(metaData->GetStationName());
    const TWL::LoggingSource source{kNTSC, u"Gulls", u"B", u"12", u"Wide", 1'246'449'600, u"Windy"};
    const TWL::CodecSource codecs{u"Raw", u""};

    // With true as the last argument the call returns kKRSuccess and sends no message. The same
    // arguments with false are accepted as a change, so the values themselves aren't the reason.
    EXPECT_EQ(metaData->UpdateLoggingMetaData(source, &codecs, true), kKRSuccess);
    EXPECT_TRUE(messages.GetIDs().empty());
    EXPECT_EQ(metaData->UpdateLoggingMetaData(source, &codecs, false), kKRNoError);
    // A source whose texts are empty must not erase the ones just stored, and its frame rate alone
    // doesn't count as a change. The call still sends a message, the second of the two counted
    // below.
    TWL::LoggingSource empty;
    empty.mFrameRate = KRX::FrameRate(29.97);
    EXPECT_EQ(metaData->UpdateLoggingMetaData(empty, nullptr, false), kKRSuccess);
    EXPECT_EQ(messages.Get<TWL::MediaMetaDataLoggingInfoChangedMessage>().size(), 2U);

    TWL::LoggingMetaData logged;
    // Set beforehand because neither the clip nor the source has a title: the getter must leave
    // such a field as the caller had it. The other texts come from the source, except for the
    // client, which the clip had from the start.
    logged.mTitle = u"Kept";
    EXPECT_EQ(metaData->GetLoggingMetaData(logged), kKRSuccess);
    EXPECT_EQ(logged.mTitle + logged.mDescription + logged.mScene + logged.mShotName + logged.mLogComment +
                  logged.mClient,
              u"KeptGulls12WideWindyPort");
    EXPECT_EQ(logged.mShotDate, source.mShotDate);
    EXPECT_TRUE(logged.mGood);
    WaitForWriter();
    EXPECT_EQ(XMP::ReadFile(path).GetText(MediaProperty("videoCompressor")), "Raw");
}

TEST_F(FileMetaData, AMalformedPacketOrAnUnknownKindChangesNothing)
{
    const auto metaData = Import(MakeClip({{MediaProperty("tapeName"), "Kept"}}));
    MessageRecorder messages(metaData->GetStationName());
    KWK::BinaryData packet;
    // Both failures must come before the tree is touched, as no message may go out and the tape
    // name must still be "Kept" when the packet is read below.
    EXPECT_EQ(metaData->SetMetaData({}, TWL::kMetaDataKindXMP, 0, {'<', 'x'}), kKRFailed);
    EXPECT_EQ(metaData->SetMetaData({}, TWL::MetaDataKind{2}, 0, {}), kKRFailed);
    EXPECT_EQ(metaData->GetMetaData({}, TWL::MetaDataKind{2}, 0, packet), kKRFailed);
    EXPECT_TRUE(messages.GetIDs().empty());

    EXPECT_EQ(metaData->GetMetaData({}, TWL::kMetaDataKindXMP, 0, packet), kKRNoError);
    EXPECT_EQ(XMP::Meta::Parse(packet).GetText(MediaProperty("tapeName")), "Kept");
    // A whole packet isn't compared with the current one: setting back the very bytes just read
    // returns kKRNoError and sends a message, whereas unchanged logging information returns
    // kKRSuccess.
    EXPECT_EQ(metaData->SetMetaData({}, TWL::kMetaDataKindXMP, 0, packet), kKRNoError);
    EXPECT_EQ(messages.Get<TWL::MediaMetaDataChangedMessage>().size(), 1U);
}

TEST_F(FileMetaData, RecordsAreFilledFromTheXMPAndEndBetweenCharacters)
{
    // Two texts are made to cross the end of their record field within a character. The creator
    // tool has 30 letters and then an "é" of two bytes, and the path has 257 letters and then a
    // "€" of three. The cut must fall before that character, so that no partial UTF-8 sequence is
    // left.
    Properties properties{{NotePaths::Extension(), ".tslx"},
                          {NotePaths::InvocationFlags(), "/L"},
                          {NotePaths::CreatorTool(), std::string(30, 't') + "é and more"},
                          {NotePaths::ProjectPath(), std::string(257, 'p') + "€"},
                          {NotePaths::ProjectType(), "audio"}};
    const KRX::String path = MakeClip(properties);
    CreatorAtomRecord creator;
    ProjectLinkAtomRecord link;
    // Filled with a letter and not with zeros, so that a field which the getter leaves alone, or a
    // text which it doesn't terminate, spoils the comparisons below.
    std::memset(&creator, 'x', sizeof creator);
    std::memset(&link, 'x', sizeof link);

    ASSERT_EQ(Import(path)->GetCreatorAtom(creator), kKRNoError);
    EXPECT_EQ(CR8R_ValidateCreatorAtom(&creator), kCreatorAtomNoError);
    EXPECT_EQ(std::string(creator.mExtension) + creator.mInvocationFlags + creator.mCreatorTool,
              ".tslx/L" + std::string(30, 't'));
    ASSERT_EQ(Import(path)->GetProjectLinkAtom(link), kKRNoError);
    EXPECT_EQ(link.mProjectPath, std::string(257, 'p'));
    EXPECT_EQ(ProjectLinkType{link.mProjectType}, kProjectLinkAudio);
    // The path as such isn't bound to the size of a record and comes back whole, with the "€" that
    // the record had to drop. A file that can't be read this way gives an empty path.
    EXPECT_EQ(GetEmbeddedProjectPath(path), KRX::String(257, u'p') + u"€");
    EXPECT_EQ(GetEmbeddedProjectPath(mLibrary / "Unknown.xyz"), u"");

    // This clip has an extension of 16 letters and the flags, but no creator tool and no project.
    // Neither record can be made from it, and both getters say kKRUnsupported and not that they
    // failed.
    const auto other = Import(MakeClip({{NotePaths::Extension(), std::string(16, 'e')}, properties[1]}));
    EXPECT_EQ(other->GetCreatorAtom(creator), kKRUnsupported);
    EXPECT_EQ(other->GetProjectLinkAtom(link), kKRUnsupported);
}

TEST_F(FileMetaData, RecordsReachThePluginBigEndianIfTheyAreValid)
{
    std::map<std::int32_t, std::string> atoms;
    mPlugin.On(kImportCallWritePrivateAtom,
               [&](const PluginCall& inCall)
               {
                   const auto& atom = inCall.Get<PrivateAtomRecord>();
                   // The bytes are copied during the call and kept by tag, so the test can look at
                   // them after the importer is done with its buffer.
                   atoms[atom.mAtomTag].assign(static_cast<const char*>(atom.mAtomData), atom.mAtomSize);
                   return kImportResultOk;
               });
    const auto metaData = Import(MakeClip());
    CreatorAtomRecord creator{};
    ProjectLinkAtomRecord link{};
    // A record of zeros lacks the magic number. It is turned down before the plug-in is called,
    // which the empty map confirms.
    EXPECT_EQ(metaData->SetCreatorAtom({}, creator), Importer::ImporterErrorToKRXResult(kCreatorAtomBadMagic));
    EXPECT_EQ(metaData->SetProjectLinkAtom({}, link), kKRUnsupported);
    EXPECT_TRUE(atoms.empty());

    CR8R_InitializeCreatorAtom(&creator);
    creator.mApplicationCode = KRX::FourCC("Tsly");
    creator.mInvocationAppleEvent = KRX::FourCC("CRTs");
    // The type is set ahead of the initializer, which keeps it: it appears as the 3 in the bytes
    // expected below. The reserved fields are set afterwards, with values whose bytes all differ,
    // so that a wrong byte order would be seen.
    link.mProjectType = kProjectLinkCustom;
    EMBED_InitializeProjectLinkAtom(&link);
    link.mReservedA = 0x8001;
    link.mReservedB = KRX::FourCC("abcd");
    EXPECT_TRUE(KRX::ResultSucceeded(metaData->SetCreatorAtom({}, creator)));
    EXPECT_TRUE(KRX::ResultSucceeded(metaData->SetProjectLinkAtom({}, link)));

    using namespace std::string_literals;
    // The suffix makes a std::string of the full literal, where a plain C string would end at the
    // first zero. The size field 0x54 is 84: 20 bytes up to and including the two codes, and 64
    // for the texts, which are empty here.
    EXPECT_EQ(atoms[KRX::FourCC("Cr8r")], "\xBE\xEF\xCA\xFE\0\0\0\x54\0\1\0\0TslyCRTs"s + std::string(64, '\0'));
    // The size 0x11A is 282: 22 bytes of numbers and codes, and 260 for the path. The reserved
    // 0x8001 comes out as 80 01, high byte first.
    EXPECT_EQ(atoms[KRX::FourCC("TssL")],
              "\x60\x0D\xF0\x0D\0\0\1\x1A\0\1\0\0\3\0\0\0\x80\1abcd"s + std::string(260, '\0'));
}

TEST_F(FileMetaData, OnlyAWritableFileOfAFormatThatSaysSoOffersWriting)
{
    mPlugin.On(kImportCallEnumerateFormat,
               [&](const PluginCall& inCall)
               {
                   // The default answer is made first and only the flag is changed after it, so
                   // the format otherwise stays as the plug-in describes it. The second plug-in
                   // below lacks the flag and shows that a writable file alone isn't enough.
                   const std::int32_t result = mPlugin.CallDefault(inCall);
                   inCall.Get<FileFormatRecord>().mMetadataWriteFlagA = true;
                   return result;
               });
    ScriptedPlugin& plain = mLibrary.AddPlugin();
    EXPECT_FALSE(Import(plain.MakeFile())->CanWriteMetaData());

    const KRX::String path = MakeClip();
    const auto metaData = Import(path);
    EXPECT_TRUE(metaData->CanWriteMetaData() && metaData->CanWriteXMP());
    // The object was imported while the file was writable. Its answers change with the file, so
    // the permission is looked up at each call and not remembered from the import.
    MakeReadOnly(path);
    EXPECT_FALSE(metaData->CanWriteMetaData() || metaData->CanWriteXMP());
}

/// The nodes of a file's tree, less what a write of logging information sets and the identity that each save renews.
std::vector<XMP::Node> ListKeptNodes(const KRX::String& inPath)
{
    const std::string media = XMP::LookUpNamespaceURI("xmpDM");
    const std::string management = XMP::LookUpNamespaceURI("xmpMM");
    const std::string basic = XMP::LookUpNamespaceURI("xmp");
    const auto isSet = [&](const XMP::Node& inNode)
    {
        // Matches the property itself and what lies below it. The slash keeps a longer name with
        // the same beginning from matching: "xmpDM:startTimecode" covers
        // "xmpDM:startTimecode/xmpDM:timeValue" but no property whose name merely continues.
        const auto startsWith = [&](std::string_view inProperty)
        { return inNode.mPath == inProperty || inNode.mPath.starts_with(std::string(inProperty) + '/'); };
        // The alternate timecode is matched by its exact path, and of its fields only the time
        // value is left out below. Any other field under it therefore stays in the comparison,
        // while the start timecode is left out with all its fields.
        return inNode.mNamespace == management || (inNode.mNamespace == basic && startsWith("xmp:MetadataDate")) ||
               (inNode.mNamespace == media && inNode.mPath == "xmpDM:altTimecode") ||
               (inNode.mNamespace == media &&
                std::ranges::any_of(std::array{"xmpDM:tapeName", "xmpDM:altTapeName", "xmpDM:startTimeScale",
                                               "xmpDM:startTimeSampleSize", "xmpDM:startTimecode",
                                               "xmpDM:altTimecode/xmpDM:timeValue"},
                                    startsWith));
    };
    std::vector<XMP::Node> nodes = XMP::ReadFile(inPath).ListNodes();
    std::erase_if(nodes, isSet);
    return nodes;
}

TEST_F(FileMetaData, AWriteKeepsAllThatItDidNotSetInEveryFormAndOtherProgramsSeeIt)
{
    // ExifTool reads no packet of an AIFF file, only its own chunks, which the toolkit makes from the packet.
    const std::string xmpTags = "-XMP-dc:Title-fr -XMP-dc:Description-de -XMP-dc:Creator -XMP-xmpDM:LogComment";
    const std::string xmpValues = "Le titre\nMöwen\nAnn, Bo\nWindy & grey\n";
    const struct
    {
        PacketForm mForm;
        std::string mTags;
        std::string mValues;
    } cases[] = {
        {PacketForm::kWav, xmpTags, xmpValues},
        {PacketForm::kAiff, "-AIFF:Annotation", "Windy & grey\n"},
        {PacketForm::kPng, xmpTags, xmpValues},
    };
    const std::string packet = MakeForeignPacket();
    for (const auto& [form, tags, values] : cases)
    {
        SCOPED_TRACE(static_cast<int>(form));
        const TemporaryFolder folder;
        const KRX::String path = MakeFileWithPacket(folder, form, packet);
        const std::vector<XMP::Node> before = ListKeptNodes(path);
        // These two are the easiest to lose in a rewrite: a title in a second language, and a
        // property that is present but empty. Asserting that they are in the tree beforehand gives
        // the equality after the write its weight.
        const XMP::Node french{XMP::LookUpNamespaceURI("dc"), "dc:title[2]", "Le titre", 0};
        const XMP::Node empty{XMP::LookUpNamespaceURI("xmpDM"), "xmpDM:shotName", "", 0};
        ASSERT_THAT(before, testing::IsSupersetOf({french, empty}));
        {
            const auto metaData = Import(path);
            EXPECT_EQ(metaData->GetLogComment(), u"Windy & grey");
            EXPECT_EQ(SetTape(*metaData, u"Röll", metaData->GetLogComment()), kKRNoError);
            WaitForWriter();
        }
        EXPECT_EQ(GetStoredTape(path), "Röll");
        EXPECT_EQ(ListKeptNodes(path), before);
        EXPECT_EQ(RunExifTool(tags, path), values);
    }
}

TEST_F(FileMetaData, AWavWithRiffInfoTakesAWriteAndKeepsEveryTextAndEveryProperty)
{
    // The list that a recorder or a converter writes for a title, an album and the like.
    std::string list = "INFO";
    for (const auto& [type, text] : {std::pair{"INAM", "Gulls"},
                                     {"IPRD", "Harbour album"},
                                     {"ISRC", "Tape 7"},
                                     {"ITCH", "Ann"},
                                     {"IARL", "Archive 2"},
                                     {"ICMS", "Bo"},
                                     {"IZZZ", "Own"}})
    {
        const std::string data = std::string(text) + '\0';
        const auto size = static_cast<std::uint32_t>(data.size());
        list.append(type).append(reinterpret_cast<const char*>(&size), sizeof size).append(data);
        list.append(data.size() % 2, '\0');
    }
    const std::string riffTags = "-RIFF:Title -RIFF:Product -RIFF:Source -RIFF:Technician -RIFF:ArchivalLocation "
                                 "-RIFF:Commissioned";
    const std::string riffValues = "Gulls\nHarbour album\nTape 7\nAnn\nArchive 2\nBo\n";

    // Without a packet, the tree before the write is what the toolkit makes of the list alone. The
    // first write then adds a packet, and the tree must still come out the same.
    for (const bool hasPacket : {false, true})
    {
        SCOPED_TRACE(hasPacket);
        const TemporaryFolder folder;
        const KRX::String path = hasPacket ? MakeFileWithPacket(folder, PacketForm::kWav, MakeForeignPacket())
                                           : WriteWav(folder / "Take.wav", {.mFrames = 100});
        AppendChunk(path, "LIST", list);
        ASSERT_EQ(RunExifTool(riffTags, path), riffValues);
        const std::vector<XMP::Node> before = ListKeptNodes(path);
        // The toolkit's raw copies of the list items must not appear as properties, or they would
        // be taken for metadata of the file.
        for (const XMP::Node& node : before)
            EXPECT_NE(node.mNamespace, XMP::LookUpNamespaceURI("riffinfo")) << node.mPath;
        WriteTapeKeepingComment(path);
        EXPECT_EQ(GetStoredTape(path), "Röll");
        EXPECT_EQ(ListKeptNodes(path), before);
        EXPECT_EQ(RunExifTool(riffTags, path), riffValues);
        const std::string bytes = ReadFile(path);
        // The ExifTool tags above don't ask for the item of unknown type, so it is looked for in
        // the bytes. If its type is gone, the inner search gives npos, the outer one starts there
        // and fails too.
        EXPECT_NE(bytes.find("Own", bytes.find("IZZZ")), std::string::npos);
    }
}

TEST_F(FileMetaData, EachNativeTextFillsThePropertiesThatTheLibraryExpectsOfIt)
{
    // An item of a type that the library doesn't know, and of which the toolkit makes nothing: with it, the toolkit
    // always reads the file.
    const TemporaryFolder folder;
    const KRX::String wav = WriteWav(folder / "Take.wav", {.mFrames = 10});
    const std::string samples = ReadFile(wav);
    // Rebuilds the file from the bare samples each time, so that no item of an earlier probe is
    // left. With inIsRead, the unknown item is added to force the toolkit's read; without it, the
    // library sees only the type under test.
    const auto write = [&](const std::string& inType, bool inIsRead)
    {
        std::vector<std::pair<std::string, std::string>> items = {{inType, "Probe text"}};
        if (inIsRead)
            items.emplace_back("izzz", "Unknown");
        const std::string list = MakeInfoList(items);
        const auto word = [](std::size_t inValue)
        {
            const auto value = static_cast<std::uint32_t>(inValue);
            return std::string(reinterpret_cast<const char*>(&value), sizeof value);
        };
        std::string bytes = samples + "LIST" + word(list.size()) + list;
        // The RIFF header holds the length of the file less its own first 8 bytes, at offset 4.
        // The replacement is as long as what it replaces, so the length worked out beforehand
        // stays right.
        WriteFile(wav, bytes.replace(4, 4, word(bytes.size() - 8)));
    };
    // Checks the probe itself first: the unknown item has no meaning and adds no node. Whatever
    // the loop finds in a tree therefore comes from the type under test.
    write("izzz", false);
    ASSERT_FALSE(XMP::FindMeaningOfLegacyTexts(XMP::Content(wav)).mProperties);
    ASSERT_EQ(XMP::ReadFile(wav).ListNodes(), std::vector<XMP::Node>{});

    // Every type of RIFF INFO item in use has this form.
    std::set<std::string> known;
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Runs through 26 × 26 × 26 = 17,576 types. The library's own lookup comes first, and only the
    // types that it knows go on to be read and compared with the toolkit's result.
    for (const char second : letters)
        for (const char third : letters)
            for (const char fourth : letters)
            {
                const std::string type{'I', second, third, fourth};
                write(type, false);
                const std::optional<std::vector<XMP::Path>> properties =
                    XMP::FindMeaningOfLegacyTexts(XMP::Content(wav)).mProperties;
                if (!properties)
                    continue;
                known.insert(type);
                write(type, true);
                EXPECT_TRUE(HoldsAtTop(XMP::ReadFile(wav), *properties)) << type;
            }
    // Those that converters write for a title, an album, a comment and the program.
    EXPECT_THAT(known, testing::IsSupersetOf({"INAM", "IPRD", "ICMT", "ISFT"}));

    // A display chunk's text.
    WriteWav(wav, {.mFrames = 10});
    // The length is given because the text begins with a four-byte number that contains zeros: 4
    // bytes and the 5 of "Shown" make 9.
    AppendChunk(wav, "DISP", std::string("\1\0\0\0Shown", 9));
    const std::optional<std::vector<XMP::Path>> displayed =
        XMP::FindMeaningOfLegacyTexts(XMP::Content(wav)).mProperties;
    ASSERT_TRUE(displayed);
    AppendChunk(wav, "LIST", MakeInfoList({{"izzz", "Unknown"}}));
    EXPECT_TRUE(HoldsAtTop(XMP::ReadFile(wav), *displayed));

    // An AIFF file's texts are chunks of their own, and the toolkit reads them wherever the packet lacks them.
    for (const char* const key : {"title", "author", "copyright", "comment"})
    {
        SCOPED_TRACE(key);
        const KRX::String aiff = folder / (std::string(key) + ".aif");
        // The bitexact flag keeps ffmpeg from adding a text that names itself. The file then has
        // just the one text under test, which the count of one property relies on.
        ASSERT_EQ(
            RunProgram({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=d=0.01", "-metadata",
                        std::string(key) + "=Probe text", "-fflags", "+bitexact", std::filesystem::path(aiff).string()})
                .mStatus,
            0);
        const std::optional<std::vector<XMP::Path>> properties =
            XMP::FindMeaningOfLegacyTexts(XMP::Content(aiff)).mProperties;
        ASSERT_TRUE(properties);
        EXPECT_EQ(properties->size(), 1U);
        EXPECT_TRUE(HoldsAtTop(XMP::ReadFile(aiff), *properties));
    }
}

TEST_F(FileMetaData, TheToolkitReadsNativeTextsOnlyForAPropertyThatThePacketLacks)
{
    // As this library leaves a file from a converter after its first write: the packet holds the title and the tool.
    const XMP::Path title{XMP::Schema::kDublinCore, "title"};
    const XMP::Path artist{XMP::Schema::kDynamicMedia, "artist"};
    const std::vector<std::pair<std::string, std::string>> items = {
        {"INAM", "Native title"}, {"ISFT", "Lavf59.27.100"}, {"IPRD", "Album"}};
    // The native title differs from the packet's, so the result tells which one was used. The
    // album is in the list in each case, and yet the first case needs no reconciled read, although
    // its packet has only a title and a tool.
    const struct
    {
        std::string mName;
        std::vector<std::pair<std::string, std::string>> mMoreItems;
        bool mHasTitle;
        bool mIsReconciled;
        std::string mTitle;
        std::optional<std::string> mArtist;
    } cases[] = {
        {"all in the packet", {}, true, false, "Packet title", {}},
        {"an artist only in the list", {{"IART", "Ann"}}, true, true, "Packet title", "Ann"},
        {"a title only in the list", {}, false, true, "Native title", {}},
        {"an item of unknown meaning", {{"IZZZ", "Own"}}, true, true, "Packet title", {}},
    };
    for (const auto& [name, moreItems, hasTitle, isReconciled, expectedTitle, expectedArtist] : cases)
    {
        SCOPED_TRACE(name);
        XMP::Meta packet = XMP::Meta::Create();
        if (hasTitle)
            packet.SetDefaultText(title, "Packet title");
        packet.SetText({XMP::Schema::kBasic, "CreatorTool"}, "Lavf59.27.100");
        const TemporaryFolder folder;
        const KRX::String path = WriteWav(folder / "Take.wav", {.mFrames = 10});
        std::vector<std::pair<std::string, std::string>> all = items;
        all.insert(all.end(), moreItems.begin(), moreItems.end());
        AppendChunk(path, "LIST", MakeInfoList(all));
        AppendPacket(path, packet.Serialize());

        // The counter runs on through the whole process, so only the difference across one read
        // says whether the toolkit had to look at the native texts.
        const std::uint64_t before = XMP::CountReconciledReads();
        const XMP::Meta meta = XMP::ReadFile(path);
        EXPECT_EQ(XMP::CountReconciledReads() - before, isReconciled ? 1U : 0U);
        EXPECT_EQ(meta.GetDefaultText(title), expectedTitle);
        EXPECT_EQ(meta.GetText(artist), expectedArtist);
    }

    // Markup that the toolkit's read would parse, and that is too costly for it, makes the file malformed, also where
    // the read can be spared.
    {
        const TemporaryFolder folder;
        XMP::Meta packet = XMP::Meta::Create();
        packet.SetDefaultText(title, "Packet title");
        const KRX::String path = WriteWav(folder / "Take.wav", {.mFrames = 10});
        AppendChunk(path, "LIST", MakeInfoList({{"INAM", "Native title"}}));
        AppendPacket(path, packet.Serialize());
        // The names are all different and stand side by side, which is the costly shape. Their
        // number, 2,100, is also the one that is too many for the properties of a packet in a
        // later test.
        std::string siblings;
        for (int i = 0; i < 2'100; ++i)
            siblings += "<p" + std::to_string(i) + "/>";
        AppendChunk(path, "iXML", "<BWFXML>" + siblings + "</BWFXML>");
        const Testing::ReadPacket read(path);
        EXPECT_FALSE(read.mMeta.Has(title));
        EXPECT_FALSE(read.mIsWritable);
    }

    // A converter's file, once this library has written it.
    const TemporaryFolder folder;
    const KRX::String converted = folder / "Converted.wav";
    ASSERT_EQ(RunProgram({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=d=0.1", "-metadata", "title=Gulls",
                          "-metadata", "artist=Ann", "-metadata", "comment=Windy", "-metadata", "album=Harbour",
                          std::filesystem::path(converted).string()})
                  .mStatus,
              0);
    {
        const auto metaData = Import(converted);
        EXPECT_EQ(SetTape(*metaData, u"Röll", metaData->GetLogComment()), kKRNoError);
        WaitForWriter();
    }
    // The first write has put the converter's texts into the packet. This read can then do without
    // the native ones, and title and artist still come back.
    const std::uint64_t before = XMP::CountReconciledReads();
    const XMP::Meta meta = XMP::ReadFile(converted);
    EXPECT_EQ(XMP::CountReconciledReads() - before, 0U);
    EXPECT_EQ(meta.GetDefaultText(title), "Gulls");
    EXPECT_EQ(meta.GetText(artist), "Ann");
    EXPECT_EQ(meta.GetText(MediaProperty("tapeName")), "Röll");
}

TEST_F(FileMetaData, APacketInAnyEncodingTakesAWriteAndKeepsEveryProperty)
{
    const std::string packet = MakeForeignPacket();
    for (const TextForm form : kTextForms)
    {
        SCOPED_TRACE(static_cast<int>(form));
        const TemporaryFolder folder;
        const KRX::String path = MakeFileWithPacket(folder, PacketForm::kWav, EncodeText(packet, form));
        const std::vector<XMP::Node> before = ListKeptNodes(path);
        const XMP::Node french{XMP::LookUpNamespaceURI("dc"), "dc:title[2]", "Le titre", 0};
        ASSERT_THAT(before, testing::Contains(french));
        WriteTapeKeepingComment(path);
        EXPECT_EQ(GetStoredTape(path), "Röll");
        EXPECT_EQ(ListKeptNodes(path), before);
        // ExifTool prints UTF-8 whatever the encoding of the packet was, so one expected text
        // serves all forms. The bytes C3 BC are the "ü".
        EXPECT_EQ(RunExifTool("-XMP-dc:Title-fr -XMP-dc:Title", path), "Le titre\nDer Titel \xC3\xBC\n");
    }
}

TEST_F(FileMetaData, APngWithAnOlderPacketBesideItsOwnHoldsOnePacketAfterAWrite)
{
    const TemporaryFolder folder;
    const KRX::String path = MakeFileWithPacket(folder, PacketForm::kPng, MakeForeignPacket());
    XMP::Meta older = XMP::Meta::Create();
    older.SetDefaultText({XMP::Schema::kDublinCore, "title"}, "Older");
    const std::vector<std::uint8_t> olderPacket = older.Serialize();
    InsertRawProfile(path, std::string(olderPacket.begin(), olderPacket.end()));
    // The -a option makes ExifTool list duplicates as well. This proves that the file really has
    // two packets before the write, the older one first.
    ASSERT_EQ(RunExifTool("-a -XMP-dc:Title", path), "Older\nDer Titel \xC3\xBC\n");
    // The tree read here is that of the file's own packet, so the comparison at the end also shows
    // that no property of the older one was merged in.
    const std::vector<XMP::Node> before = ListKeptNodes(path);
    WriteTapeKeepingComment(path);
    EXPECT_EQ(RunExifTool("-a -XMP-dc:Title -XMP-xmpDM:TapeName", path), "Der Titel \xC3\xBC\nRöll\n");
    EXPECT_EQ(ListKeptNodes(path), before);
}

TEST_F(FileMetaData, OnePacketReadsTheSameFromEveryForm)
{
    // Parsing the packet straight from memory gives the reference. Nothing is written in this
    // test, so the trees are compared whole, without ListKeptNodes.
    const std::string packet = MakeForeignPacket();
    const std::vector<XMP::Node> parsed =
        XMP::Meta::Parse({reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size()}).ListNodes();
    const XMP::Node emptyTime{XMP::LookUpNamespaceURI("xmpDM"), "xmpDM:altTimecode/xmpDM:timeValue", "", 0};
    EXPECT_THAT(parsed, testing::Contains(emptyTime));

    for (const PacketForm form : {PacketForm::kWav, PacketForm::kAiff, PacketForm::kPng, PacketForm::kCompressedPng,
                                  PacketForm::kRawProfilePng})
    {
        const TemporaryFolder folder;
        EXPECT_EQ(XMP::ReadFile(MakeFileWithPacket(folder, form, packet)).ListNodes(), parsed)
            << static_cast<int>(form);
    }
}

TEST_F(FileMetaData, AWavWithTwoPacketsIsNotWritten)
{
    const KRX::String path = MakeClip({{MediaProperty("tapeName"), "First"}});
    AppendPacket(path, PacketWithTape(path, "Second"));
    const std::string before = ReadFile(path);
    const auto metaData = Import(path);
    EXPECT_EQ(metaData->GetTapeName(), u"Second") << "the packet that the toolkit would replace";

    // The edit is accepted and turned down only by the writer, as replacing one of the two packets
    // would leave the other beside it. The file must stay the same to the last byte.
    EXPECT_EQ(SetTape(*metaData, u"Third"), kKRNoError);
    WaitForWriter();
    EXPECT_EQ(SDKErrors::TakeSDKErrorString(), kFileBusy);
    // Compared inside EXPECT_TRUE, so that a failure doesn't print the whole binary file twice.
    EXPECT_TRUE(ReadFile(path) == before);
}

TEST_F(FileMetaData, APacketThatWouldStallTheToolkitIsMalformedAndTheFileStillImports)
{
    // Names side by side cost the toolkit the square of their count; array items don't.
    const auto packet = [](std::string_view inProperties)
    { return MakeMediaPacket("<xmpDM:tapeName>Kept</xmpDM:tapeName>" + std::string(inProperties)); };
    // Each piece closes the description before it and opens the next with a single attribute. The
    // properties are thus spread over 2,100 elements, and still count together.
    const auto descriptions = [&](int inCount)
    {
        return Repeat(
            inCount, [](int i)
            { return "</rdf:Description><rdf:Description rdf:about=\"\" xmpDM:d" + std::to_string(i) + "=\"v\">"; });
    };
    const std::string items = "<xmpDM:markers><rdf:Seq>" + Repeat(100'000, [](int) { return "<rdf:li>m</rdf:li>"; }) +
                              "</rdf:Seq></xmpDM:markers>";

    // The cases lie close on both sides of the limit: 2,000 properties are read and 2,100 are not.
    // The structures have only 1,100 fields each, but by the square of their count the eight come
    // to 9,680,000, against 4,000,000 for 2,000 properties. The 100,000 items show that sheer
    // number does no harm in an array.
    const struct
    {
        std::string mName;
        std::string mPacket;
        bool mIsRead;
    } cases[] = {
        {"2,000 properties", packet(MakeNumberedProperties(2'000)), true},
        {"100,000 items", packet(items), true},
        {"2,100 properties", packet(MakeNumberedProperties(2'100)), false},
        {"2,100 descriptions", packet(descriptions(2'100)), false},
        {"structures of 1,100 fields",
         packet(Repeat(8,
                       [&](int i)
                       {
                           return "<xmpDM:s" + std::to_string(i) + " rdf:parseType=\"Resource\">" +
                                  MakeNumberedProperties(1'100) + "</xmpDM:s" + std::to_string(i) + '>';
                       })),
         false},
        {"a text of 3 MB", packet("<xmpDM:scene>" + std::string(3 << 20, 's') + "</xmpDM:scene>"), false},
    };
    for (const auto& [name, text, isRead] : cases)
    {
        SCOPED_TRACE(name);
        const TemporaryFolder folder;
        const KRX::String path = MakeFileWithPacket(folder, PacketForm::kWav, text);
        const auto metaData = Import(path);
        // A packet that is too costly counts as if it had no properties. The import itself still
        // succeeds, but writing is refused, since a write would have to replace a packet that
        // nobody has read.
        EXPECT_EQ(metaData->GetTapeName(), isRead ? u"Kept" : u"");
        EXPECT_EQ(metaData->CanWriteXMP(), isRead);
        EXPECT_EQ(Testing::ReadPacket(path).mMeta.Has(MediaProperty("tapeName")), isRead);
    }
}

TEST(XMPValues, APixelAspectRatioNeedsTwoTermsAndADenominator)
{
    EXPECT_EQ(ParsePixelAspectRatio("16/9"), KWK::PixelAspectRatio(16, 9));
    // A term that isn't a number counts as 0, and the ratio 0/9 is still a different value from
    // the unknown one. Only a wrong number of terms or a denominator of 0 gives unknown.
    EXPECT_EQ(ParsePixelAspectRatio("x/9"), KWK::PixelAspectRatio(0, 9));
    for (const char* const text : {"16/9/1", "16", "16/0", ""})
        EXPECT_EQ(ParsePixelAspectRatio(text), KWK::kPixelAspectRatio_Unknown) << text;
}

TEST(XMPValues, TheCreateDateIsTheLocalDayWithWholeSeconds)
{
    const ScopedTimeZone zone;
    constexpr std::time_t kNewYearInUTC = 946'684'800;
    // The first argument gives only the day, in local time: midnight UTC at the new year is still
    // 31 December in the zone set above. The time of day comes from the second argument with its
    // fraction cut off: 3661.2 seconds are 01:01:01, and 86,399.9 stays at 23:59:59 and doesn't
    // round up into the next day.
    EXPECT_EQ(CreateDateToText(kNewYearInUTC, Time(3661.2)), "1999-12-31T01:01:01Z");
    EXPECT_EQ(CreateDateToText(kNewYearInUTC, Time(86'399.9)), "1999-12-31T23:59:59Z");
}
} // namespace
} // namespace QLN
