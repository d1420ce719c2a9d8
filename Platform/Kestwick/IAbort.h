#pragma once

#include "KRXFoundation/Unknown.h"

namespace KWK
{
/// Lets a caller stop long work, which asks between its steps.
class IAbort : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"51351F60-243D-4288-8B8E-3A3893D931A3"};

    /// [the thread that does the work]
    virtual bool IsAborted() const = 0;
};
} // namespace KWK
