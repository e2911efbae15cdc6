// What the listing holds: each byte's position and signed value, for the first 1024 bytes of the
// zorvu in the folder the program runs in, whatever its arguments.
#include "harness.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;

// Listings of small inputs, written out in full.

struct Listing {
    const char *name;
    std::string input;
    std::string expected;
};
void PrintTo(const Listing &row, std::ostream *os) { *os << row.name; }

class ListingTest : public testing::TestWithParam<Listing> {};

TEST_P(ListingTest, ListsEachBytePositionAndSignedValue)
{
    const Folder folder;
    folder.write("zorvu", GetParam().input);
    EXPECT_EQ(run(folder.path()), listed(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(SmallFiles, ListingTest,
                         testing::Values(Listing{"WorkedExample", "\x41\xFF\x0A", "0 65\n1 -1\n2 10\n"},
                                         Listing{"ValueLimits", "\x00\x7F\x80\xFF"s,
                                                 "0 0\n1 127\n2 -128\n3 -1\n"},
                                         Listing{"EmptyFileListsNothing", "", ""},
                                         Listing{"LineFeedsAndNulsArePlainBytes", "\n\n\0\0a\n"s,
                                                 "0 10\n1 10\n2 0\n3 0\n4 97\n5 10\n"},
                                         Listing{"OneByte", "\x01", "0 1\n"}),
                         name_of<Listing>);

// Sizes around the read limit: only the first 1024 bytes are listed.

struct Size {
    const char *name;
    std::size_t input_size;
    std::size_t lines;
    std::string last;
};
void PrintTo(const Size &row, std::ostream *os) { *os << row.name; }

class SizeTest : public testing::TestWithParam<Size> {};

std::string last_line(const std::string &text)
{
    const std::size_t start = text.rfind('\n', text.size() - 2);
    return text.substr(start == std::string::npos ? 0 : start + 1);
}

TEST_P(SizeTest, ListsAtMostTheFirst1024Bytes)
{
    const Folder folder;
    folder.write("zorvu", bytes(GetParam().input_size));
    const Result result = run(folder.path());
    EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(result.out, '\n')), GetParam().lines);
    EXPECT_EQ(result.out.substr(0, 8), "0 0\n1 1\n");
    EXPECT_EQ(last_line(result.out), GetParam().last);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(FileSizes, SizeTest,
                         testing::Values(Size{"JustUnderTheLimit", 1023, 1023, "1022 -2\n"},
                                         Size{"AtTheLimit", 1024, 1024, "1023 -1\n"},
                                         Size{"JustOverTheLimit", 1025, 1024, "1023 -1\n"},
                                         Size{"FarOverTheLimit", 1 << 20, 1024, "1023 -1\n"}),
                         name_of<Size>);

// A file too large for 32-bit offsets, that takes no room on the disk: its first 1024 bytes list
// as they do on their own.
TEST(LargeFiles, SparseFileOver4GiBListsItsFirst1024Bytes)
{
    const Folder folder;
    folder.write("zorvu", bytes(1024));
    const Result first_bytes = run(folder.path());
    ASSERT_EQ(first_bytes.exit_status, 0);
    fs::resize_file(folder.path() / "zorvu", std::uintmax_t{5} << 30);
    EXPECT_EQ(run(folder.path()), first_bytes);
}

// Inputs checked against od, an independent lister of signed bytes: random ones, every byte value at
// four positions, a quarter of the limit apart, and the widest listing there is, 1024 values that all
// print four characters wide (0x80 to 0x9C, -128 to -100).
TEST(AgainstOd, ListsTheSameValues)
{
    std::vector<std::pair<std::string, std::string>> inputs;
    std::mt19937 random(20261215);
    for (const std::size_t size : {1, 2, 255, 1000, 1024, 5000}) {
        std::string input(size, '\0');
        for (char &byte : input)
            byte = static_cast<char>(random());
        inputs.emplace_back("random, " + std::to_string(size) + " bytes", input);
    }
    inputs.emplace_back("every byte value, four times", bytes(1024));
    std::string widest(1024, '\0');
    for (std::size_t i = 0; i < widest.size(); ++i)
        widest[i] = static_cast<char>(0x80 + i % 29);
    inputs.emplace_back("widest", widest);

    for (const auto &[label, input] : inputs) {
        SCOPED_TRACE(label);
        const Folder folder;
        folder.write("zorvu", input);
        const std::string expected =
            output_of("cd '" + folder.path().string() +
                      "' && head -c 1024 zorvu | od -An -v -td1 -w1 | tr -d ' ' | nl -ba -v0 -w1 -s' '");
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(run(folder.path()), listed(expected));
    }
}

TEST(Arguments, AreIgnored)
{
    const Folder folder;
    folder.write("zorvu", "\x41\xFF");
    folder.write("other", "\x01");
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-n", "1"}, {"other"}, {"-"}, {""}}) {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(run(folder.path(), {.args = args}), listed("0 65\n1 -1\n"));
    }
}

// The program is copied under the build tree: the temporary folder may be mounted noexec.
TEST(WorkingFolder, IsWhereZorvuIsLookedFor)
{
    const Folder beside_program(setup().scratch);
    const Folder working;
    const fs::path program = beside_program.path() / "a";
    fs::copy_file(setup().program, program);
    beside_program.write("zorvu", "\x01");
    working.write("zorvu", "\x02");
    EXPECT_EQ(run(working.path(), {.program = program}), listed("0 2\n"));
}

} // namespace
