/*
 * Keeps a document's IDs and history in a metadata tree, and judges by them whether a file's
 * content has changed since it was last noted. Events go to the end of the history through Append,
 * and FindEvent answers questions by walking back from the newest. Saves and content changes carry
 * a stamp in their parameters, and TestContent holds the newest stamp against the file. Methods
 * that add events ask CanTakeEvents first, since the history may be something other than an array.
 */
#include "XMP/Document.h"

#include "KRXFoundation/Guid.h"
#include "KRXFoundation/StringUtils.h"
#include "XMP/Content.h"
#include "XMP/Internal.h"

#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <charconv>

namespace XMP
{
namespace
{
constexpr const char* kDocumentID = "DocumentID";
constexpr const char* kOriginalDocumentID = "OriginalDocumentID";
constexpr const char* kInstanceID = "InstanceID";
constexpr const char* kHistory = "History";
constexpr const char* kMetadataDate = "MetadataDate";

constexpr const char* kActionCreated = "created";
constexpr const char* kActionEdited = "edited";
constexpr const char* kActionSaved = "saved";
constexpr const char* kPartEverything = "/";

// A stamp reads "modified 1235865610000000000, content 1234567890".
constexpr std::string_view kStampTimeLabel = "modified ";
constexpr std::string_view kStampDigestLabel = ", content ";

/// One item of the history. An empty text is a field that is absent.
struct Event
{
    std::string mAction;
    std::string mInstanceID;
    std::string mChanged; ///< Parts, with ";" between them. None means all.
    std::string mParameters;
    std::string mWhen{};
    std::string mSoftwareAgent{};
};

// Reading and writing both go through this table, so a field added to Event is stored only if it
// is listed here.
constexpr std::array kEventFields{
    std::pair{"action", &Event::mAction},   std::pair{"instanceID", &Event::mInstanceID},
    std::pair{"changed", &Event::mChanged}, std::pair{"parameters", &Event::mParameters},
    std::pair{"when", &Event::mWhen},       std::pair{"softwareAgent", &Event::mSoftwareAgent},
};

Path Managed(std::string_view inProperty)
{
    return {Schema::kMediaManagement, inProperty};
}

std::string MakeID(std::string_view inScheme, const KRX::Guid& inGuid)
{
    return std::string(inScheme) + KRX::StringUtils::ToMultiByte(inGuid.AsString());
}

std::string MakeInstanceID(const KRX::Guid& inGuid = KRX::Guid::CreateUnique())
{
    return MakeID("xmp.iid:", inGuid);
}

std::string StampToText(const FileStamp& inStamp)
{
    std::string text = std::string(kStampTimeLabel) + std::to_string(inStamp.mModificationTime);
    if (!inStamp.mContentDigest.empty())
        text.append(kStampDigestLabel).append(inStamp.mContentDigest);
    return text;
}

std::optional<FileStamp> ReadStamp(const Event& inEvent)
{
    const std::string& text = inEvent.mParameters;
    if (!text.starts_with(kStampTimeLabel))
        return {};
    FileStamp stamp;
    const auto [rest, error] =
        std::from_chars(text.data() + kStampTimeLabel.size(), text.data() + text.size(), stamp.mModificationTime);
    // The digest runs to the end of the text, whose closing zero bounds the search. Without the
    // label the stamp just has no digest; without a number there is no stamp.
    if (std::string_view(rest).starts_with(kStampDigestLabel))
        stamp.mContentDigest = rest + kStampDigestLabel.size();
    return error == std::errc() ? std::optional(stamp) : std::nullopt;
}

/// The newest event that passes the test.
template <class Test>
std::optional<Event> FindEvent(const Meta& inMeta, Test inTest)
{
    const Path history = Managed(kHistory);
    // Items count from 1 and Append adds at the end, so counting down meets the newest first.
    for (std::int32_t index = inMeta.CountItems(history); index > 0; --index)
    {
        Event event;
        for (const auto& [name, member] : kEventFields)
            event.*member = inMeta.GetText(history.Item(index).Field(Schema::kResourceEvent, name)).value_or("");
        if (inTest(event))
            return event;
    }
    return {};
}

std::optional<Event> GetLastEvent(const Meta& inMeta)
{
    return FindEvent(inMeta, [](const Event&) { return true; });
}

std::optional<FileStamp> GetLastStamp(const Meta& inMeta)
{
    const std::optional<Event> event = FindEvent(inMeta, ReadStamp);
    return event ? ReadStamp(*event) : std::nullopt;
}

/// A change of "/content/audio" is one of "/content", and a change of "/" is one of both.
bool Changes(const Event& inEvent, std::string_view inPart)
{
    // The closing slash keeps whole names together: "/content/" begins "/content/audio/" but not
    // "/contents/".
    const auto contains = [](std::string_view inWhole, std::string_view inPiece)
    { return inWhole == kPartEverything || (std::string(inPiece) + '/').starts_with(std::string(inWhole) + '/'); };
    for (std::string_view rest = inEvent.mChanged; !rest.empty();)
    {
        const std::string_view part = rest.substr(0, rest.find(';'));
        if (!part.empty() && (contains(part, inPart) || contains(inPart, part)))
            return true;
        // The separator goes too. After the last part there is none, hence the bound:
        // remove_prefix must not exceed the length.
        rest.remove_prefix(std::min(rest.size(), part.size() + 1));
    }
    return inEvent.mChanged.empty();
}

std::optional<std::time_t> GetLastSaveTime(const Meta& inMeta)
{
    std::optional<std::time_t> latest;
    for (const std::string& text :
         {inMeta.GetText({Schema::kBasic, kMetadataDate}).value_or(""), GetLastEvent(inMeta).value_or(Event()).mWhen})
    {
        // A text that is no date is skipped. An empty optional orders below any value, so the
        // first date found replaces it.
        if (const std::optional<DateTime> date = DateTime::FromText(text))
            latest = std::max(latest, std::optional(date->ToTime()));
    }
    return latest;
}

/// Another program may have left something else in its place, which is not ours to replace.
bool CanTakeEvents(const Meta& inMeta)
{
    const Path history = Managed(kHistory);
    return !inMeta.Has(history) || inMeta.IsArray(history);
}

/// Answers the event's date.
std::string Append(Meta& ioMeta, Event inEvent)
{
    inEvent.mWhen = DateTime::InLocalZone(std::time(nullptr)).ToText();
    inEvent.mSoftwareAgent = GetClientText();
    const Path item = ioMeta.AppendStructure(Managed(kHistory));
    for (const auto& [name, member] : kEventFields)
    {
        if (!(inEvent.*member).empty())
            ioMeta.SetText(item.Field(Schema::kResourceEvent, name), inEvent.*member);
    }
    ioMeta.SetText(Managed(kInstanceID), inEvent.mInstanceID);
    return inEvent.mWhen;
}
} // namespace

std::string Document::GetDocumentID() const
{
    return mMeta.GetText(Managed(kDocumentID)).value_or("");
}

std::string Document::GetPartChangeID(std::string_view inPart) const
{
    // A save names only "/metadata", so a search for "/content" passes it over, and the content's
    // change ID outlasts our saves.
    const auto namesChange = [&](const Event& inEvent)
    { return !inEvent.mInstanceID.empty() && Changes(inEvent, inPart); };
    return FindEvent(mMeta, namesChange).value_or(Event()).mInstanceID;
}

std::optional<Document::Origin> Document::GetOrigin() const
{
    const std::optional<Event> event =
        FindEvent(mMeta, [](const Event& inEvent) { return inEvent.mAction == kActionCreated; });
    return event ? std::optional(Origin{event->mInstanceID, event->mParameters}) : std::nullopt;
}

ContentState Document::TestContent(const KRX::String& inPath, const DateTime& inFileDate) const
{
    const std::optional<FileStamp> stamp = GetLastStamp(mMeta);
    if (stamp && stamp->mModificationTime == KRX::File::GetLastModificationTime(inPath))
        return ContentState::kUnchanged;

    const std::optional<std::time_t> saveTime = GetLastSaveTime(mMeta);
    const bool isLater = saveTime && inFileDate.ToTime() > *saveTime;
    if (!stamp)
        return isLater ? ContentState::kChanged : ContentState::kUnchanged;
    // ComputeDigest answers an empty text when it can't hash. Without the first test, two empty
    // digests would pass for equal content.
    if (stamp->mContentDigest.empty() || stamp->mContentDigest != Content(inPath).ComputeDigest())
        return ContentState::kChanged;
    // The content is the same here, so only the date is left to judge: a copy with an older date
    // is unchanged.
    return isLater ? ContentState::kTouched : ContentState::kUnchanged;
}

void Document::EnsureIDs(const KRX::String& inPath, const std::string& inNote)
{
    if (!GetDocumentID().empty() || !CanTakeEvents(mMeta))
        return;
    Append(mMeta, {kActionCreated, MakeInstanceID(), kPartEverything, inNote});
    // The creation event names "/", so PrepareForSave doesn't take it for an earlier save and
    // replace it. This stamp has no digest, so until a later one brings it, a differing
    // modification time counts as a change.
    PrepareForSave({KRX::File::GetLastModificationTime(inPath).value_or(0), {}});

    const std::string documentID = MakeID("xmp.did:", KRX::Guid::CreateUnique());
    if (!mMeta.Has(Managed(kOriginalDocumentID)))
        mMeta.SetText(Managed(kOriginalDocumentID), documentID);
    mMeta.SetText(Managed(kDocumentID), documentID);
}

void Document::NoteContentChange(const KRX::String& inPath)
{
    if (!CanTakeEvents(mMeta))
        return;
    const KRX::FileStatus status = KRX::File::GetStatus(inPath).value_or(KRX::FileStatus());
    FileStamp stamp{status.mModificationTime, {}};

    // Where the test had no need to read the file, neither is it read here.
    if (!GetLastStamp(mMeta).value_or(FileStamp()).mContentDigest.empty())
        stamp.mContentDigest = Content(inPath).ComputeDigest();

    // The seed has to be made before Append, which changes the content's change ID that goes into
    // it. No clock or random number takes part, or two processes would get different IDs. Without
    // a digest, the modification time and the size stand for the content.
    std::string seed = GetDocumentID() + GetPartChangeID(kPartContent);
    seed +=
        stamp.mContentDigest.empty() ? StampToText(stamp) + ' ' + std::to_string(status.mSize) : stamp.mContentDigest;
    // The 16 bytes of the hash become the GUID as they are; bit_cast compiles only if the sizes
    // match.
    const auto changeID = std::bit_cast<KRX::Guid>(XXH3_128bits(seed.data(), seed.size()));
    Append(mMeta, {kActionEdited, MakeInstanceID(changeID), kPartContent, StampToText(stamp)});
}

void Document::PrepareForSave(const FileStamp& inStamp)
{
    const Event saved{kActionSaved, MakeInstanceID(), kPartMetadata, StampToText(inStamp)};
    if (!CanTakeEvents(mMeta))
    {
        mMeta.SetText(Managed(kInstanceID), saved.mInstanceID);
        mMeta.SetText({Schema::kBasic, kMetadataDate}, DateTime::InLocalZone(std::time(nullptr)).ToText());
        return;
    }

    // Of a run of our saves only the last is kept, or the history would grow with every edit.
    const std::optional<Event> last = GetLastEvent(mMeta);
    // The event must concern the metadata alone and carry a stamp; creations and content changes
    // stay, as GetOrigin and GetPartChangeID look for them. So a save after "created, saved"
    // leaves "created, saved", while one after "created, saved, edited" leaves all three and adds
    // a fourth.
    if (last && last->mChanged == kPartMetadata && ReadStamp(*last))
        mMeta.Delete(Managed(kHistory).Item(mMeta.CountItems(Managed(kHistory))));

    // Append answers the date that it wrote, so the property and the event hold the same text.
    mMeta.SetText({Schema::kBasic, kMetadataDate}, Append(mMeta, saved));
}

void Document::TakeIdentityFrom(const Meta& inSource)
{
    for (const char* const property : {kDocumentID, kOriginalDocumentID, kInstanceID, kHistory})
        mMeta.CopyProperty(inSource, Managed(property));
    // The date goes along because GetLastSaveTime reads it beside the history; the two must belong
    // to the same document.
    mMeta.CopyProperty(inSource, {Schema::kBasic, kMetadataDate});
}
} // namespace XMP
