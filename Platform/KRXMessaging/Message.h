#pragma once

#include "KRXFoundation/Export.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <typeinfo>

namespace KRX
{
using MessageID = std::uint64_t;

/// The same ID for the same type name, in every library of the process.
KRX_EXPORT MessageID HashMessageTypeNameToMessageID(std::string_view inTypeName);

/// What is posted to a station. A message class derives from `MessageOf<Class>` and adds its payload.
class Message
{
public:
    virtual ~Message() = default;

    virtual MessageID GetID() const = 0;
    virtual std::unique_ptr<Message> Clone() const = 0;

    /// This message as that class, or null if it is of another.
    template <class Class>
    const Class* As() const
    {
        return GetID() == Class::GetClassID() ? static_cast<const Class*>(this) : nullptr;
    }
};

template <class Class>
class MessageOf : public Message
{
public:
    static MessageID GetClassID()
    {
        static const MessageID sID = HashMessageTypeNameToMessageID(typeid(Class).name());
        return sID;
    }

    MessageID GetID() const final { return GetClassID(); }
    std::unique_ptr<Message> Clone() const final { return std::make_unique<Class>(static_cast<const Class&>(*this)); }
};
} // namespace KRX
