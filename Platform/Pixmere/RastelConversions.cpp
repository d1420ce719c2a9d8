/*
 * Lends frames to plug-ins as plain handles and numbers, and offers a suite of functions that work
 * on them. One locked table maps each handle to a frame, which it keeps alive until the handle is
 * disposed of, and each world number to a handle. Suite calls look up the frame, take their own
 * reference and ask one of its interfaces outside the lock. PixelWorld registers a handle and a
 * world for a frame to be drawn into, and takes both back when it ends.
 */
#include "Pixmere/RastelConversions.h"

#include "KRXFoundation/Immortal.h"
#include "Pixmere/Pixmere.h"
#include "SDK/ImporterSuites.h"

#include <limits>
#include <map>
#include <mutex>

namespace PXM
{
namespace
{
/// The live handles and worlds. A handle is a serial number, so a stale one never comes to name another picture.
class RastelTable
{
public:
    static RastelTable& Get()
    {
        // The language makes the first call initialise the table just once, even if several
        // threads arrive together.
        static KRX::Immortal<RastelTable> sTable;
        return *sTable;
    }

    RastelHand Add(const KWK::VideoFrameRef& inFrame)
    {
        const std::lock_guard lock(mMutex);
        // The value looks like an aligned pointer but must never be followed. Counting begins at
        // 1, so the first handle is 8 where pointers are aligned to 8, and null stays free to mean
        // none.
        const auto handle = reinterpret_cast<RastelHand>(++mSerialNumber * alignof(Rastel*));
        mFrames.emplace(handle, inFrame);
        return handle;
    }

    // The result is a reference of its own, so the frame survives if another thread disposes of
    // the handle meanwhile.
    KWK::VideoFrameRef Find(RastelHand inRastel)
    {
        const std::lock_guard lock(mMutex);
        const auto found = mFrames.find(inRastel);
        return found != mFrames.end() ? found->second : nullptr;
    }

    /// Gives the frame, so that its pixels are freed outside the lock.
    KWK::VideoFrameRef Remove(RastelHand inRastel)
    {
        const std::lock_guard lock(mMutex);
        // Takes the entry out without destroying it. A handle that isn't in the table gives an
        // empty node and so null, which makes a second removal harmless.
        auto removed = mFrames.extract(inRastel);
        return removed ? std::move(removed.mapped()) : nullptr;
    }

    /// The lowest free number. There are as few worlds as drawing calls under way.
    RastelWorld AddWorld(RastelHand inRastel)
    {
        const std::lock_guard lock(mMutex);
        // emplace inserts nothing if the number is taken, so with 1 and 3 in use the next world is
        // 2. Unlike handles, numbers are used again once removed. Zero is never given out and
        // means that none was free.
        for (RastelWorld world = 1; world < std::numeric_limits<RastelWorld>::max(); ++world)
            if (mWorlds.emplace(world, inRastel).second)
                return world;
        return 0;
    }

    RastelHand FindWorld(RastelWorld inWorld)
    {
        const std::lock_guard lock(mMutex);
        const auto found = mWorlds.find(inWorld);
        return found != mWorlds.end() ? found->second : nullptr;
    }

    void RemoveWorld(RastelWorld inWorld)
    {
        const std::lock_guard lock(mMutex);
        mWorlds.erase(inWorld);
    }

private:
    std::mutex mMutex; ///< Guards all that follows.
    std::uintptr_t mSerialNumber = 0;
    std::map<RastelHand, KWK::VideoFrameRef> mFrames;
    std::map<RastelWorld, RastelHand> mWorlds;
};

/// What the function says of that face of the handle's frame; zero if there is none.
template <class Face, class Function>
auto Ask(RastelHand inRastel, Function inFunction) noexcept
{
    const auto face = RastelTable::Get().Find(inRastel).Query<Face>();
    return face ? inFunction(*face) : decltype(inFunction(*face)){};
}

std::int32_t NewRastel(std::int32_t inWidth, std::int32_t inHeight, SDKPixelFormat inFormat,
                       RastelHand* outRastel) noexcept
try
{
    if (outRastel == nullptr)
        return kSuiteResultBadParameter;
    *outRastel = nullptr;
    KWK::VideoFrameRef frame;
    const KRX::Result result = CreatePixmere(SDKToTWLPixelFormat(inFormat), KRX::Rect::OfSize(inWidth, inHeight),
                                             KWK::kPixelAspectRatio_Unknown, frame);
    if (KRX::ResultFailed(result))
        return result == kKROutOfMemory ? kSuiteResultFailed : kSuiteResultBadParameter;
    *outRastel = NewRastelFromVideoFrame(frame);
    return kSuiteResultOk;
}
catch (const std::bad_alloc&)
{
    return kSuiteResultFailed;
}

/// Never a copy: the address must last as long as the handle, and reading a cached picture must be free.
void* GetPixels(RastelHand inRastel)
{
    // The cast only fits the result type. This path neither copies shared pixels nor resets the
    // alpha bounds; for drawing, PixelWorld has that done beforehand.
    return const_cast<std::uint8_t*>(Ask<IFramePixelMemory>(inRastel, [](auto& inFace) { return inFace.GetPixels(); }));
}

std::int32_t GetRowBytes(RastelHand inRastel)
{
    return Ask<IFramePixelLayout>(inRastel, [](auto& inFace) { return inFace.GetRowBytes(); });
}

std::int32_t GetWidth(RastelHand inRastel)
{
    return Ask<KWK::IVideoFrame>(inRastel, [](auto& inFace) { return inFace.GetBounds().GetWidth(); });
}

std::int32_t GetHeight(RastelHand inRastel)
{
    return Ask<KWK::IVideoFrame>(inRastel, [](auto& inFace) { return inFace.GetBounds().GetHeight(); });
}

SDKPixelFormat GetPixelFormat(RastelHand inRastel)
{
    // For a handle without a frame the zero is the code that the SDK side calls
    // kSDKPixelFormatAny.
    return Ask<KWK::IVideoFrame>(inRastel, [](auto& inFace) { return TWLToSDKPixelFormat(inFace.GetPixelFormat()); });
}

RastelHand GetWorldRastel(RastelWorld inWorld)
{
    return RastelTable::Get().FindWorld(inWorld);
}
} // namespace

// Each call makes a new handle, even for a frame that has one, and each must be disposed of
// separately. A null frame gets a null handle and no entry.
RastelHand NewRastelFromVideoFrame(const KWK::VideoFrameRef& inFrame)
{
    return inFrame ? RastelTable::Get().Add(inFrame) : nullptr;
}

RastelHand NewRastelFromVideoMemoryAccess(const KRX::InterfaceRef<IVideoFrameMemoryAccess>& inMemory)
{
    return NewRastelFromVideoFrame(inMemory.Query<KWK::IVideoFrame>());
}

KWK::VideoFrameRef GetPixmereFromRastel(RastelHand inRastel)
{
    return RastelTable::Get().Find(inRastel);
}

KRX::InterfaceRef<IVideoFrameMemoryAccess> GetRastelHandFrameMapping(RastelHand inRastel)
{
    return GetPixmereFromRastel(inRastel).Query<IVideoFrameMemoryAccess>();
}

void DisposeRastelFromPixmere(RastelHand inRastel)
{
    // The returned reference is dropped here, after Remove has released the lock. The frame itself
    // goes only if nobody else holds it.
    RastelTable::Get().Remove(inRastel);
}

PixelWorld::PixelWorld(const KWK::VideoFrameRef& ioFrame)
{
    // Comes before the handle exists, so shared pixels are already replaced when a plug-in asks
    // for the address. Without writeable pixels, neither handle nor world is made.
    if (const auto memory = ioFrame.Query<IFramePixelMemory>())
        mPixels = memory->GetWriteablePixels();
    if (mPixels == nullptr)
        return;
    mRastel = NewRastelFromVideoFrame(ioFrame);
    mWorld = RastelTable::Get().AddWorld(mRastel);
}

PixelWorld::~PixelWorld()
{
    // The world goes first, so that it never leads to a handle that is already gone.
    RastelTable::Get().RemoveWorld(mWorld);
    DisposeRastelFromPixmere(mRastel);
}

// The names cross over: the SDK's Any is kUnspecified here, and its None is kAny. The conversions
// below therefore cast the number and don't match names, which also carries codes that neither
// enumeration names.
static_assert(KWK::PixelFormat{kSDKPixelFormatAny} == KWK::PixelFormat::kUnspecified &&
                  KWK::PixelFormat{kSDKPixelFormatNone} == KWK::PixelFormat::kAny &&
                  KWK::PixelFormat{kSDKPixelFormatBGRA} == KWK::PixelFormat::kBGRA,
              "both sides use the same codes");

KWK::PixelFormat SDKToTWLPixelFormat(SDKPixelFormat inFormat)
{
    return KWK::PixelFormat{inFormat};
}

SDKPixelFormat TWLToSDKPixelFormat(KWK::PixelFormat inFormat)
{
    return static_cast<SDKPixelFormat>(inFormat);
}

const RastelSuite& GetRastelSuite()
{
    // The functions are matched by position. GetRowBytes, GetWidth and GetHeight have the same
    // type, so the compiler wouldn't notice if they changed places. Being static, the suite stays
    // valid for plug-ins that keep its address.
    static constexpr RastelSuite kSuite{NewRastel, DisposeRastelFromPixmere, GetPixels,     GetRowBytes, GetWidth,
                                        GetHeight, GetPixelFormat,           GetWorldRastel};
    return kSuite;
}
} // namespace PXM
