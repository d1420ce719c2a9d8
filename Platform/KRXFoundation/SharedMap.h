#pragma once

#include "KRXFoundation/SharedObject.h"

#include <map>
#include <optional>

namespace KRX
{
/// A table in which things are registered by name. Values go in and come out as copies, so that none is used or
/// destroyed under the table's lock. [any thread]
template <class Key, class Value>
class SharedMap
{
public:
    /// Takes the place of any value with that key.
    template <class Name>
    void Set(const Name& inKey, Value inValue)
    {
        std::swap((*mValues.Write())[Key(inKey)], inValue);
    }

    template <class Name>
    std::optional<Value> Find(const Name& inKey) const
    {
        const auto values = mValues.Read();
        const auto found = values->find(inKey);
        return found == values->end() ? std::nullopt : std::optional(found->second);
    }

    std::map<Key, Value, std::less<>> GetAll() const { return *mValues.Read(); }

private:
    SharedObject<std::map<Key, Value, std::less<>>> mValues;
};
} // namespace KRX
