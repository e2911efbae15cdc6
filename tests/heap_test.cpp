// The heap copy: no memory for it, made by a malloc that fails, preloaded into a dynamic build; and
// valgrind's view of the run's one allocation.
#include "harness.h"

#include <string>

namespace {

using namespace std::string_literals;

class HeapTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = no_heap(); !why.empty())
            GTEST_SKIP() << why;
    }
};

// A malloc that gives a null pointer for blocks of one size, preloaded into a dynamic build.

struct NullMalloc {
    const char *name;
    std::string input;
    std::size_t failing_size;
    Result expected;
};
void PrintTo(const NullMalloc &row, std::ostream *os) { *os << row.name; }

class NullMallocTest : public HeapTest, public testing::WithParamInterface<NullMalloc> {};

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

// Under valgrind's memcheck: no error and no leak, and the heap copy is the run's one allocation,
// of exactly the input's size, and is freed.
class MemcheckTest : public HeapTest {
protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        if (!IsSkipped() && setup().valgrind.empty())
            GTEST_SKIP() << "needs valgrind (Debian: valgrind)";
    }
};

TEST_F(MemcheckTest, NoErrorsOrLeaks)
{
    const Folder folder;
    folder.write("zorvu", bytes(777));
    const Result result =
        run(folder.path(), {.wrapper = {setup().valgrind, "--quiet", "--error-exitcode=1",
                                        "--leak-check=full", "--errors-for-leak-kinds=definite,possible"}});
    EXPECT_EQ(result, listed(run(folder.path()).out));
}

TEST_F(MemcheckTest, OneHeapCopyOfTheInputsSize)
{
    const Folder folder;
    folder.write("zorvu", bytes(777));
    const Result result = run(folder.path(), {.wrapper = {setup().valgrind}});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_NE(result.err.find("total heap usage: 1 allocs, 1 frees, 777 bytes allocated"), std::string::npos)
        << result.err;
}

} // namespace
