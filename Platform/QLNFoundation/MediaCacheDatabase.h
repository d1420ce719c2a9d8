#pragma once

#include "KRXFoundation/Unknown.h"

#include <optional>

namespace QLN
{
/// The class is always known to the class factory.
inline constexpr KRX::Guid kMediaCacheDatabaseClassID{"102BFB4C-1980-4E77-87DF-17B03D5B09DB"};

/// What a cache file was made from, and what it holds.
struct MediaCacheKey
{
    KRX::Guid mDocumentID;
    KRX::Guid mContentStateID;
    std::int32_t mStreamIndex = 0;
    std::string mKind; ///< "cfa" or "pek", and the sample rate: "pek48000".
};

/// Remembers where the cache files of media are. Several processes may share it. [any thread]
class IMediaCacheDatabase : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"72369F05-706F-4E24-BD79-6FA013A8D411"};

    /// The file last registered under that key, if it still exists. Whether its content is good, the caller checks.
    virtual std::optional<KRX::String> FindCacheFile(const MediaCacheKey& inKey) = 0;

    /// Takes the place of what was registered under that key, and of what was registered for that file.
    virtual KRX::Result RegisterCacheFile(const MediaCacheKey& inKey, KRX::StringView inMediaPath,
                                          KRX::StringView inCachePath) = 0;
};

/// Names the database's file; it and its folder are made when first needed. Until then, and with an empty path, the
/// database lives in memory. [any thread]
KRX_EXPORT void SetMediaCacheDatabaseFile(KRX::StringView inPath);
} // namespace QLN
