/*
 * Keeps picture frames in memory and lets several frames share one block of pixels until one of
 * them is written to. A frame is fixed bounds plus a State behind a mutex, and the State holds a
 * counted reference to a PixelStore. Twinning copies the State and so only adds a reference; the
 * copy of the pixels is put off until GetWriteablePixels finds the store shared. CreatePixmere
 * checks the size limits that the arithmetic elsewhere relies on, and ReadPixels and WritePixels
 * turn the bottom-up memory into rows counted from the top. An address or a set of rows holds no
 * reference, so the caller's frame has to outlive it.
 */
#include "Pixmere/Pixmere.h"

#include "KRXFoundation/Implements.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace PXM
{
namespace
{
// The limit also keeps a row's bytes within 32 bits, which GetRowBytes needs for its product.
constexpr std::int64_t kMaxFrameBytes = std::int64_t{1} << 30;
constexpr std::int32_t kBytesPerPixel = sizeof(Pixel);

/// The pixels of one frame, or of several twins.
class PixelStore final : public KRX::Implements<>
{
public:
    /// Null when memory is short. The C allocator knows which of its pages are zero already, and leaves those alone.
    static KRX::InterfaceRef<PixelStore> MakeBlank(std::size_t inSize) { return Adopt(std::calloc(inSize, 1)); }

    // The bytes are uninitialised between malloc and memcpy, and nobody else can see the store
    // yet. Null when memory is short, like MakeBlank.
    static KRX::InterfaceRef<PixelStore> MakeCopy(const PixelStore& inOther, std::size_t inSize)
    {
        auto copy = Adopt(std::malloc(inSize));
        if (copy)
            std::memcpy(copy->GetBytes(), inOther.GetBytes(), inSize);
        return copy;
    }

    using Memory = std::unique_ptr<void, decltype(&std::free)>;
    explicit PixelStore(Memory inMemory) : mMemory(std::move(inMemory)) {}

    std::uint8_t* GetBytes() const { return static_cast<std::uint8_t*>(mMemory.get()); }
    // True while more than one State refers to the store. The answer holds only under the mutex of
    // the frame that asks: with a count of one, that frame's State is the sole holder, and
    // MakeTwin needs the same mutex to add another.
    bool IsShared() const { return !HasOneReference(); }

private:
    static KRX::InterfaceRef<PixelStore> Adopt(void* inMemory)
    {
        // The memory gets its owner before MakeRef runs, so it is freed even if making the store
        // throws.
        return inMemory != nullptr ? KRX::MakeRef<PixelStore>(Memory(inMemory, &std::free)) : nullptr;
    }

    const Memory mMemory;
};

class Pixmere final : public KRX::Implements<KWK::IVideoFrame, IFramePixelLayout, IFramePixelMemory, IFrameDrawFailure,
                                             IVideoFrameMemoryAccess, KRX::Self<Pixmere>>
{
public:
    static constexpr KRX::Guid kIID{"B2F06D58-91C3-4E7A-8D45-3A6C0E9F71B8"};

    /// All that can change.
    struct State
    {
        KRX::InterfaceRef<PixelStore> mPixels;
        KWK::PixelAspectRatio mPixelAspectRatio;
        KRX::Rect mAlphaBounds;
        KWK::FieldOrder mFieldType = KWK::FieldOrder::kProgressive;
        KWK::FieldOrder mSecondFieldType = KWK::FieldOrder::kProgressive;
        KWK::AlphaType mAlphaType = KWK::AlphaType::kStraight;
        bool mAlphaCorrected = false;
        bool mPrepared = false;
    };

    // The bounds stay out of State because they never change, so they are read without the lock.
    Pixmere(const KRX::Rect& inBounds, State inState) : mBounds(inBounds), mState(std::move(inState)) {}

    // Counts holders of the frame itself, whereas PixelStore::IsShared counts frames that hold the
    // pixels. A frame with one holder can still share its pixels with a twin.
    bool IsShared() const { return !HasOneReference(); }

    KWK::VideoFrameRef MakeTwin() const
    {
        // The lock covers the copy of the whole State, so the twin gets pixels and properties that
        // belong together.
        const std::lock_guard lock(mMutex);
        return KRX::MakeRef<Pixmere>(mBounds, mState);
    }

    // KWK::IVideoFrame
    KRX::Rect GetBounds() const override { return mBounds; }
    KWK::PixelAspectRatio GetPixelAspectRatio() const override { return Get(&State::mPixelAspectRatio); }
    void SetPixelAspectRatio(KWK::PixelAspectRatio inRatio) override { Set(&State::mPixelAspectRatio, inRatio); }
    KWK::PixelFormat GetPixelFormat() const override { return KWK::PixelFormat::kBGRA; }
    bool GetPreparedFlag() const override { return Get(&State::mPrepared); }
    void SetPreparedFlag(bool inPrepared) override { Set(&State::mPrepared, inPrepared); }
    KWK::FieldOrder GetFieldType() const override { return Get(&State::mFieldType); }
    KWK::FieldOrder GetSecondFieldType() const override { return Get(&State::mSecondFieldType); }
    KWK::AlphaType GetAlphaType() const override { return Get(&State::mAlphaType); }
    void SetAlphaType(KWK::AlphaType inType) override { Set(&State::mAlphaType, inType); }
    bool HasAlphaChannel() const override { return true; }
    bool IsAlphaCorrected() const override { return Get(&State::mAlphaCorrected); }
    void SetAlphaCorrected(bool inCorrected) override { Set(&State::mAlphaCorrected, inCorrected); }
    KRX::Rect GetAlphaBounds() const override { return Get(&State::mAlphaBounds); }
    void SetAlphaBounds(const KRX::Rect& inBounds) override { Set(&State::mAlphaBounds, inBounds); }

    void SetFieldType(KWK::FieldOrder inFirst, KWK::FieldOrder inSecond) override
    {
        // Both fields change under one lock, which two calls of Set would not give: a twin made in
        // between would carry one old and one new value.
        const std::lock_guard lock(mMutex);
        mState.mFieldType = inFirst;
        mState.mSecondFieldType = inSecond;
    }

    KWK::VideoFrameRef GetFieldFrame() const override
    {
        KWK::VideoFrameRef frame;
        // The new frame is blank and takes over only format, bounds and aspect ratio. If creation
        // fails, the reference is left null, since CreatePixmere assigns it only on success.
        CreatePixmere(GetPixelFormat(), mBounds, GetPixelAspectRatio(), frame);
        return frame;
    }

    // IFramePixelLayout
    std::int32_t GetRowBytes() const override { return mBounds.GetWidth() * kBytesPerPixel; }

    // IFramePixelMemory
    const std::uint8_t* GetPixels() const override
    {
        const std::lock_guard lock(mMutex);
        return mState.mPixels->GetBytes();
    }

    std::uint8_t* GetWriteablePixels() override
    {
        const std::lock_guard lock(mMutex);
        // Twins have mutexes of their own, but share the store's reference count. Replacing
        // mPixels below drops this frame's share, and the twins keep the old bytes at the old
        // address; an address got from this frame earlier may then be dead.
        if (mState.mPixels->IsShared())
        {
            auto copy = PixelStore::MakeCopy(*mState.mPixels, GetMemorySize());
            if (!copy)
                return nullptr;
            mState.mPixels = std::move(copy);
        }
        // The caller may write alpha anywhere, so narrower bounds can't be trusted from here on.
        // Bounds that are set before asking for the address are lost; they have to be set after
        // it.
        mState.mAlphaBounds = mBounds;
        return mState.mPixels->GetBytes();
    }

    // IFrameDrawFailure
    void OnDrawFailed() override
    {
        // GetWriteablePixels takes the mutex itself, and std::mutex can't be locked twice by one
        // thread, so this method must not hold it. Shared pixels are first copied, so twins keep
        // their picture.
        if (std::uint8_t* pixels = GetWriteablePixels())
            std::memset(pixels, 0, GetMemorySize());
    }

    // IVideoFrameMemoryAccess
    std::size_t GetMemorySize() const override { return static_cast<std::size_t>(GetRowBytes()) * mBounds.GetHeight(); }

private:
    template <class Value>
    Value Get(Value State::*inMember) const
    {
        const std::lock_guard lock(mMutex);
        return mState.*inMember;
    }

    template <class Value>
    void Set(Value State::*inMember, const Value& inValue)
    {
        const std::lock_guard lock(mMutex);
        mState.*inMember = inValue;
    }

    const KRX::Rect mBounds;
    mutable std::mutex mMutex;
    State mState; ///< Guarded by mMutex.
};

/// Turns the frame's bottom-up memory, which inAccess gives, into rows from the top.
template <class PixelType, class Access>
PixelRows<PixelType> RowsOf(const KWK::VideoFrameRef& inFrame, Access inAccess)
{
    // Works through the interfaces alone, so a frame of another class will do if it offers both
    // and is kBGRA.
    const KRX::Rect bounds = inFrame->GetBounds();
    const auto layout = inFrame.Query<IFramePixelLayout>();
    const auto memory = inFrame.Query<IFramePixelMemory>();
    if (!layout || !memory || inFrame->GetPixelFormat() != KWK::PixelFormat::kBGRA)
        return {};
    // Called after the checks, because asking for writeable pixels has effects: it may copy them,
    // and it resets the alpha bounds.
    auto* const bottomLeft = reinterpret_cast<PixelType*>((memory.Get()->*inAccess)());
    if (bottomLeft == nullptr)
        return {};
    const std::ptrdiff_t stride = layout->GetRowBytes() / kBytesPerPixel;
    // Starts at the top row, which is last in memory, and steps backwards. For 4 by 3 pixels the
    // stride is 4, so row 0 begins at pixel 8, row 1 at 4 and row 2 at 0.
    return {bottomLeft + (bounds.GetHeight() - 1) * stride, -stride, bounds.GetWidth(), bounds.GetHeight()};
}
} // namespace

KRX::Result CreatePixmere(KWK::PixelFormat inFormat, const KRX::Rect& inBounds,
                          KWK::PixelAspectRatio inPixelAspectRatio, KWK::VideoFrameRef& outFrame)
{
    if (inFormat != KWK::PixelFormat::kBGRA)
        return kKRUnsupported;
    // Taken in 64 bits, as the difference of two 32-bit edges can exceed 32 bits.
    const std::int64_t width = std::int64_t{inBounds.mRight} - inBounds.mLeft;
    const std::int64_t height = std::int64_t{inBounds.mBottom} - inBounds.mTop;
    if (width <= 0 || height <= 0)
        return kKRInvalidFrameSize;
    // Dividing avoids a product that could overflow. With a height of 1080, 268435456 / 1080
    // allows a width up to 248551.
    if (width > kMaxFrameBytes / kBytesPerPixel / height)
        return kKRImageTooLarge;

    auto pixels = PixelStore::MakeBlank(static_cast<std::size_t>(width * height * kBytesPerPixel));
    if (!pixels)
        return kKROutOfMemory;
    // The members not listed keep their defaults. The alpha bounds start as the whole frame,
    // although nothing shows yet.
    outFrame = KRX::MakeRef<Pixmere>(inBounds, Pixmere::State{std::move(pixels), inPixelAspectRatio, inBounds});
    return kKRNoError;
}

void MakeWriteablePixmere(KWK::VideoFrameRef& ioFrame)
{
    // A plain pointer, because the query's own reference would count as a second holder.
    // A frame of somebody else's making can't be twinned, and stays.
    const Pixmere* const frame = KRX::Query<Pixmere>(&*ioFrame).Get();
    // The twin is complete before the assignment lets go of the old frame, which ioFrame alone may
    // be keeping alive for this function.
    if (frame != nullptr && frame->IsShared())
        ioFrame = frame->MakeTwin();
}

PixelRows<const Pixel> ReadPixels(const KWK::VideoFrameRef& inFrame)
{
    return RowsOf<const Pixel>(inFrame, &IFramePixelMemory::GetPixels);
}

PixelRows<Pixel> WritePixels(const KWK::VideoFrameRef& ioFrame)
{
    return RowsOf<Pixel>(ioFrame, &IFramePixelMemory::GetWriteablePixels);
}
} // namespace PXM
