/*
 * Carries failures from result codes to the user. Check turns a failed result into a FileError
 * whose text joins what could not be done, the reason in words and the code. Attempt catches what
 * the work on one file throws and prints it as one line, so a caller can go on to the next file.
 */
#include "Report.h"

#include "HoneywortSupport/SDKErrors.h"
#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/StringUtils.h"

#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>

namespace Host
{
namespace
{
// The words complete a sentence begun by Check, as in "can't be written: the disk is full".
// Results without a case share the last answer, and only the code that WithCode appends tells them
// apart.
std::string_view Explain(KRX::Result inResult)
{
    switch (inResult)
    {
    case kKRFileNotFound:
        return "there is no such file";
    case kKRAccessDenied:
        return "permission is denied";
    case kKRNotAFile:
        return "it is not a regular file";
    case kKRDiskFull:
        return "the disk is full";
    case kKRNoImporter:
        return "no plug-in knows its extension";
    case kKRFileNotSupported:
        return "it is damaged, or not in a format that its plug-in reads";
    case kKRImageTooLarge:
        return "its picture is too large";
    case kKRInvalidFrameSize:
        return "its picture has no valid size";
    case kKRFrameNotAvailable:
        return "the frame is missing";
    case kKRCacheFileCreateFailed:
        return "a cache file could not be made";
    case kKRCacheFileWriteFailed:
        return "a cache file could not be written";
    case kKRWaveformReadFailed:
        return "its audio could not be read";
    case kKROutOfMemory:
        return "there is not enough memory";
    case kKRCancelled:
    case kKRDeclined:
        return "it was called off";
    case kKRPluginCallFailed:
        return "its plug-in failed";
    case kKRUnsupported: // Also what a plug-in's general failure becomes.
        return "the library or its plug-in refused it";
    default:
        return "the library refused";
    }
}

/// Why the system can't reach the file, for failures that have no result code of their own.
std::optional<std::string_view> ExplainUnreachable(std::string_view inPath)
{
    std::error_code error;
    // Only the error matters here, so the status itself is dropped.
    static_cast<void>(std::filesystem::status(std::filesystem::path(inPath), error));
    if (error == std::errc::filename_too_long)
        return "its path is too long";
    if (error == std::errc::too_many_symbolic_link_levels)
        return "its path leads round a loop of symbolic links";
    return std::nullopt;
}

std::string WithCode(KRX::Result inResult, std::string_view inReason)
{
    constexpr int kCodeDigits = 8;
    std::ostringstream text;
    // The width holds for the next item alone, which is the code: 0x1F comes out as
    // "(0x0000001F)".
    text << inReason << " (0x" << std::hex << std::uppercase << std::setfill('0') << std::setw(kCodeDigits) << inResult
         << ')';
    return text.str();
}
} // namespace

FileError::FileError(KRX::Result inResult, std::string_view inReason) : runtime_error(WithCode(inResult, inReason)) {}

void Check(KRX::Result inResult, std::string_view inWhat)
{
    if (KRX::ResultFailed(inResult))
        throw FileError(inResult, std::string(inWhat) + ": " + std::string(Explain(inResult)));
}

void Check(KRX::Result inResult, std::string_view inWhat, std::string_view inPath)
{
    // kKRFailed says nothing of the cause, so the system is asked only for that one. If it has no
    // answer either, the general Check below still throws.
    if (inResult == kKRFailed)
        if (const auto reason = ExplainUnreachable(inPath))
            throw FileError(inResult, std::string(inWhat) + ": " + std::string(*reason));
    Check(inResult, inWhat);
}

void PrintError(std::string_view inText)
{
    // File names may hold line breaks, and what a terminal would take for commands.
    const KRX::String line = KRX::PathUtils::GetDisplayStringFromPath(KRX::MakeString(inText));
    // The line is joined first because cerr flushes after each insertion, and pieces could be
    // mixed with other output.
    std::cerr << "pelorin-host: " + KRX::StringUtils::ToMultiByte(line) + '\n';
}

ExitStatus Attempt(std::string_view inFile, const std::function<void()>& inWork)
try
{
    // Called for its effect alone: a warning left from earlier work must not be reported against
    // this file.
    QLN::SDKErrors::TakeSDKWarningString();
    inWork();
    // A warning is printed but leaves the status a success. If the work throws, this is not
    // reached.
    if (const KRX::String warning = QLN::SDKErrors::TakeSDKWarningString(); !warning.empty())
        PrintError("warning: " + KRX::StringUtils::ToMultiByte(warning));
    return ExitStatus::kSuccess;
}
catch (const std::exception& error)
{
    PrintError(std::string(inFile) + ": " + error.what());
    return ExitStatus::kFailure;
}
} // namespace Host
