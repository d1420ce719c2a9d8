#pragma once

#include <cstddef>
#include <string_view>

/// What the program in which a plug-in library first starts tells the process that waits for it. The program gets the
/// library's path and the waiter's process number as its arguments, and a pipe as this descriptor, and nothing else of
/// the waiter's.
namespace QLN::PluginStart
{
inline constexpr int kWordDescriptor = 3;

/// The lowest descriptor that the program moves the pipe to before it loads the library.
inline constexpr int kMovedWordDescriptor = 100;

/// One line, written once the library's start-up code has finished: one of these, the second with the loader's reason.
/// Whatever else ends the program, at any status, is the library's doing.
inline constexpr std::string_view kStartedWord = "started\n";
inline constexpr std::string_view kNotLoadedWord = "not loaded: ";

/// Longer than any line that the program writes; the loader's reason is cut to fit.
inline constexpr std::size_t kMaxWordSize = 1024;
} // namespace QLN::PluginStart
