// The platform's stack walk as the listing of a fatal report sees it: which frame comes first,
// what the debug information names for it, and how the walk ends.
#include "platform/Platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavri::platform::FrameDescription;
using testing::HasSubstr;
using testing::StartsWith;

struct Collected {
  std::vector<FrameDescription> frames;
  std::size_t limit = 1000;
};

bool collectFrame(const FrameDescription& frame, void* context) {
  Collected& collected = *static_cast<Collected*>(context);
  collected.frames.push_back(frame);
  return collected.frames.size() < collected.limit;
}

struct Walked {
  bool complete = false;
  int callLine = 0;
  Collected collected;
};

// The routines below stay out of line and outside any namespace, so that their frames are
// there to be found under their own names.
[[gnu::noinline]] static Walked walkFromHere(int skip, std::size_t limit) {
  Walked walked;
  walked.collected.limit = limit;
  walked.callLine = __LINE__ + 1;
  walked.complete = kavri::platform::walkStack(skip, collectFrame, &walked.collected);
  asm volatile("" ::: "memory");
  return walked;
}

[[gnu::noinline]] static Walked walkFromOneLevelDown(int skip, std::size_t limit) {
  Walked walked = walkFromHere(skip, limit);
  asm volatile("" ::: "memory");
  return walked;
}

// A Windows build of this toolchain has no debug information that the system can read, so
// its frames carry an image and an address only: the checks by routine name are for POSIX.
#if !defined(_WIN32)
TEST(WalkStack, BeginsAtTheCallerWithItsSourceLine) {
  Walked walked = walkFromOneLevelDown(0, 1000);
  EXPECT_TRUE(walked.complete);
  ASSERT_GE(walked.collected.frames.size(), 3u);
  const FrameDescription& first = walked.collected.frames[0];
  EXPECT_EQ(first.image, "kavri_tests");
  EXPECT_THAT(first.routine, StartsWith("walkFromHere"));
  EXPECT_EQ(first.source, "FatalReportStackWalkTest.cpp");
  // Looked up at PC-1: the line of the call itself, not the one after it.
  EXPECT_EQ(first.line, walked.callLine);
  EXPECT_NE(first.pc, 0u);
  EXPECT_THAT(walked.collected.frames[1].routine, StartsWith("walkFromOneLevelDown"));
}

TEST(WalkStack, SkipsTheCallersOwnFrames) {
  Walked walked = walkFromOneLevelDown(1, 1000);
  ASSERT_FALSE(walked.collected.frames.empty());
  EXPECT_THAT(walked.collected.frames[0].routine, StartsWith("walkFromOneLevelDown"));
}

#endif

TEST(WalkStack, ReachesTheProgramsEntryThroughSharedLibraries) {
  Walked walked = walkFromOneLevelDown(0, 1000);
  EXPECT_TRUE(walked.complete);
  bool sawMain = false;
  bool sawLibrary = false;
  for (const FrameDescription& frame : walked.collected.frames) {
    SCOPED_TRACE(frame.routine);
    EXPECT_NE(frame.pc, 0u);
    EXPECT_EQ(frame.image.find('/'), std::string::npos);
    EXPECT_EQ(frame.source.find('/'), std::string::npos);
#if defined(_WIN32)
    EXPECT_EQ(frame.image.find('\\'), std::string::npos);
    sawMain = sawMain || frame.image == "kavri_tests.exe";
    sawLibrary = sawLibrary || frame.image.find(".dll") != std::string::npos;
  }
  EXPECT_TRUE(sawMain);
  EXPECT_TRUE(sawLibrary); // the system's start of the process calls the program's entry
#else
    sawMain = sawMain || frame.routine == "main";
    sawLibrary = sawLibrary || frame.image.find(".so") != std::string::npos;
  }
  EXPECT_TRUE(sawMain);
  EXPECT_TRUE(sawLibrary); // the C library's start routine calls main
#endif
}

TEST(WalkStack, StopsWhenTheVisitorSaysSo) {
  Walked walked = walkFromOneLevelDown(0, 2);
  EXPECT_TRUE(walked.complete); // stopped on request, not broken off
  EXPECT_EQ(walked.collected.frames.size(), 2u);
}

} // namespace
