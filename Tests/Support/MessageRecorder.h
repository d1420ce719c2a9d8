#pragma once

#include "KRXMessaging/MainThread.h"
#include "KRXMessaging/Station.h"

#include <optional>
#include <vector>

namespace Testing
{
/// How long a test waits for something that must happen. Only a failing test ever waits that long.
inline constexpr std::chrono::seconds kPatience{60};

/// Pumps the main thread until the condition holds; false if it never does.
[[nodiscard]] inline bool PumpUntil(const std::function<bool()>& inCondition)
{
    return KRX::MainThread::PumpUntil(inCondition, kPatience);
}

/// Keeps a copy of each message that a station delivers, and so whatever those hold. [the test's own thread]
class MessageRecorder final : private KRX::Listener
{
public:
    explicit MessageRecorder(const KRX::ImmutableString& inStation) : mSubscription(inStation, *this) {}

    /// Pumps until that many messages of the class have come since the last Clear, and gives the last of those.
    template <class Class>
    std::optional<Class> WaitFor(std::size_t inCount = 1)
    {
        if (!PumpUntil([&] { return Recorded<Class>().size() >= inCount; }))
            return std::nullopt;
        return *Recorded<Class>()[inCount - 1];
    }

    /// Delivers what waits, and gives the messages of the class in the order in which they came.
    template <class Class>
    std::vector<Class> Get()
    {
        KRX::MainThread::Pump();
        std::vector<Class> copies;
        for (const Class* message : Recorded<Class>())
            copies.push_back(*message);
        return copies;
    }

    /// Delivers what waits, and gives the class of every message, to compare with `Class::GetClassID()`.
    std::vector<KRX::MessageID> GetIDs()
    {
        KRX::MainThread::Pump();
        std::vector<KRX::MessageID> ids;
        for (const auto& message : mMessages)
            ids.push_back(message->GetID());
        return ids;
    }

    /// Forgets what has come, and what waits.
    void Clear()
    {
        KRX::MainThread::Pump();
        mMessages.clear();
    }

private:
    void HandleMessage(const KRX::Message& inMessage) override { mMessages.push_back(inMessage.Clone()); }

    template <class Class>
    std::vector<const Class*> Recorded() const
    {
        std::vector<const Class*> found;
        for (const auto& message : mMessages)
            if (const Class* wanted = message->As<Class>())
                found.push_back(wanted);
        return found;
    }

    std::vector<std::unique_ptr<KRX::Message>> mMessages;
    KRX::Subscription mSubscription;
};
} // namespace Testing
