#pragma once

#include "KRXFoundation/String.h"

#include <filesystem>

namespace Testing
{
/// The root of the project, and that of this build.
std::filesystem::path SourceFolder();
std::filesystem::path BuildFolder();

/// A new, empty folder that is removed with everything in it.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();

    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& GetPath() const { return mPath; }

    /// The path of something in the folder, as the library takes it.
    KRX::String operator/(const std::filesystem::path& inName) const { return (mPath / inName).u16string(); }

private:
    std::filesystem::path mPath;
};

/// The whole file; empty if it can't be read.
std::string ReadFile(const std::filesystem::path& inPath);

/// Makes or replaces the file, and the folders above it.
void WriteFile(const std::filesystem::path& inPath, std::string_view inBytes);
} // namespace Testing
