// Opening and creating files where the system refuses: every refusal becomes its catalog
// report for the stream, with the system's own wording first where the catalog has no entry
// of its own for the reason.
#include <cerrno>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "run/FileStreams.h"
#include "support/FakePlatform.h"

namespace kavri {
namespace {

using fake::fakePlatform;

class FileStreamsFaultTest : public testing::Test {
protected:
  void SetUp() override { fakePlatform().reset(); }
  void TearDown() override {
    closeAllStreams();
    fakePlatform().reset();
  }
};

std::string typed(std::string name) {
  name.resize(80, ' ');
  return name;
}

struct RefusalCase {
  const char* name;
  int error;
  int report;
  std::string reasonLine; // "" when the report has no reason line
};

// The mapping of a refused open or create, the same for both kinds of opening.
const RefusalCase refusals[] = {
    {"not found", ENOENT, 29, ""},
    {"a folder of the path is missing", ENOTDIR, 29, ""},
    {"too many open files", EMFILE, 30, ""},
    {"access denied, also for reading", EACCES, 9, ""},
    {"write-protected medium", EROFS, 9, ""},
    {"no such device", ENXIO, 42, ""},
    {"name too long", ENAMETOOLONG, 43, ""},
    // as the real system maps it: Run.ReportNameInALoopOfSymbolicLinksIsReport43
    {"a loop of symbolic links", ELOOP, 43, ""},
    {"any other reason", EIO, 30, "quaxel: fake error 5\n"},
    // ETXTBSY's number differs between C libraries.
    {"a sharing conflict, also for reading", ETXTBSY, 30,
     "quaxel: fake error " + std::to_string(ETXTBSY) + "\n"},
};

std::string reportPattern(const RefusalCase& c, StreamNumber stream, const std::string& file) {
  std::string text;
  switch (c.report) {
  case 9:
    text = "permission to access file denied";
    break;
  case 29:
    text = "file not found";
    break;
  case 30:
    text = "open failure";
    break;
  case 42:
    text = "no such device";
    break;
  case 43:
    text = "file name specification error";
    break;
  }
  return "^" + std::string(c.reasonLine) + "quaxel: severe \\(" + std::to_string(c.report) +
         "\\): " + text + ", unit " + std::to_string(stream) + ", file " + file + "\n";
}

TEST_F(FileStreamsFaultTest, RefusedCreateIsMappedToItsReport) {
  for (const RefusalCase& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          fakePlatform().refuseOpen("B-residue.txt", c.error);
          createOrReplace(streams::bResidue, "B-residue.txt");
        },
        testing::ExitedWithCode(c.report), reportPattern(c, streams::bResidue, "B-residue.txt"));
  }
}

TEST_F(FileStreamsFaultTest, RefusedOpenIsMappedToItsReportWithTheTrimmedName) {
  for (const RefusalCase& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          fakePlatform().addFile("ltwd.pdb", "END\n");
          fakePlatform().refuseOpen("ltwd.pdb", c.error);
          openExisting(streams::structure, typed("  ltwd.pdb"));
        },
        testing::ExitedWithCode(c.report), reportPattern(c, streams::structure, "ltwd.pdb"));
  }
}

TEST_F(FileStreamsFaultTest, ReportNameOfAFolderIsReport9) {
  fakePlatform().addFolder("rmsf-atomic.txt");
  EXPECT_EXIT(createOrReplace(streams::rmsfAtomic, "rmsf-atomic.txt"), testing::ExitedWithCode(9),
              "^quaxel: severe \\(9\\): permission to access file denied, unit 15, file "
              "rmsf-atomic.txt\n");
}

// Denied read-write access falls back to reading: the tool never writes an input file.
TEST_F(FileStreamsFaultTest, InputOpensForReadingWhenWritingIsDenied) {
  for (int error : {EACCES, ETXTBSY}) {
    SCOPED_TRACE(error);
    fakePlatform().reset();
    fakePlatform().addFile("s.pdb", "END\n");
    fakePlatform().refuseReadWriteOpen("s.pdb", error);
    openExisting(streams::structure, typed("s.pdb"));
    EXPECT_NE(streamHandle(streams::structure), platform::noHandle);
    closeStream(streams::structure);
    EXPECT_EQ(fakePlatform().openHandles(), 0u);
  }
}

TEST_F(FileStreamsFaultTest, RefusedEmptyingIsReport38WithTheReason) {
  fakePlatform().addFile("rmsf-residue.txt", "    1 0.1000\r\n");
  fakePlatform().failTruncatesAfter(0, EIO);
  EXPECT_EXIT(createOrReplace(streams::rmsfResidue, "rmsf-residue.txt"),
              testing::ExitedWithCode(38),
              "^quaxel: fake error 5\nquaxel: severe \\(38\\): error during write, unit 14, file "
              "rmsf-residue.txt\n");
}

// A read-only report is left exactly as it was, and its report has no reason line: the file
// itself, not the system, forbids the writing.
TEST_F(FileStreamsFaultTest, ReadOnlyReportIsReport38AndKept) {
  fakePlatform().addFile("B-residue.txt", "kept\r\n", /*readOnly=*/true);
  EXPECT_EXIT(
      {
        fakePlatform().runAtEndProcess([] {
          if (fakePlatform().fileContents("B-residue.txt") != "kept\r\n") {
            std::_Exit(99); // the file was touched: the death test sees the wrong status
          }
        });
        createOrReplace(streams::bResidue, "B-residue.txt");
      },
      testing::ExitedWithCode(38),
      "^quaxel: severe \\(38\\): error during write, unit 16, file B-residue.txt\n");
}

// Another program lets others read the report but not write it: the tool gets read access,
// and the separate emptying is refused with the system's reason.
TEST_F(FileStreamsFaultTest, ReportHeldByAnotherProgramIsReport38WithTheReason) {
  fakePlatform().addFile("B-residue.txt", "old\r\n");
  fakePlatform().refuseReadWriteOpen("B-residue.txt", ETXTBSY);
  EXPECT_EXIT(createOrReplace(streams::bResidue, "B-residue.txt"), testing::ExitedWithCode(38),
              "^quaxel: fake error " + std::to_string(ETXTBSY) +
                  "\nquaxel: severe \\(38\\): error during write, unit 16, file B-residue.txt\n");
}

TEST_F(FileStreamsFaultTest, ExistingReportIsEmptiedAndKeptOpen) {
  fakePlatform().addFile("rmsf-atomic.txt", "    1   0.1451\r\n");
  createOrReplace(streams::rmsfAtomic, "rmsf-atomic.txt");
  EXPECT_TRUE(fakePlatform().fileExists("rmsf-atomic.txt"));
  EXPECT_EQ(fakePlatform().fileContents("rmsf-atomic.txt"), "");
  EXPECT_NE(streamHandle(streams::rmsfAtomic), platform::noHandle);
}

TEST_F(FileStreamsFaultTest, ExistenceTest) {
  fakePlatform().addFile("Data.PDB", "END\n");
  fakePlatform().addFolder("afolder");
  openExisting(streams::structure, typed("Data.PDB"));
  fakePlatform().removeName("Data.PDB"); // only the open stream still knows the name
  struct ExistsCase {
    std::string typed;
    bool exists;
  };
  const ExistsCase cases[] = {
      {typed("data.pdb"), true}, // an open stream's name, in other letters
      {typed("  DATA.pdb"), true},    {typed("afolder"), false},     {typed(""), false},
      {std::string(80, '\0'), false}, {typed("missing.pdb"), false},
  };
  for (const ExistsCase& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(fileExists(c.typed), c.exists);
  }
}

} // namespace
} // namespace kavri
