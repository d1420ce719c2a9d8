#pragma once

#include "XMP/DateTime.h"
#include "XMP/File.h"

namespace XMP
{
inline constexpr const char* kPartMetadata = "/metadata";
inline constexpr const char* kPartContent = "/content";

/// What has happened to a file since its metadata was saved.
enum class ContentState
{
    kUnchanged,
    kTouched, ///< It bears a later date, and reading it showed the same content.
    kChanged,
};

/// The identity of a document, kept in the xmpMM properties of a tree: its IDs, and a history of which parts changed
/// when. Each of our saves stamps its event with the file's modification time and a digest of its content, by which a
/// later process tells an edit of the metadata from one of the content. [one thread at a time for each tree]
class KRX_EXPORT Document
{
public:
    /// The event with which a document began.
    struct Origin
    {
        std::string mChangeID;
        std::string mNote;
    };

    /// Works on that tree itself.
    explicit Document(Meta inMeta) : mMeta(std::move(inMeta)) {}

    /// Empty if the document has none.
    std::string GetDocumentID() const;

    /// Names the last change of that part; empty if the history has none.
    std::string GetPartChangeID(std::string_view inPart) const;

    /// Of the last document that began in this tree.
    std::optional<Origin> GetOrigin() const;

    /// Compares the file with the last stamp. Only a file whose modification time differs from it is read, and without
    /// a digest such a file counts as changed. A tree without a stamp is judged by the file's date, against those of
    /// its saves; one without these too is unchanged.
    ContentState TestContent(const KRX::String& inPath, const DateTime& inFileDate) const;

    /// If the document has no ID, begins one that no other has, for the file as it is now. The note stays with the
    /// origin. A history that is no array, as another program may leave, takes no events: such a document keeps what
    /// it has, and gets no IDs.
    void EnsureIDs(const KRX::String& inPath, const std::string& inNote = {});

    /// Gives the content a new change ID. It depends on the former ID and on the file alone, so every process that
    /// finds this change gives it the same one, whether or not it is ever saved. Nothing happens to a history that
    /// takes no events.
    void NoteContentChange(const KRX::String& inPath);

    /// Notes a change of the metadata, under a new instance ID; in a history that takes no events, by the date and
    /// the instance ID alone.
    void PrepareForSave(const FileStamp& inStamp);

    /// Replaces the IDs and the history with those of another tree.
    void TakeIdentityFrom(const Meta& inSource);

private:
    Meta mMeta;
};
} // namespace XMP
