/*
 * Exercises the file importer through a scripted plug-in: how it claims and identifies a file,
 * refreshes it and deletes it. Most refresh tests import a clip, change the file or the script,
 * call Touch() so that the file looks changed, then check the result, the station's messages and
 * the plug-in's calls. There kKRSuccess means that the file was opened anew, and kKRNoError that
 * the streams were kept, even if metadata changed or the file is gone. Deletion is done by the
 * host or, if the plug-in declares that it can, by the plug-in.
 */
#include "KRXFoundation/PathUtils.h"
#include "QLN/Inc/Importer/IImporterModulePrivate.h"
#include "Sonwright/AudioBuffer.h"
#include "Sonwright/AudioSource.h"
#include "Tests/Importer/ScriptedFileTest.h"

#include <sys/xattr.h>

#include <thread>

namespace Testing
{
namespace
{
using KRX::PathUtils::ExistsOnDisk;
using testing::ElementsAre;
using testing::IsEmpty;

using FileOpen = ScriptedFileTest;
using FileRefresh = ScriptedFileTest;

TEST_F(FileOpen, AFileIsClaimedByItsExtensionOrElseByItsLabel)
{
    const Imported clip = Import();
    const auto open = [&](const KRX::String& inPath)
    {
        Imported other;
        return QLN::FileImporter::Create(clip.As<QLN::Importer>()->GetModule(), mPlugin.GetFileType(), {}, false)
            ->Open(inPath, other.mHasMultipleSequences, other.mPrivateData, other.mDependencies);
    };
    const KRX::String unnamed = mLibrary / "Clip.scr";
    WriteFile(unnamed, "");
    EXPECT_EQ(open(mLibrary / "Clip.ScR0"), kKRSuccess);
    EXPECT_EQ(open(unnamed), kKRFileNotSupported);

    // The label is the four bytes of the type without a terminator. The same path that was refused
    // above is accepted once it carries them.
    if (setxattr(KRX::PathUtils::ToNativePath(unnamed).c_str(), "user.file_type", "Scr0", 4, 0) != 0)
        GTEST_SKIP() << "This disk keeps no labels.";
    EXPECT_EQ(open(unnamed), kKRSuccess);
}

TEST_F(FileOpen, TheIdentityIsTheTextOfTheContentState)
{
    const Imported clip = Import();
    const KRX::Guid state = clip.As<TWL::IMediaFile>()->GetContentStateID();
    const KWK::BinaryData identity = clip->GetFileIdentityData();
    ASSERT_FALSE(state.IsNull());
    // 36 characters of GUID text at two bytes each make 72 bytes, so there is no terminator.
    ASSERT_EQ(identity.size(), 72U);
    EXPECT_EQ(KRX::StringView(reinterpret_cast<const char16_t*>(identity.data()), 36), state.AsString());
    EXPECT_EQ(clip->GetMediaIdentityData(), identity);
}

TEST_F(FileOpen, ThePluginIsAskedForTheCreationDateOnlyIfTheMetadataLacksIt)
{
    const XMP::Path createDate(XMP::Schema::kBasic, "CreateDate");
    mPlugin.On(kImportCallReadCreationDate,
               [](const PluginCall& inCall)
               {
                   inCall.Get<CreationDateRecord>() = {15, 6, 2008, 12, 0, 0, {}};
                   return kImportResultOk;
               });
    const auto importDate = [&]
    {
        KWK::BinaryData packet;
        Import().As<TWL::IMediaMetaData>()->GetMetaData({}, TWL::kMetaDataKindXMP, 0, packet);
        return XMP::Meta::Parse(packet).GetText(createDate).value_or("");
    };
    // The plug-in gives noon of 15 June 2008. The compared text stops after the first digit of the
    // day, so a time-zone shift to the 14th or 16th would match too.
    EXPECT_THAT(importDate(), testing::StartsWith("2008-06-1"));

    XMP::Meta meta = XMP::Meta::Create();
    meta.SetText(createDate, "1999-01-01");
    SetXMP(meta);
    EXPECT_EQ(importDate(), "1999-01-01");
}

TEST_F(FileOpen, AnImporterThatGoesClosesTheFileOfAStreamThatStays)
{
    // The importer is a temporary and is gone after this line. Its file is closed, but the
    // plug-in's instance isn't disposed of, and the stream can still read through it below.
    const auto stream = Import().GetAudio<SNW::IAudioSource>();
    EXPECT_EQ(mPlugin.GetOpenFileCount(), 0);
    EXPECT_EQ(mPlugin.CountCalls(kImportCallDisposeFile), 0);

    SNW::AudioBuffer buffer(2, 1);
    EXPECT_EQ(stream->GetAudio({}, buffer, {}, false), kKRNoError);
    EXPECT_EQ(buffer.GetChannel(1)[0], NoiseSample(1, 0));
}

TEST_F(FileRefresh, AnUnchangedFileOrAnotherPathIsLeftAlone)
{
    Imported clip = Import();
    MessageRecorder messages(clip->GetStationID());
    mPlugin.ClearCalls();
    EXPECT_EQ(RefreshFile(clip), kKRNoError);

    // The file now looks changed, so the path alone keeps Refresh() from acting. A path that
    // differs only in case counts as another one.
    Touch();
    const KRX::String other = mPlugin.MakeFile(u"CLIP");
    EXPECT_EQ(clip.As<TWL::IMediaFile>()->Refresh(other, clip.mPrivateData, clip.mDependencies), kKRNoError);
    EXPECT_THAT(mPlugin.GetSelectors(), IsEmpty());
    EXPECT_THAT(messages.GetIDs(), IsEmpty());
}

TEST_F(FileRefresh, APluginMayWantItsFileOpenForTheLook)
{
    mPlugin.Describe([](FileInfoRecord& ioInfo) { ioInfo.mStreamInfoFlag = 1; });
    Imported clip = Import();
    clip.As<TWL::IMediaFile>()->Quiet();
    mPlugin.ClearCalls();
    EXPECT_EQ(RefreshFile(clip), kKRNoError);
    EXPECT_THAT(mPlugin.GetSelectors(), ElementsAre(kImportCallOpenMedia));
}

TEST_F(FileRefresh, ChangedContentIsOpenedAnew)
{
    SetFileStreamCount(2);
    Imported clip = Import();
    const KWK::BinaryData identity = clip->GetFileIdentityData();
    MessageRecorder messages(clip->GetStationID());
    // Drops the two-stream script, so the file comes back with one stream. Its 96,000 frames last
    // 2.0 seconds at 48,000 per second, and the two old streams account for the two dispose calls.
    mPlugin.ForgetScript();
    mPlugin.MakeAudio({.mFrames = 96'000});
    Touch();

    EXPECT_EQ(RefreshFile(clip), kKRSuccess);
    EXPECT_EQ(clip->GetFileStreamCount(), 1);
    EXPECT_EQ(clip.GetAudio<KWK::ISource>()->GetDuration(), KRX::Time(2.0));
    EXPECT_NE(clip->GetFileIdentityData(), identity);
    EXPECT_EQ(mPlugin.CountCalls(kImportCallDisposeFile), 2);
    EXPECT_EQ(mPlugin.GetOpenFileCount(), 1);

    EXPECT_EQ(RefreshFile(clip), kKRNoError);
    EXPECT_THAT(messages.GetIDs(), (MessagesAre<TWL::MediaInfoChangedMessage, TWL::MediaMetaDataChangedMessage>()));
}

TEST_F(FileRefresh, ChangedMetadataKeepsTheStreams)
{
    XMP::Meta meta = XMP::Meta::Create();
    meta.SetText({XMP::Schema::kMediaManagement, "DocumentID"}, "A recording");
    SetXMP(meta);
    Imported clip = Import();
    const auto stream = clip.GetAudio<KWK::ISource>();
    MessageRecorder messages(clip->GetStationID());
    // The DocumentID stays the same in both packets and just the field order changes. The streams
    // are kept, and the two refreshes post one message between them.
    meta.SetText({XMP::Schema::kDynamicMedia, "videoFieldOrder"}, "Upper");
    SetXMP(meta);
    Touch();

    EXPECT_EQ(RefreshFile(clip), kKRNoError);
    EXPECT_EQ(RefreshFile(clip), kKRNoError);
    EXPECT_EQ(clip.GetAudio<KWK::ISource>(), stream);
    EXPECT_EQ(clip.As<TWL::IMediaMetaData>()->GetFieldOrder(), KWK::FieldOrder::kUpperFirst);
    EXPECT_THAT(messages.GetIDs(), MessagesAre<TWL::MediaMetaDataChangedMessage>());
}

TEST_F(FileRefresh, AFileThatFailedToReopenRecoversWithItsNextChangeOfAnyKind)
{
    Imported clip = Import();
    MessageRecorder messages(clip->GetStationID());
    XMP::Meta meta = XMP::Meta::Create();
    meta.SetText({XMP::Schema::kMediaManagement, "DocumentID"}, "A recording that is still being copied");
    SetXMP(meta);
    mPlugin.Answer(kImportCallDescribeMedia, kImportResultFileNotSupported);
    Touch();
    EXPECT_EQ(RefreshFile(clip), kKRFileNotSupported);
    EXPECT_EQ(clip->GetStreamCount(TWL::kMediaType_Audio), 0);
    EXPECT_THAT(messages.GetIDs(), IsEmpty());

    mPlugin.ForgetScript();
    // The metadata is the same as at the failed try, so a touch is enough to have the file opened
    // again.
    Touch();
    EXPECT_EQ(RefreshFile(clip), kKRSuccess);
    EXPECT_EQ(clip->GetStreamCount(TWL::kMediaType_Audio), 1);
}

TEST_F(FileRefresh, AFileThatIsGoneLeavesThePoolAndKeepsItsStreams)
{
    Imported clip = Import();
    MessageRecorder messages(clip->GetStationID());
    std::filesystem::remove(mPath);
    // A missing file isn't an error: each refresh posts a deleted message, and the clip keeps its
    // stream. The pool drops the entry, so a new file at the same path gets a media info of its
    // own.
    EXPECT_EQ(RefreshFile(clip), kKRNoError);
    EXPECT_EQ(RefreshFile(clip), kKRNoError);
    EXPECT_THAT(messages.GetIDs(), (MessagesAre<TWL::MediaInfoDeletedMessage, TWL::MediaInfoDeletedMessage>()));
    EXPECT_EQ(clip->GetStreamCount(TWL::kMediaType_Audio), 1);

    mPlugin.MakeFile();
    EXPECT_NE(Import().mMediaInfo, clip.mMediaInfo);
}

TEST_F(FileRefresh, ReadersOnOtherThreadsNeverMeetAHalfBuiltImporter)
{
    SetFileStreamCount(3);
    Imported clip = Import();
    const auto read = [&](const std::stop_token& inStop)
    {
        SNW::AudioBuffer buffer(2, 8);
        std::vector<KRX::String> lines;
        while (!inStop.stop_requested())
        {
            ASSERT_EQ(clip->GetStreamCount(TWL::kMediaType_Audio), 3);
            // The stream of an instance that has been closed meanwhile fails, and is silent.
            const bool wasRead = clip.GetAudio<SNW::IAudioSource>(2)->GetAudio({}, buffer, {}, false) == kKRNoError;
            // The buffer is reused from round to round, so a 0 after a failed read shows that it
            // was silenced and doesn't still hold the last samples.
            ASSERT_EQ(buffer.GetChannel(1)[7], wasRead ? NoiseSample(1, 7) : 0);
            ASSERT_EQ(clip.As<TWL::IMediaAnalysis>()->GetAnalysisText({}, 1, {}, lines), kKRSuccess);
            clip.As<TWL::IMediaFile>()->Quiet();
        }
    };
    // Declared after the clip and the lambda they use, the threads are destroyed first;
    // std::jthread then requests the stop and joins, so no reader outlives what it refers to.
    const std::jthread readers[] = {std::jthread(read), std::jthread(read)};
    for (int round = 0; round < 30; ++round)
    {
        clip.As<QLN::Importer>()->Refresh();
        Touch();
        EXPECT_EQ(RefreshFile(clip), kKRSuccess);
    }
}

// Adds a numbered sequence and a plug-in that is asked to delete. That plug-in just notes the
// paths and leaves the files on disk, so a test can tell its part from the host's.
class FileDelete : public ScriptedFileTest
{
protected:
    /// Imports the first of three numbered stills.
    Imported ImportSequence()
    {
        mPlugin.MakeVideo({.mIsStill = true});
        mFrames = {mPlugin.MakeFile(u"Shot09"), mPlugin.MakeFile(u"Shot10"), mPlugin.MakeFile(u"Shot11")};
        return mLibrary.Import(mFrames.front(), {.mAsNumberedStills = true});
    }

    /// The plug-in notes each path in mAsked, and fails for that one.
    void LetThePluginDelete(const KRX::String& inFailingName = u"none")
    {
        mPlugin.Declare([](ImporterCapabilities& ioCan) { ioCan.ImpCanDelete = true; });
        mPlugin.On(kImportCallRemoveMediaFile,
                   [this, inFailingName](const PluginCall& inCall)
                   {
                       EXPECT_EQ(inCall.Get<DeleteFileRecord>().mFileType, mPlugin.GetFileType());
                       const KRX::String& path = mAsked.emplace_back(inCall.Get<DeleteFileRecord>().mPath);
                       // The name is compared without folder and extension, so "Clip" matches
                       // Clip.scr0. The default matches no file made here, so no request fails.
                       return KRX::PathUtils::GetFilePart(path) == inFailingName ? kImportResultOutOfMemory
                                                                                 : kImportResultOk;
                   });
    }

    std::vector<KRX::String> mFrames;
    std::vector<KRX::String> mAsked;
};

TEST_F(FileDelete, OnlyTheImportersOwnFileIsDeleted)
{
    const auto file = Import().As<TWL::IMediaFile>();
    const KRX::String other = mPlugin.MakeFile(u"Other");
    EXPECT_EQ(file->DeleteFile(other), kKRSuccess);
    EXPECT_TRUE(ExistsOnDisk(other) && ExistsOnDisk(mPath));

    EXPECT_EQ(file->DeleteFile(mPath), kKRNoError);
    EXPECT_FALSE(ExistsOnDisk(mPath));
    EXPECT_EQ(mPlugin.GetOpenFileCount(), 0);
    EXPECT_EQ(file->DeleteFile(mPath), kKRFileNotFound);
}

TEST_F(FileDelete, APluginThatDeletesIsClosedOnlyIfItSucceeds)
{
    LetThePluginDelete(u"Clip");
    const auto file = Import().As<TWL::IMediaFile>();
    EXPECT_EQ(file->DeleteFile(mPath), kKROutOfMemory);
    EXPECT_EQ(mPlugin.CountCalls(kImportCallDisposeFile), 0);

    // Replaces the failing handler, but mAsked isn't cleared, so the refused try and the next one
    // are both in it.
    LetThePluginDelete();
    EXPECT_EQ(file->DeleteFile(mPath), kKRSuccess);
    EXPECT_EQ(mPlugin.CountCalls(kImportCallDisposeFile), 1);
    EXPECT_THAT(mAsked, ElementsAre(mPath, mPath));
    EXPECT_TRUE(ExistsOnDisk(mPath)) << "the host leaves it to the plug-in";
}

TEST_F(FileDelete, AFrameThatStaysIsReportedAndTheOthersGo)
{
    const Imported clip = ImportSequence();
    const KRX::String later = mPlugin.MakeFile(u"Shot12");
    // POSIX lets a read-only file be unlinked if its folder is writable, so this frame stays only
    // if the deletion heeds the file's own permissions. It is the middle one, which shows that the
    // work goes on after a failure.
    std::filesystem::permissions(mFrames[1], std::filesystem::perms::owner_read);

    EXPECT_TRUE(KRX::ResultFailed(clip.As<TWL::IMediaFile>()->DeleteFile(mFrames[0])));
    EXPECT_THAT((std::array{ExistsOnDisk(mFrames[0]), ExistsOnDisk(mFrames[1]), ExistsOnDisk(mFrames[2])}),
                ElementsAre(false, true, false));
    EXPECT_TRUE(ExistsOnDisk(later)) << "it wasn't part of the clip";
}

TEST_F(FileDelete, ThePluginIsAskedForEveryFrameDespiteAFailure)
{
    // The second of three frames fails. All three are asked for in order, and the success of the
    // last doesn't hide the error.
    LetThePluginDelete(u"Shot10");
    const Imported clip = ImportSequence();
    EXPECT_EQ(clip.As<TWL::IMediaFile>()->DeleteFile(mFrames[0]), kKROutOfMemory);
    EXPECT_EQ(mAsked, mFrames);
}
} // namespace
} // namespace Testing
