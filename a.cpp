// a: list the first bytes of ./zorvu, one line each: the position, then the value as a signed byte.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr const char *input_path = "./zorvu";
constexpr std::size_t read_limit = 1024;
// The widest fields a listing can hold: positions up to "1023", values down to "-128".
constexpr std::size_t position_width = 4;
constexpr std::size_t value_width = 4;
constexpr std::size_t longest_line = position_width + 1 + value_width + 1;

// The heap copy comes from malloc, not new, so that the program links none of the C++ runtime,
// whose start-up would cost a run more than its listing does.
struct free_deleter {
    void operator()(unsigned char *block) const { std::free(block); }
};

// Reports a failed run as "a: <what>: <reason>" and gives its exit status.
int fail(const char *what, int error)
{
    std::fprintf(stderr, "a: %s: %s\n", what, std::strerror(error));
    return 1;
}

// Writes all of data to fd and gives 0, or the reason it could not. Short writes and signals are
// carried on from; a descriptor left non-blocking by whoever started the program is waited for.
// A write that takes nothing would never end, so it counts as a full device.
int write_all(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t wrote = write(fd, data, size);
        if (wrote > 0) {
            data += wrote;
            size -= static_cast<std::size_t>(wrote);
        } else if (wrote == 0) {
            return ENOSPC;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd writable{fd, POLLOUT, 0};
            if (poll(&writable, 1, -1) == -1 && errno != EINTR)
                return errno;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

} // namespace

int main()
{
    // O_NOCTTY: a terminal named zorvu must not become the controlling terminal of a session leader.
    const int fd = open(input_path, O_RDONLY | O_NOCTTY);
    if (fd == -1)
        return fail(input_path, errno);
    std::array<unsigned char, read_limit> buffer;
    // One read is the whole input: whatever a pipe or terminal delivers at once is not topped up.
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    const int read_error = errno;
    close(fd);
    if (got == -1)
        return fail(input_path, read_error);
    const auto byte_count = static_cast<std::size_t>(got);

    // malloc(0) may give a null pointer, which for an empty file is no shortage.
    const std::unique_ptr<unsigned char[], free_deleter> heap_copy(
        static_cast<unsigned char *>(std::malloc(byte_count)));
    if (!heap_copy && byte_count > 0)
        return fail(input_path, ENOMEM);
    std::copy_n(buffer.data(), byte_count, heap_copy.get());

    // The listing is built whole, in its own buffer, and handed to the system in one write:
    // printf's work per line would cost more than the rest of the run.
    std::array<char, read_limit * longest_line> listing;
    char *next = listing.data();
    for (std::size_t position = 0; position < byte_count; ++position) {
        next = std::to_chars(next, next + position_width, position).ptr;
        *next++ = ' ';
        // Through signed char: plain char is unsigned on some targets.
        next = std::to_chars(next, next + value_width, static_cast<signed char>(heap_copy[position])).ptr;
        *next++ = '\n';
    }

    // A listing lost to a full disk or a closed stdout must not pass for success.
    const int write_error =
        write_all(STDOUT_FILENO, listing.data(), static_cast<std::size_t>(next - listing.data()));
    if (write_error != 0)
        return fail("write error", write_error);
    return 0;
}
