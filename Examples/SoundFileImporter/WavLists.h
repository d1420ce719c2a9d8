#pragma once

namespace Examples
{
/// Whether the file is a WAV file with a list in which an entry's size reads as negative. libsndfile steps back by
/// that much, and never returns from opening it. The file's position stays as it is.
bool HasEndlessList(int inDescriptor);
} // namespace Examples
