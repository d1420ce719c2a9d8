#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace Host
{
enum class ExitStatus
{
    kSuccess = 0,
    kFailure = 1,
    kBadUsage = 2,
};

class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// The words after a command's name. Options come first, and "--" ends them. What doesn't fit throws UsageError.
class Arguments
{
public:
    explicit Arguments(std::span<char* const> inWords) : mWords(inWords) {}

    /// Takes the option if it is next.
    bool TakeFlag(std::string_view inName);

    /// The same for an option with a value.
    std::optional<std::string> TakeOption(std::string_view inName);

    /// Takes all that is left, which must be that many words, or any number but none.
    std::span<char* const> TakeOperands(std::optional<std::size_t> inCount = std::nullopt);

private:
    std::span<char* const> mWords;
};

/// A whole number within the limits; inName says in the error what it is.
std::int64_t ParseNumber(std::string_view inText, std::string_view inName, std::int64_t inLeast, std::int64_t inMost);

ExitStatus Info(Arguments& ioArguments);
ExitStatus Xmp(Arguments& ioArguments);
ExitStatus Conform(Arguments& ioArguments);
ExitStatus Frame(Arguments& ioArguments);
ExitStatus Waveform(Arguments& ioArguments);
} // namespace Host
