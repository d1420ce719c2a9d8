#pragma once

#include "KRXFoundation/SharedObject.h"
#include "KRXFoundation/String.h"

namespace KRX
{
/// The running program. [any thread]
class KRX_EXPORT Application
{
public:
    static Application& Instance();

    /// The absolute path of its executable, from which the files that come with it are found.
    String GetPath() const;

    /// For a host whose files lie elsewhere than its executable does. An empty path brings the real one back.
    void SetPath(String inPath);

private:
    SharedObject<String> mPath;
};
} // namespace KRX
