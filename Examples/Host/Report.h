#pragma once

#include "Commands.h"

#include "KRXFoundation/Result.h"

#include <functional>

namespace Host
{
/// Why a file could not be done, in words and with the result code.
class FileError : public std::runtime_error
{
public:
    FileError(KRX::Result inResult, std::string_view inReason);
};

/// Throws FileError for a failure. inWhat says what could not be done, and the result says why.
void Check(KRX::Result inResult, std::string_view inWhat);

/// The same for a failure to reach the file at inPath, as the user gave it. Where the result has no code for the
/// cause, such as a path too long or a loop of symbolic links, the system is asked why.
void Check(KRX::Result inResult, std::string_view inWhat, std::string_view inPath);

/// One line on the standard error stream.
void PrintError(std::string_view inText);

/// Does the work on one file. If that throws, a line names the file and the reason, and the answer is kFailure.
ExitStatus Attempt(std::string_view inFile, const std::function<void()>& inWork);
} // namespace Host
