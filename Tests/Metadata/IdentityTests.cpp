/*
 * Checks when a media file's document ID and content state ID stay the same and when they change.
 * A test gets the IDs through IDsOf, either by path or from an imported clip, then alters the
 * file's samples, date, name or packet and asks again. GiveIDs does the same with writing allowed,
 * so that later reads meet stored IDs instead of derived ones. Writes go through a queue, so a
 * test must wait with WaitForWriter or QueuedWrite::Wait before it relies on what is on disk.
 */
#include "KRXFoundation/StringUtils.h"
#include "QLN/Inc/Importer/Importer.h"
#include "QLN/Inc/Pelorin.h"
#include "Tarnwell/MediaMetaData.h"
#include "Tests/Metadata/MetadataFixtures.h"
#include "Tests/Support/Png.h"
#include "XMP/Document.h"
#include "XMP/Toolkit.h"

#include <future>

namespace QLN
{
namespace
{
using namespace Testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const XMP::Path kDocumentID(XMP::Schema::kMediaManagement, "DocumentID");

// Asks by path, with no import. A failed call is reported as a test failure but doesn't end the
// test, so the caller still compares whatever the two IDs hold.
DocumentIDs IDsOf(const KRX::String& inPath, bool inAllowWrite = false)
{
    DocumentIDs ids;
    EXPECT_EQ(GetDocumentIDAndContentStateFromPath(inPath, inAllowWrite, ids.mDocumentID, ids.mContentStateID), 0);
    return ids;
}

// Asks the clip itself, so a test can hold its answer against the one the path gives for the same
// file.
DocumentIDs IDsOf(const Imported& inClip)
{
    const auto file = inClip.As<TWL::IMediaFile>();
    return {file->GetDocumentID(), file->GetContentStateID()};
}

/// Has IDs made and written into the file.
DocumentIDs GiveIDs(const KRX::String& inPath)
{
    // These IDs are handed out before the wait for the writer. A later IDsOf that equals them
    // therefore shows that making the IDs and reading them back agree.
    const DocumentIDs ids = IDsOf(inPath, true);
    WaitForWriter();
    return ids;
}

void SetTape(const Imported& inClip, const KRX::String& inTapeName)
{
    EXPECT_EQ(
        inClip.As<TWL::IMediaMetaData>()->SetLoggingInfo({}, {}, inTapeName, u"", u"", KRX::kFrameRate_VideoPAL, false),
        kKRNoError);
}

/// Changes one sample in place, and keeps the packet.
void EditOneSample(const KRX::String& inWav)
{
    // The size stays the same, so the chunks around the sample remain valid. The file must have
    // more than 1001 bytes, or at() throws.
    std::string bytes = ReadFile(inWav);
    ++bytes.at(1001);
    WriteFile(inWav, bytes);
}

using Identity = MetadataTest;

// The suite has a name of its own because GoogleTest doesn't allow TEST and TEST_F in one suite.
// It needs no fixture, as it touches no file.
TEST(IdentityHash, LaysOutItsWordsAndStaysTheSameForGood)
{
    // The four words are laid out from the highest byte down: 0x44556677 becomes the groups 4455
    // and 6677.
    EXPECT_EQ(HashValueToGuid({{0x00112233, 0x44556677, 0x8899AABB}, 0xCCDDEEFF}),
              KRX::Guid("00112233-4455-6677-8899-AABBCCDDEEFF"));
    EXPECT_TRUE(GuidFromText("").IsNull());

    // Projects and caches hold IDs like these.
    EXPECT_EQ(KRX::StringUtils::ToMultiByte(GuidFromText("xmp.did:1").AsString()),
              "03d85c0f-1ff5-ae54-5218-742300000009");
    // Derivation must also work where no file exists. With no file there is no modification time
    // that could vary, so the result can be a constant.
    const DocumentIDs derived = DeriveDocumentIDsFromPath(u"/no/such/file");
    EXPECT_EQ(KRX::StringUtils::ToMultiByte(derived.mDocumentID.AsString() + u' ' + derived.mContentStateID.AsString()),
              "0d16d9d2-1622-2c2f-a7a4-7a380000003d bbf9bc80-8589-89b6-0aae-d4a50000004a");
}

TEST_F(Identity, WithoutXMPItFollowsThePathAndTheTime)
{
    const DocumentIDs ids = IDsOf(mWav);
    const KRX::Guid mediaState = Importer::ComputeMediaStateID(mWav);
    EXPECT_EQ(IDsOf(fs::relative(mWav).u16string()), ids);
    const KRX::String moved = mLibrary / "Moved.wav";
    // A hard link shares both content and modification time with the original, so the path is the
    // only difference. The document and content state IDs depend on it, the media state ID
    // doesn't.
    fs::create_hard_link(mWav, moved);
    EXPECT_NE(IDsOf(moved).mDocumentID, ids.mDocumentID);
    EXPECT_NE(IDsOf(moved).mContentStateID, ids.mContentStateID);
    EXPECT_EQ(Importer::ComputeMediaStateID(moved), mediaState);

    // The time takes part in the content state and media state IDs but not in the document ID,
    // which rests on the path.
    MoveModificationTime(mWav, 1s);
    EXPECT_EQ(IDsOf(mWav).mDocumentID, ids.mDocumentID);
    EXPECT_NE(IDsOf(mWav).mContentStateID, ids.mContentStateID);
    EXPECT_NE(Importer::ComputeMediaStateID(mWav), mediaState);

    DocumentIDs none;
    EXPECT_EQ(
        GetDocumentIDAndContentStateFromPath(mLibrary / "Missing.wav", true, none.mDocumentID, none.mContentStateID),
        kKRFileNotFound);
}

TEST_F(Identity, IDsThatWereWrittenSurviveARenameATouchAndEveryEditOfTheMetadata)
{
    const KRX::String png = mLibrary / "Still.png";
    WritePng(png, MakePicture(8, 8));
    // The IDs are stored before the rename. Without that they would be derived from the path and
    // would change with it.
    const DocumentIDs ids = GiveIDs(png);
    EXPECT_EQ(ids.mDocumentID, GuidFromText(XMP::ReadFile(png).GetText(kDocumentID).value()));

    const KRX::String renamed = mLibrary / "Renamed.png";
    fs::rename(png, renamed);
    EXPECT_EQ(QueuedWrite(renamed, PacketWithTape(renamed, "Ours")).Wait(), kKRNoError);
    EXPECT_EQ(IDsOf(renamed), ids);

    // ExifTool edits the packet without going through the write queue, and the date then moves as
    // well. The samples are untouched, so neither ID may change.
    RunExifTool("-overwrite_original -XMP-xmpDM:TapeName=Theirs", renamed);
    MoveModificationTime(renamed, 1h);
    EXPECT_EQ(IDsOf(renamed), ids);
    EXPECT_EQ(GiveIDs(renamed), ids);

    // Once it is stamped anew, importing leaves the file alone.
    const std::string settled = ReadFile(renamed);
    // Compares the bytes and not just the IDs, since a needless rewrite could leave the IDs equal.
    EXPECT_EQ(GiveIDs(renamed), ids);
    EXPECT_TRUE(ReadFile(renamed) == settled);
}

TEST_F(Identity, ChangedContentGetsOneNewIDWhetherOrNotThatMayBeWritten)
{
    const DocumentIDs ids = GiveIDs(mWav);
    EditOneSample(mWav);
    // This read may not write, so the new content state ID exists only in the answer. The next
    // GiveIDs must arrive at the same one, which rules out a random ID.
    const DocumentIDs edited = IDsOf(mWav);
    EXPECT_EQ(edited.mDocumentID, ids.mDocumentID);
    EXPECT_NE(edited.mContentStateID, ids.mContentStateID);

    EXPECT_EQ(GiveIDs(mWav), edited);
    EXPECT_EQ(IDsOf(mWav), edited);

    // An edit of the metadata that was prepared before the content changed doesn't hide the change.
    const KWK::BinaryData stale = PacketWithTape(mWav, "Late");
    EditOneSample(mWav);
    const DocumentIDs editedAgain = IDsOf(mWav);
    EXPECT_NE(editedAgain, edited);
    // The stale packet still describes the content before the second edit. Writing it must not
    // make the file look unchanged, nor bring back the earlier content state ID.
    EXPECT_EQ(QueuedWrite(mWav, stale).Wait(), kKRNoError);
    EXPECT_EQ(IDsOf(mWav), editedAgain);
}

TEST_F(Identity, ContentWithoutADigestCountsAsChangedAtAnyWriteButOurOwn)
{
    using namespace std::string_literals;
    const KRX::String gif = mLibrary / "Dot.gif";
    // The s suffix makes std::string literals that keep the zero bytes. As plain literals they
    // would end at the first one.
    WriteFile(gif, "GIF89a\1\0\1\0\x80\0\0"s + "blkwht" + ",\0\0\0\0\1\0\1\0\0\2\2D\1\0;"s);
    const DocumentIDs ids = GiveIDs(gif);
    EXPECT_EQ(QueuedWrite(gif, PacketWithTape(gif, "Ours")).Wait(), kKRNoError);
    EXPECT_EQ(IDsOf(gif), ids);

    // The time moves backwards here, so any difference in the date has to count, not only a later
    // one.
    MoveModificationTime(gif, -1s);
    EXPECT_EQ(IDsOf(gif).mDocumentID, ids.mDocumentID);
    EXPECT_NE(IDsOf(gif).mContentStateID, ids.mContentStateID);
}

TEST_F(Identity, TheFirstEditKeepsTheDerivedIDsAtThatPathOnly)
{
    Imported clip = mLibrary.Import(mWav);
    const DocumentIDs derived = IDsOf(clip);
    SetTape(clip, u"First");
    // The writer may or may not have finished at this point, and the answer has to be the same
    // either way.
    EXPECT_EQ(IDsOf(mWav), derived);
    WaitForWriter();
    const XMP::Meta first = XMP::ReadFile(mWav);

    SetTape(clip, u"Second");
    WaitForWriter();
    const XMP::Meta second = XMP::ReadFile(mWav);
    const XMP::Path history(XMP::Schema::kMediaManagement, "History");
    EXPECT_EQ(GetStoredTape(mWav), "Second");
    // value() throws if the second packet has no ID, so two missing IDs can't pass as equal.
    EXPECT_EQ(second.GetText(kDocumentID).value(), first.GetText(kDocumentID));
    EXPECT_EQ(second.CountItems(history), first.CountItems(history));

    // The clip is let go before the restart, so that the IDs read afterwards don't come from it.
    clip = {};
    mLibrary.Restart();
    EXPECT_EQ(IDsOf(mWav), derived);
    EditOneSample(mWav);
    EXPECT_EQ(IDsOf(mWav).mDocumentID, derived.mDocumentID);
    EXPECT_NE(IDsOf(mWav).mContentStateID, derived.mContentStateID);

    // The next file at that path derives the same document ID, so this one can't take it along.
    fs::rename(mWav, mLibrary / "Moved.wav");
    EXPECT_NE(IDsOf(mLibrary / "Moved.wav").mDocumentID, derived.mDocumentID);
}

TEST_F(Identity, AFileThatGetsAnothersPacketDoesNotGetItsIDs)
{
    const DocumentIDs ids = GiveIDs(mWav);
    const KWK::BinaryData packet = PacketWithTape(mWav, "Copied");
    const TestAudio other{.mFrames = 1000, .mSample = Tone(440, 48'000)};

    const KRX::String byHand = WriteWav(mLibrary / "By hand.wav", other);
    // The packet arrives behind the program's back, with the IDs of mWav in it. The audio differs,
    // so the content state ID in the packet must not be taken over.
    AppendPacket(byHand, packet);
    EXPECT_NE(IDsOf(byHand).mContentStateID, ids.mContentStateID);

    const KRX::String byUs = WriteWav(mLibrary / "By us.wav", other);
    const Imported clip = mLibrary.Import(byUs);
    EXPECT_EQ(clip.As<TWL::IMediaMetaData>()->SetMetaData({}, TWL::kMetaDataKindXMP, 0, packet), kKRNoError);
    // Compared both before and after the write, because the clip's IDs must match those of the
    // path whether or not the packet has reached the file.
    EXPECT_EQ(IDsOf(byUs), IDsOf(clip));
    WaitForWriter();
    EXPECT_EQ(GetStoredTape(byUs), "Copied");
    EXPECT_EQ(IDsOf(byUs), IDsOf(clip));

    // The packet's own file has been replaced by the time of the write.
    WriteWav(mWav, other);
    // These are the IDs of the new audio in the old place. The late write of the former file's
    // packet must leave them as they are.
    const DocumentIDs replaced = IDsOf(mWav);
    EXPECT_EQ(QueuedWrite(mWav, packet).Wait(), kKRNoError);
    EXPECT_EQ(IDsOf(mWav), replaced);
}

TEST_F(Identity, AnotherProgramsDocumentIsJudgedByItsDates)
{
    XMP::Meta meta = XMP::Meta::Create();
    meta.SetText(kDocumentID, "uuid:theirs");
    // The date is taken just before AppendPacket writes the file, so the packet's date and the
    // file's own lie close together and the content counts as unchanged.
    meta.SetText({XMP::Schema::kBasic, "MetadataDate"}, XMP::DateTime::InUTC(std::time(nullptr)).ToText());
    AppendPacket(mWav, meta.Serialize());
    const KRX::Guid id = GuidFromText("uuid:theirs");
    // With no separate content state stored, the foreign document ID serves as both IDs.
    EXPECT_EQ(IDsOf(mWav), (DocumentIDs{id, id}));

    // Now the file is an hour newer than its MetadataDate, so the content counts as changed while
    // the document ID stays.
    MoveModificationTime(mWav, 1h);
    const DocumentIDs changed = IDsOf(mWav);
    EXPECT_EQ(changed.mDocumentID, id);
    EXPECT_NE(changed.mContentStateID, id);
    EXPECT_EQ(GiveIDs(mWav), changed);
    EXPECT_EQ(IDsOf(mWav), changed);
}

TEST_F(Identity, ReadersThatMakeIDsAtOnceAgreeOnThem)
{
    std::vector<std::future<DocumentIDs>> readers(8);
    for (auto& reader : readers)
        reader = std::async(std::launch::async, [&] { return IDsOf(mWav, true); });
    // All the readers must be done before WaitForWriter, or one could still queue a write after
    // the marker had gone through.
    for (auto& reader : readers)
        reader.wait();
    WaitForWriter();
    for (auto& reader : readers)
        EXPECT_EQ(reader.get(), IDsOf(mWav));
}

TEST_F(Identity, EditsAndRefreshesOnSeveralThreadsLoseNoEditAndKeepTheIDs)
{
    constexpr int kTakes = 30;
    Imported clip = mLibrary.Import(mWav);
    const DocumentIDs ids = IDsOf(clip);
    MessageRecorder messages(clip->GetStationID());

    // The thread uses clip by reference. editor is declared after clip, and a future from
    // std::async waits in its destructor, so clip outlives the thread even if the loop is left
    // early.
    auto editor = std::async(std::launch::async,
                             [&]
                             {
                                 for (int take = 1; take <= kTakes; ++take)
                                     SetTape(clip, KRX::MakeString(std::to_string(take)));
                             });
    // Refreshes at least once, however fast the editor is, and pauses for up to 100 microseconds
    // between rounds. The IDs must hold in each round.
    do
    {
        EXPECT_EQ(clip.As<TWL::IMediaFile>()->Refresh(mWav, clip.mPrivateData, clip.mDependencies), kKRNoError);
        EXPECT_EQ(IDsOf(clip), ids);
    } while (editor.wait_for(100us) != std::future_status::ready);

    // Waits for the last take, \"30\". Earlier takes may be skipped on disk, but the final one
    // must arrive.
    EXPECT_TRUE(PumpUntil([&] { return GetStoredTape(mWav) == std::to_string(kTakes); }));
    EXPECT_EQ(IDsOf(mWav), ids);
    // The program's own writes must not be announced as changes to the media.
    EXPECT_TRUE(messages.Get<TWL::MediaInfoChangedMessage>().empty());
}

TEST_F(Identity, AFileWhosePacketCannotBeReadHasDerivedIDsAndIsNotOverwritten)
{
    // An ASSERT, as the rest means nothing without a stored packet. It comes before the reader is
    // replaced, so an early return can't leave the failing one in place.
    ASSERT_EQ(QueuedWrite(mWav, PacketWithTape(mWav, "Precious")).Wait(), kKRNoError);
    Pelorin::SetReadMetadataFromPathFunction([](const KRX::String&, bool, KWK::BinaryData&, bool&)
                                             { return kKRFailed; });
    const Imported clip = mLibrary.Import(mWav);
    const auto metaData = clip.As<TWL::IMediaMetaData>();
    EXPECT_EQ(IDsOf(clip), DeriveDocumentIDsFromPath(mWav));
    EXPECT_EQ(metaData->FillMissingStreamMetaData(), kKRFailed);

    // nullptr ends the forced failure. The same call now succeeds and adds the sample rate beside
    // the tape name, which shows that the failed attempt did no damage.
    Pelorin::SetReadMetadataFromPathFunction(nullptr);
    EXPECT_EQ(metaData->FillMissingStreamMetaData(), kKRNoError);
    WaitForWriter();
    EXPECT_EQ(GetStoredTape(mWav), "Precious");
    EXPECT_EQ(XMP::ReadFile(mWav).GetText(MediaProperty("audioSampleRate")), "48000");
}
TEST_F(Identity, AHistoryInAFormOfItsOwnKeepsTheDocumentIDAndTheFileStillTakesWrites)
{
    // XMP defines History as an ordered array. These two forms, a plain text and a structure, are
    // ones to which no entry can be added as usual.
    for (const char* const history : {"a text", "<stEvt:action>saved</stEvt:action>"})
    {
        SCOPED_TRACE(history);
        const bool isStructure = std::string_view(history).starts_with('<');
        const std::string packet =
            "<x:xmpmeta xmlns:x=\"" + XMP::LookUpNamespaceURI("x") + "\"><rdf:RDF xmlns:rdf=\"" +
            XMP::LookUpNamespaceURI("rdf") + "\"><rdf:Description rdf:about=\"\" xmlns:xmpMM=\"" +
            XMP::LookUpNamespaceURI("xmpMM") + "\" xmlns:stEvt=\"" + XMP::LookUpNamespaceURI("stEvt") +
            "\" xmlns:xmp=\"" + XMP::LookUpNamespaceURI("xmp") +
            "\"><xmpMM:DocumentID>xmp.did:take</xmpMM:DocumentID><xmp:MetadataDate>2001-01-01T00:00:00Z"
            "</xmp:MetadataDate><xmpMM:History" +
            (isStructure ? " rdf:parseType=\"Resource\">" : ">") + history +
            "</xmpMM:History></rdf:Description></rdf:RDF></x:xmpmeta>";
        // Each form gets its own folder, since MakeFileWithPacket uses fixed file names. The clip
        // is declared later and so is released before the folder.
        const TemporaryFolder folder;
        const KRX::String path = MakeFileWithPacket(folder, PacketForm::kWav, packet);
        const auto listHistory = [&]
        {
            std::vector<XMP::Node> nodes = XMP::ReadFile(path).ListNodes();
            std::erase_if(nodes, [](const XMP::Node& inNode) { return !inNode.mPath.starts_with("xmpMM:History"); });
            return nodes;
        };
        const std::vector<XMP::Node> before = listHistory();
        // Guards the comparison at the end, where two empty lists would be equal as well.
        ASSERT_FALSE(before.empty());

        // The file's date is later than its last save, so that its content counts as changed.
        EXPECT_EQ(GiveIDs(path).mDocumentID, GuidFromText("xmp.did:take"));
        const Imported clip = mLibrary.Import(path);
        EXPECT_EQ(IDsOf(clip).mDocumentID, GuidFromText("xmp.did:take"));
        SetTape(clip, u"Roll");
        WaitForWriter();
        EXPECT_EQ(GetStoredTape(path), "Roll");
        EXPECT_EQ(XMP::ReadFile(path).GetText(kDocumentID), "xmp.did:take");
        EXPECT_EQ(listHistory(), before);
    }
}
} // namespace
} // namespace QLN
