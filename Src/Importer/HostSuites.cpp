/*
 * Lets plug-ins call back into the library through tables of plain functions. RegisterHostSuites
 * registers the tables by name. A plug-in's call enters through Caught, which stops exceptions at
 * the border, and reaches a function that checks its arguments and, where it takes an instance ID,
 * uses Find to get the importer or the AutoSessionID behind it. The outcome goes back as a suite
 * result, with ToSuiteResult reducing a KRX::Result to success or failure. The filter functions
 * take no ID, as they depend on the file type alone.
 */
#include "Src/Importer/HostSuites.h"

#include "HoneywortSupport/HoneywortSupport.h"
#include "KRXFoundation/StringUtils.h"
#include "Pixmere/RastelConversions.h"
#include "QLN/Inc/Importer/Importer.h"
#include "SDK/ImporterSuites.h"
#include "Socketry/CallbackInstanceID.h"
#include "Src/ImportableFileFilterForPlugins.h"
#include "Src/Importer/AutoSessionID.h"
#include "Tarnwell/VideoSource.h"
#include "zefkit/Contract.h"

#include <span>

namespace QLN
{
namespace
{
/// A function as a suite's table holds it: whatever it throws becomes a result, since the caller may be plain C.
template <auto Function, std::int32_t ResultOfException, class... Arguments>
std::int32_t Caught(Arguments... inArguments) noexcept
{
    // The tables don't spell out Arguments. It is deduced from the type of the table field being
    // initialized, so Function must be callable with what that field declares.
    try
    {
        return Function(inArguments...);
    }
    catch (...)
    {
        return ResultOfException;
    }
}

template <class Face>
KRX::InterfaceRef<Face> Find(std::int32_t inID)
{
    return GetRefFromCallbackInstanceID(inID).Query<Face>();
}

std::int32_t ToSuiteResult(KRX::Result inResult)
{
    return KRX::ResultFailed(inResult) ? kSuiteResultFailed : kSuiteResultOk;
}

/// Copies the text and a NUL, or nothing if they don't fit.
bool CopyText(const std::string& inText, char* outBuffer, std::uint32_t inSize)
{
    // There must be room for the NUL: "abc" needs 4 bytes, so a size of 3 copies nothing and a
    // size of 4 copies all. A size of 0 always fails.
    if (inText.size() >= inSize)
        return false;
    std::copy_n(inText.c_str(), inText.size() + 1, outBuffer);
    return true;
}

// Deferred Processing

std::int32_t QueueDeferredWork(std::int32_t inID, std::int32_t inFileStream, std::int32_t inUnused)
{
    if (inID == kNoCallbackInstanceID)
        return kSuiteResultBadParameter;
    // An ID that leads to no IDeferredProcessing is no error: the request is dropped and the call
    // succeeds. Only kNoCallbackInstanceID is refused.
    if (const auto importer = Find<IDeferredProcessing>(inID))
        importer->QueueDeferredProcessing(inFileStream, inUnused);
    return kSuiteResultOk;
}

std::int32_t SetImporterPending(std::int32_t inID, bool inPending)
{
    if (inID == kNoCallbackInstanceID)
        return kSuiteResultBadParameter;
    if (const auto importer = Find<Importer>(inID))
        importer->SetIsPending(inPending);
    return kSuiteResultOk;
}

// File Registration

std::int32_t RegisterDependentFile(std::int32_t inID, const char* inKey, const char* inPath)
{
    if (inID == kNoCallbackInstanceID || inKey == nullptr || inPath == nullptr)
        return kSuiteResultBadParameter;
    const auto session = Find<AutoSessionID>(inID);
    // Unlike in the deferred processing functions, a missing object is reported, so the plug-in
    // learns that its path wasn't recorded.
    if (!session)
        return kSuiteResultFailed;
    session->SetDependency(KRX::MakeString(inKey), KRX::StringUtils::CodePageMultiByteToUnicode16(inPath));
    return kSuiteResultOk;
}

std::int32_t GetDependentFile(std::int32_t inID, const char* inKey, char* outPath, std::uint32_t inSize)
{
    if (inID == kNoCallbackInstanceID || inKey == nullptr || outPath == nullptr || inSize == 0)
        return kSuiteResultBadParameter;
    const auto session = Find<AutoSessionID>(inID);
    if (!session)
        return kSuiteResultFailed;
    const std::string path = KRX::StringUtils::ToMultiByte(session->GetDependency(KRX::MakeString(inKey)));
    // An empty path and a buffer that is too small give the same result, and both leave outPath as
    // it was. The size is compared with the converted multi-byte text, not with the UTF-16 path.
    return !path.empty() && CopyText(path, outPath, inSize) ? kSuiteResultOk : kSuiteResultFailed;
}

std::int32_t UnregisterDependentFile(std::int32_t inID, const char* inKey)
{
    if (inID == kNoCallbackInstanceID || inKey == nullptr)
        return kSuiteResultBadParameter;
    const auto session = Find<AutoSessionID>(inID);
    if (!session)
        return kSuiteResultFailed;
    session->DeleteDependency(KRX::MakeString(inKey));
    return kSuiteResultOk;
}

// File filters

std::int32_t GetFilterSize(std::int32_t inType, std::int32_t* outSize)
{
    if (outSize == nullptr)
        return kSuiteResultBadParameter;
    // The size counts the NUL, so it can be passed straight to GetFilter. A text of 12 bytes gives
    // 13, which CopyText accepts, while 12 would be too small. A type without text gives 0 and an
    // error.
    const auto text = GetFileFilterText(inType);
    *outSize = text ? static_cast<std::int32_t>(text->size() + 1) : 0;
    return text ? kSuiteResultOk : kSuiteResultBadType;
}

std::int32_t GetFilter(std::int32_t inType, std::uint32_t inSize, char* outBuffer)
{
    if (outBuffer == nullptr || inSize == 0)
        return kSuiteResultBadParameter;
    const auto text = GetFileFilterText(inType);
    if (!text)
        return kSuiteResultBadParameter;
    return CopyText(*text, outBuffer, inSize) ? kSuiteResultOk : kSuiteResultBufferTooSmall;
}

// Importer File Manager

std::int32_t DeclareStreamFileCount(std::int32_t inID, std::int32_t inFileStream, std::int32_t inCount)
{
    const auto importer = Find<Importer>(inID);
    return importer ? ToSuiteResult(importer->SetStreamFileCount(inFileStream, inCount)) : kSuiteResultBadParameter;
}

// Rastel Cache

std::int32_t HandOver(RastelHand inRastel, RastelHand* outRastel)
{
    *outRastel = inRastel;
    // The handle is stored even if it is null, so a failed conversion doesn't leave an old value
    // in outRastel.
    return inRastel != nullptr ? kSuiteResultOk : kSuiteResultFailed;
}

std::int32_t CacheFrame(std::int32_t inID, std::int32_t inFileStream, RastelHand inRastel, std::int32_t inFrameNumber)
{
    const auto frame = PXM::GetRastelHandFrameMapping(inRastel).Query<KWK::IVideoFrame>();
    const auto importer = Find<Importer>(inID);
    if (!frame || !importer)
        return kSuiteResultBadParameter;
    return ToSuiteResult(importer->AddFrameToCache(frame, inFileStream, inFrameNumber));
}

std::int32_t FindCachedFrame(std::int32_t inID, std::int32_t inFileStream, std::int32_t inFrameNumber,
                             std::int32_t inFormatCount, const FrameFormatRequest* inFormats, RastelHand* outRastel)
{
    const auto importer = Find<Importer>(inID);
    // The count must be known to be positive before the span is made, since a negative one would
    // become a huge unsigned size.
    if (outRastel == nullptr || inFormatCount <= 0 || inFormats == nullptr || !importer)
        return kSuiteResultBadParameter;

    TWL::FrameFormats formats;
    for (const FrameFormatRequest& request : std::span(inFormats, inFormatCount))
        formats.push_back(
            {PXM::SDKToTWLPixelFormat(request.mPixelFormat), KRX::Rect::OfSize(request.mWidth, request.mHeight)});

    KWK::VideoFrameRef frame;
    if (KRX::ResultFailed(importer->GetFrameFromCache(frame, inFileStream, inFrameNumber, formats)))
        return kSuiteResultFailed;
    return HandOver(PXM::NewRastelFromVideoFrame(frame), outRastel);
}

std::int32_t CacheRawFrame(std::int32_t inID, RastelHand inRastel, std::int32_t inKey)
{
    // Memory access is enough here, where CacheFrame needs an IVideoFrame. A single key stands in
    // for the file stream and frame number.
    const auto memory = PXM::GetRastelHandFrameMapping(inRastel);
    const auto importer = Find<Importer>(inID);
    if (!memory || !importer)
        return kSuiteResultBadParameter;
    return ToSuiteResult(importer->AddRawFrameToCache(memory, inKey));
}

std::int32_t FindCachedRawFrame(std::int32_t inID, std::int32_t inKey, RastelHand* outRastel)
{
    const auto importer = Find<Importer>(inID);
    if (outRastel == nullptr || !importer)
        return kSuiteResultBadParameter;

    KRX::InterfaceRef<PXM::IVideoFrameMemoryAccess> memory;
    if (KRX::ResultFailed(importer->GetRawFrameFromCache(memory, inKey)))
        return kSuiteResultFailed;
    return HandOver(PXM::NewRastelFromVideoMemoryAccess(memory), outRastel);
}

// The entries are positional and must follow the order of the suite's fields. A plug-in can't tell
// an exception from an ordinary failure here, as both give kSuiteResultFailed.
constexpr RastelCacheSuite kRastelCacheSuite{
    Caught<CacheFrame, kSuiteResultFailed>,
    Caught<FindCachedFrame, kSuiteResultFailed>,
    Caught<CacheRawFrame, kSuiteResultFailed>,
    Caught<FindCachedRawFrame, kSuiteResultFailed>,
};

// In this suite an exception has a result of its own, so it stays distinct from the bad parameter
// given for a missing ID.
constexpr DeferredProcessingSuite kDeferredProcessingSuite{
    Caught<QueueDeferredWork, kSuiteResultException>,
    Caught<SetImporterPending, kSuiteResultException>,
};

constexpr FileRegistrationSuite kFileRegistrationSuite{
    Caught<RegisterDependentFile, kSuiteResultFailed>,
    Caught<GetDependentFile, kSuiteResultFailed>,
    Caught<UnregisterDependentFile, kSuiteResultFailed>,
};

constexpr ImporterFileManagerSuite kImporterFileManagerSuite{
    Caught<DeclareStreamFileCount, kSuiteResultException>,
};

constexpr FileFilterSuite kFileFilterSuite{
    Caught<GetFilterSize, kSuiteResultFailed>,
    Caught<GetFilter, kSuiteResultFailed>,
};

void Register(std::string_view inName, const void* inTable)
{
    // The registration is itself an argument of the check, so removing the check would remove the
    // registration. One version serves all the suites, so a change to it applies to them all.
    zefkit::Ensure(HoneywortSupport::RegisterSuite(inName, kSuiteVersion, inTable) == kKRNoError,
                   "sperr == kKRNoError");
}
} // namespace

void RegisterHostSuites()
{
    // The tables are passed by address. They have static storage, so the pointers stay valid after
    // this function returns.
    Register(kRastelCacheSuiteName, &kRastelCacheSuite);
    Register(kDeferredProcessingSuiteName, &kDeferredProcessingSuite);
    Register(kFileRegistrationSuiteName, &kFileRegistrationSuite);
    Register(kImporterFileManagerSuiteName, &kImporterFileManagerSuite);
    Register(kFileFilterSuiteName, &kFileFilterSuite);
}
} // namespace QLN
