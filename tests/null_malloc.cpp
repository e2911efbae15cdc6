// Preloaded into a run of a: malloc gives a null pointer, as when memory is short, for blocks of
// the size that NULL_MALLOC_SIZE names, and works as usual for all others.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

// glibc's own malloc, under the name it exports for wrappers such as this one.
extern "C" void *__libc_malloc(std::size_t size); // NOLINT(bugprone-reserved-identifier)

extern "C" void *malloc(std::size_t size)
{
    const char *failing = std::getenv("NULL_MALLOC_SIZE");
    if (failing != nullptr && std::strtoull(failing, nullptr, 10) == size) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
