// a: list the first bytes of ./zorvu, one line each: the position, then the value as a signed byte.
// Only the C library's headers and the language itself: the musl build has no C++ library's
// headers (cmake/cross-linux.cmake says why).
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr const char *input_path = "./zorvu";
constexpr size_t read_limit = 1024;

// A 32-bit target opens a file over 2 GiB only with 64-bit offsets, which the build asks for.
static_assert(sizeof(off_t) >= sizeof(int64_t),
              "off_t must be 64 bits wide: build with -D_FILE_OFFSET_BITS=64");

constexpr unsigned base = 10;

// The magnitude of a number, as an unsigned one: that of the most negative int is no int.
constexpr unsigned magnitude_of(int number)
{
    return number < 0 ? 0U - static_cast<unsigned>(number) : static_cast<unsigned>(number);
}

// The characters a number takes in decimal, its minus sign included.
constexpr size_t decimal_width(int number)
{
    size_t width = number < 0 ? 2 : 1;
    for (unsigned magnitude = magnitude_of(number); magnitude >= base; magnitude /= base)
        ++width;
    return width;
}

constexpr size_t larger(size_t first, size_t second) { return first > second ? first : second; }

// The widest line a listing can hold, so that its buffer always has room and no number is cut.
constexpr size_t position_width = decimal_width(static_cast<int>(read_limit) - 1);
constexpr size_t value_width = larger(decimal_width(SCHAR_MIN), decimal_width(SCHAR_MAX));
constexpr size_t longest_line = position_width + 1 + value_width + 1;

// "00", "01" and so on to "99", so that one division by 100 gives two digits of a number. A struct,
// since a function cannot give back an array.
constexpr unsigned pair_count = base * base;
struct digit_pair_table {
    char digits[pair_count][2];
};
constexpr digit_pair_table digit_pairs = [] {
    digit_pair_table pairs{};
    for (unsigned pair = 0; pair < pair_count; ++pair) {
        pairs.digits[pair][0] = static_cast<char>('0' + pair / base);
        pairs.digits[pair][1] = static_cast<char>('0' + pair % base);
    }
    return pairs;
}();

// Writes number in decimal so that it ends just before end, and gives where it begins. The digits
// come as division gives them, the last first, so the number is written backwards.
char *put_decimal_before(char *end, int number)
{
    unsigned magnitude = magnitude_of(number);
    for (; magnitude >= pair_count; magnitude /= pair_count) {
        end -= 2;
        memcpy(end, digit_pairs.digits[magnitude % pair_count], 2);
    }
    if (magnitude >= base) {
        end -= 2;
        memcpy(end, digit_pairs.digits[magnitude], 2);
    } else {
        *--end = static_cast<char>('0' + magnitude);
    }
    if (number < 0)
        *--end = '-';
    return end;
}

// Room for a message: what failed is the input path or "write error", then the system's reason.
constexpr size_t longest_message = 256;

// The heap copy, freed on every way out of main. It comes from malloc, not new: in the dynamic
// build, new would load libstdc++.
struct heap_block {
    unsigned char *bytes;
    explicit heap_block(size_t size) : bytes(static_cast<unsigned char *>(malloc(size))) {}
    heap_block(const heap_block &) = delete;
    heap_block &operator=(const heap_block &) = delete;
    ~heap_block() { free(bytes); }
};

// Writes all of data to fd and gives 0, or the reason it could not. Short writes and signals are
// carried on from; a descriptor left non-blocking by whoever started the program is waited for.
// A write that takes nothing would never end, so it counts as a full device.
int write_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t wrote = write(fd, data, size);
        if (wrote > 0) {
            data += wrote;
            size -= static_cast<size_t>(wrote);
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

// Closes stdout and gives 0, or the reason the close failed. Some file systems, NFS among them,
// report a lost write only at the close. A stdout closed before the run lost nothing if nothing
// was written to it, and on Linux a close interrupted by a signal has closed the descriptor all the
// same.
int close_stdout(bool written)
{
    if (close(STDOUT_FILENO) == 0 || errno == EINTR || (errno == EBADF && !written))
        return 0;
    return errno;
}

// Reports a failed run as one line, "a: <what>: <reason>", in one write, and gives its exit status.
// A message that cannot be written has nowhere else to go.
int fail(const char *what, int error)
{
    char message[longest_message];
    char *next = message;
    char *const last = message + sizeof message - 1; // kept for the line feed
    const char *const parts[] = {"a: ", what, ": ", strerror(error)};
    for (const char *part : parts)
        for (; *part != '\0' && next < last; ++part)
            *next++ = *part;
    *next++ = '\n';
    write_all(STDERR_FILENO, message, static_cast<size_t>(next - message));
    return 1;
}

} // namespace

int main()
{
    // O_NOCTTY: a terminal named zorvu must not become the controlling terminal of a session leader.
    const int fd = open(input_path, O_RDONLY | O_NOCTTY);
    if (fd == -1)
        return fail(input_path, errno);
    unsigned char buffer[read_limit];
    // One read is the whole input: whatever a pipe or terminal delivers at once is not topped up.
    // A terminal hung up by vhangup() reads as 0 bytes, which one read cannot tell from an empty
    // file's; a pseudo-terminal whose master side closes fails with EIO.
    const ssize_t got = read(fd, buffer, sizeof buffer);
    const int read_error = errno;
    // A descriptor opened for reading has nothing left to lose when its close fails.
    close(fd);
    if (got == -1)
        return fail(input_path, read_error);
    const auto byte_count = static_cast<size_t>(got);

    // The listing walks a block of exactly the bytes read, not the read buffer: a position past
    // them is then outside the block, where AddressSanitizer catches it, rather than in the
    // buffer's unread tail, which lies within bounds. malloc(0) may give a null pointer, which for
    // an empty file is no shortage, and which memcpy may not be given even to copy nothing.
    const heap_block heap_copy(byte_count);
    if (byte_count > 0) {
        if (heap_copy.bytes == nullptr)
            return fail(input_path, ENOMEM);
        memcpy(heap_copy.bytes, buffer, byte_count);
    }

    // The listing is built whole and handed to the system at once: on a blocking stdout that is one
    // write, and the write loop sees every byte of it. It is built from its last line back to its
    // first, as each number's digits are.
    char listing[read_limit * longest_line];
    char *const end = listing + sizeof listing;
    char *first = end;
    for (size_t position = byte_count; position-- > 0;) {
        *--first = '\n';
        // A byte above 127 reads as its value less 256, as a two's-complement signed byte does.
        // Worked out by hand: plain char is unsigned on some targets, and before C++20 the
        // conversion of such a byte to signed char is the compiler's choice.
        const int byte = heap_copy.bytes[position];
        first = put_decimal_before(first, byte > SCHAR_MAX ? byte - (UCHAR_MAX + 1) : byte);
        *--first = ' ';
        first = put_decimal_before(first, static_cast<int>(position));
    }

    // A listing lost to a full disk, a closed stdout or a failed close must not pass for success.
    const int write_error = write_all(STDOUT_FILENO, first, static_cast<size_t>(end - first));
    if (write_error != 0)
        return fail("write error", write_error);
    const int close_error = close_stdout(byte_count > 0);
    if (close_error != 0)
        return fail("write error", close_error);
    return 0;
}
