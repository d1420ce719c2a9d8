#include "Tests/Support/Folders.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace Testing
{
std::filesystem::path SourceFolder()
{
    return PELORIN_SOURCE_DIR;
}

std::filesystem::path BuildFolder()
{
    return PELORIN_BINARY_DIR;
}

TemporaryFolder::TemporaryFolder()
{
    std::string name = std::filesystem::temp_directory_path() / "pelorin-XXXXXX";
    if (mkdtemp(name.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), name);
    mPath = name;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
}

std::string ReadFile(const std::filesystem::path& inPath)
{
    std::ostringstream bytes;
    bytes << std::ifstream(inPath, std::ios::binary).rdbuf();
    return bytes.str();
}

void WriteFile(const std::filesystem::path& inPath, std::string_view inBytes)
{
    std::filesystem::create_directories(inPath.parent_path());
    std::ofstream file(inPath, std::ios::binary);
    file.exceptions(std::ios::failbit | std::ios::badbit);
    file << inBytes << std::flush;
}
} // namespace Testing
