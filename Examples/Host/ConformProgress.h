#pragma once

#include "KRXMessaging/Station.h"
#include "Sonwright/AudioSource.h"

namespace Host
{
/// Shows the conform queue's messages on the standard error stream: as a bar on a terminal, else as lines.
class ConformProgress final : private KRX::Listener
{
public:
    ConformProgress();

    /// Delivers messages until the source, which has been queued, has no work left, and answers how that ended.
    KRX::Result WaitFor(const SNW::IAudioSourceFile& inSource) const;

private:
    void HandleMessage(const KRX::Message& inMessage) override;
    void Show(const KRX::String& inName, float inProgress) const;
    void EraseBar() const;

    const bool mOnTerminal;
    const KRX::Subscription mSubscription;
};
} // namespace Host
