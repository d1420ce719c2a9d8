#pragma once

#include "KRXFoundation/Time.h"
#include "KRXFoundation/Unknown.h"

namespace KWK
{
enum class SourceKind : std::int32_t
{
    kTimed = 0,
    kStill = 1,     ///< One picture, for as long as it is wanted.
    kOpenEnded = 5, ///< Its duration is not a property of the medium.
};

/// What every stream of pictures or sound has. [any thread]
class ISource : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"AE9C4047-8A9C-479E-A8B7-DFCC8E97538C"};

    virtual KRX::Time GetDuration() const = 0;
    virtual SourceKind GetSourceKind() const = 0;
};
} // namespace KWK
