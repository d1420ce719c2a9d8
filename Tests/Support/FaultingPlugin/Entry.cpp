// A plug-in library that faults as it starts, before anything of it could be called. The processor has to notice, so
// no sanitizer looks first.

namespace
{
int* volatile sNowhere = nullptr;

[[gnu::constructor, gnu::no_sanitize("address", "thread", "undefined")]] void Start()
{
    *sNowhere = 1;
}
} // namespace
