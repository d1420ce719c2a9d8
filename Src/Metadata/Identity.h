#pragma once

#include "KRXFoundation/Guid.h"
#include "KRXFoundation/MixHash.h"
#include "KRXFoundation/Result.h"
#include "XMP/Meta.h"

#include <optional>

// IDs that are made by hashing. They are stored in projects and caches, so what goes into one must never change.
// [any thread]
namespace QLN
{
KRX::Guid HashValueToGuid(const KRX::HashValue& inHash);

/// Makes an ID of pieces, in order: `IDBuilder().AddText("Peaks").AddValue(rate).GetID()`.
class IDBuilder
{
public:
    /// Raises the byte count by the piece's length, then mixes the piece in.
    IDBuilder& AddBytes(const void* inBytes, std::size_t inCount)
    {
        KRX::MixHash::MixInData(mHash, inBytes, inCount);
        return *this;
    }

    /// A text's code units, without a terminator.
    IDBuilder& AddText(std::string_view inText) { return AddBytes(inText.data(), inText.size()); }
    IDBuilder& AddText(KRX::StringView inText) { return AddBytes(inText.data(), inText.size() * sizeof(char16_t)); }

    /// A value as it lies in memory.
    template <class Value>
    IDBuilder& AddValue(const Value& inValue)
    {
        KRX::MixHash::MixInValue(mHash, inValue);
        return *this;
    }

    const KRX::HashValue& GetHash() const { return mHash; }
    KRX::Guid GetID() const { return HashValueToGuid(mHash); }

private:
    KRX::HashValue mHash{};
};

/// The hash of that one piece.
KRX::HashValue HashText(std::string_view inText);

/// The null GUID for an empty text.
KRX::Guid GuidFromText(std::string_view inText);

/// Which recording a file is, and which state its content is in.
struct DocumentIDs
{
    KRX::Guid mDocumentID;
    KRX::Guid mContentStateID;

    friend bool operator==(const DocumentIDs&, const DocumentIDs&) = default;
};

/// The IDs that the XMP of the file at that path gives it; nothing if it gives none, or is null. The file isn't
/// looked at: the reader has noted any change of its content in the XMP.
std::optional<DocumentIDs> ReadDocumentIDsFromXMP(const XMP::Meta& inMeta, const KRX::String& inPath);

/// The IDs of a file whose XMP gives none: they last while its path and its modification time do.
DocumentIDs DeriveDocumentIDsFromPath(const KRX::String& inPath);

/// The first, else the second.
DocumentIDs GetDocumentIDs(const XMP::Meta& inMeta, const KRX::String& inPath);

/// Gives a tree without IDs new ones, and notes those derived for the file in it. They go on holding while the file
/// stays at that path, so its first edit doesn't cost it its cached audio. Anywhere else the new ones hold, since the
/// next file at that path derives the same document ID.
void EnsureIDsKeepingDerivedOnes(XMP::Meta& ioMeta, const KRX::String& inPath);

/// The IDs that an importer of the file would have. With inAllowWrite, missing ones may be made and written into it.
/// Fails only for a file that doesn't exist, with kKRFileNotFound.
KRX::Result GetDocumentIDAndContentStateFromPath(const KRX::String& inPath, bool inAllowWrite, KRX::Guid& outDocumentID,
                                                 KRX::Guid& outContentStateID);
} // namespace QLN
