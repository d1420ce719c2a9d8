/*
 * Holds named switches in one process-wide map.
 */
#include "zefkit/DebugDatabase.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/SharedMap.h"

#include <string>

namespace zefkit::DebugDatabase
{
namespace
{
auto& Switches()
{
    static KRX::Immortal<KRX::SharedMap<std::string, bool>> sSwitches;
    return *sSwitches;
}
} // namespace

bool GetBool(std::string_view inName, bool inDefault)
{
    // The default isn't stored, so a name that was never set can read as true for one caller and
    // false for another.
    return Switches().Find(inName).value_or(inDefault);
}

void SetBool(std::string_view inName, bool inValue)
{
    Switches().Set(inName, inValue);
}
} // namespace zefkit::DebugDatabase
