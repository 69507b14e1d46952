/*
 * Checks that the crash reporter's single instance keeps one text per key and loses none when
 * several threads add at once. The annotations outlive a test, so each test clears them first.
 */
#include "qivcrashreporter/CrashReporter.h"
#include "qivcrashreporter/TestControls.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using qivcrashreporter::CrashReporter;

TEST(CrashReporterAnnotations, LatestTextPerKeyIsKept)
{
    qivcrashreporter::testing::ClearAnnotations();
    EXPECT_EQ(&CrashReporter::GetInstance(), &CrashReporter::GetInstance());

    CrashReporter::GetInstance().AddAnnotation("Vistrel.init_framework_failure", "Error: A\nFramework: DirectX");
    CrashReporter::GetInstance().AddAnnotation("other", "x");
    CrashReporter::GetInstance().AddAnnotation("Vistrel.init_framework_failure", "Error: B\nFramework: DirectX");
    // The repeated key holds only its second text, and the unrelated key is untouched.
    EXPECT_EQ(qivcrashreporter::testing::GetAnnotations(),
              (std::map<std::string, std::string>{{"Vistrel.init_framework_failure", "Error: B\nFramework: DirectX"},
                                                  {"other", "x"}}));

    qivcrashreporter::testing::ClearAnnotations();
    EXPECT_TRUE(qivcrashreporter::testing::GetAnnotations().empty());
}

TEST(CrashReporterAnnotations, ThreadsAnnotateConcurrently)
{
    qivcrashreporter::testing::ClearAnnotations();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Keys never collide: thread 0 writes key0 to key199 and thread 3 key3000 to key3199,
            // so 4 times 200 gives 800 entries.
            for (int i = 0; i < 200; ++i)
                CrashReporter::GetInstance().AddAnnotation("key" + std::to_string(t * 1000 + i), "v");
        });
    // All threads must be joined before the count is read, and destroying a joinable thread would
    // end the process.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(qivcrashreporter::testing::GetAnnotations().size(), 800u);
}

} // namespace
