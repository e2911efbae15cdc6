// No memory for the heap copy, made by a malloc that fails, preloaded into a dynamic build.
#include "harness.h"

#include <string>

namespace {

using namespace std::string_literals;

// A malloc that gives a null pointer for blocks of one size, preloaded into a dynamic build.

struct NullMalloc {
    const char *name;
    std::string input;
    std::size_t failing_size;
    Result expected;
};
void PrintTo(const NullMalloc &row, std::ostream *os) { *os << row.name; }

class NullMallocTest : public testing::TestWithParam<NullMalloc> {};

TEST_P(NullMallocTest, ReportsOnlyARealShortage)
{
    const Folder folder;
    folder.write("zorvu", GetParam().input);
    const Result result =
        run(folder.path(), {.environment = {"LD_PRELOAD=" + setup().null_malloc,
                                            "NULL_MALLOC_SIZE=" + std::to_string(GetParam().failing_size)}});
    EXPECT_EQ(result, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Heap, NullMallocTest,
                         testing::Values(NullMalloc{"NoMemoryForTheCopy", bytes(777), 777,
                                                    failed("a: ./zorvu: "s + no_memory())},
                                         NullMalloc{"EmptyFileNeedsNoMemory", "", 0, listed("")}),
                         name_of<NullMalloc>);

} // namespace
