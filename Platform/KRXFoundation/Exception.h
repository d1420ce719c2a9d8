#pragma once

#include "KRXFoundation/Export.h"

#include <stdexcept>

namespace KRX
{
/// The base of what the framework throws.
class KRX_EXPORT Exception : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// A null reference was used.
class KRX_EXPORT NullInterfaceException : public Exception
{
public:
    NullInterfaceException() : Exception("A null interface was used.") {}
};

/// A class's creator had no object to give.
class KRX_EXPORT InterfaceNotFoundException : public Exception
{
public:
    InterfaceNotFoundException() : Exception("The requested interface has not been registered.") {}
};
} // namespace KRX
