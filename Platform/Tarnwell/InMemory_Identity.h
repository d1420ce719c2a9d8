#pragma once

#include "KRXFoundation/Unknown.h"
#include "Kestwick/BinaryData.h"

namespace TWL::InMemory
{
/// The face of an in-memory medium through which a sequence tells its audio from that of any other.
class IAudioIdentity : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"9E41C7D2-35B8-4F60-A1C9-08D7E5B2F463"};

    virtual KWK::BinaryData GetAudioIdentity() const = 0;
};
} // namespace TWL::InMemory
