#pragma once

#include "KRXFoundation/Implements.h"
#include "QLN/Inc/Importer/IMediaModule.h"

namespace Testing
{
/// A module with formats and no plug-in behind them: it imports nothing.
class FakeModule final : public KRX::Implements<QLN::IMediaModule>
{
public:
    explicit FakeModule(std::vector<QLN::FileDesc> inFormats, std::int32_t inPriority = 0)
        : mFormats(std::move(inFormats)), mPriority(inPriority)
    {
    }

    KRX::String GetMatchName() const override { return u"Fake"; }
    KRX::String GetTitle() const override { return u"Fake"; }
    void GetSupportedInstanceStrings(std::vector<KRX::String>&) const override {}
    std::int32_t GetPriority() const override { return mPriority; }
    bool CheckPriority(std::int32_t inPriority) const override { return inPriority == mPriority; }
    std::int32_t GetDrawType() const override { return 1; }
    bool HasSetup() const override { return false; }
    bool IsSynthetic() const override { return false; }

    void GetSupportedFileTypes(std::vector<QLN::FileDesc>& ioFormats) const override
    {
        ioFormats.insert(ioFormats.end(), mFormats.begin(), mFormats.end());
    }

    KRX::Result CreateMediaInfo(KRX::InterfaceRef<TWL::IMediaInfo>&, KRX::String&, std::int32_t, KWK::BinaryData&,
                                TWL::DependencyMap&, KRX::FrameRate, KRX::FrameRate, const KRX::Rect&,
                                KWK::PixelAspectRatio, bool, bool&, bool, bool) override
    {
        return kKRFileNotSupported;
    }

private:
    const std::vector<QLN::FileDesc> mFormats;
    const std::int32_t mPriority;
};

inline KRX::InterfaceRef<QLN::IMediaModule> MakeFakeModule(std::vector<QLN::FileDesc> inFormats,
                                                           std::int32_t inPriority = 0)
{
    return KRX::MakeRef<FakeModule>(std::move(inFormats), inPriority);
}
} // namespace Testing
