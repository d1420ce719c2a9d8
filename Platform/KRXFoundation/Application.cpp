/*
 * Answers the path that was set or, while that is empty, the target of the /proc/self/exe link.
 */
#include "KRXFoundation/Application.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/StringUtils.h"

#include <filesystem>

namespace KRX
{
Application& Application::Instance()
{
    static Immortal<Application> sInstance;
    return *sInstance;
}

String Application::GetPath() const
{
    if (String path = *mPath.Read(); !path.empty())
        return path;
    std::error_code ignored;
    // A link that can't be read gives an empty path here, not a filesystem_error.
    return MakeString(std::filesystem::read_symlink("/proc/self/exe", ignored).native());
}

void Application::SetPath(String inPath)
{
    *mPath.Write() = std::move(inPath);
}
} // namespace KRX
