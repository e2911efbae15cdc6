// a: list the first bytes of ./zorvu, one line each: the position, then the value as a signed byte.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char *input_path = "./zorvu";
constexpr std::size_t read_limit = 1024;

// Reports a failed run as "a: <what>: <reason>" and gives its exit status.
int fail(const char *what, int error)
{
    std::fprintf(stderr, "a: %s: %s\n", what, std::strerror(error));
    return 1;
}

} // namespace

int main()
{
    const int fd = open(input_path, O_RDONLY);
    if (fd == -1)
        return fail(input_path, errno);
    unsigned char buffer[read_limit];
    // One read is the whole input: whatever a pipe or terminal delivers at once is not topped up.
    const ssize_t got = read(fd, buffer, sizeof buffer);
    const int read_error = errno;
    close(fd);
    if (got == -1)
        return fail(input_path, read_error);
    const auto byte_count = static_cast<std::size_t>(got);

    const std::unique_ptr<unsigned char[]> heap_copy(new (std::nothrow) unsigned char[byte_count]);
    if (!heap_copy)
        return fail(input_path, ENOMEM);
    std::memcpy(heap_copy.get(), buffer, byte_count);

    // The value goes through signed char: plain char is unsigned on some targets.
    for (std::size_t position = 0; position < byte_count; ++position)
        std::printf("%zu %d\n", position, static_cast<signed char>(heap_copy[position]));

    // A listing lost to a full disk or a closed stdout must not pass for success.
    if (std::fflush(stdout) == EOF || std::ferror(stdout))
        return fail("write error", errno);
    return 0;
}
