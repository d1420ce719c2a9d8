#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Testing
{
struct ProgramResult
{
    int mStatus = 0; ///< Its exit status, or 128 and the signal that ended it.
    std::string mOutput;
    std::string mErrors;
    std::uint64_t mPeakMemory = 0; ///< In bytes.
};

/// Runs a program to its end, without a shell. The first argument names it, by a path or by a name in PATH.
/// The variables, each "NAME=value", go before those of this process. Throws if it can't be started.
ProgramResult RunProgram(const std::vector<std::string>& inArguments, const std::vector<std::string>& inVariables = {});

/// The same for the example host of this build, with its registry and caches in that folder.
ProgramResult RunHost(const std::string& inHome, std::vector<std::string> inArguments);
} // namespace Testing
