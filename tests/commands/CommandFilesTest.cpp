// The shared files of the commands on the real platform: how a message shows a name, and the
// temporary file of a replacing write removed by the ending of a signal while it is still open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "commands/CommandFiles.h"
#include "platform/Platform.h"
#include "support/TestRun.h"

namespace kavri {
namespace {

struct QuotedCase {
  std::string_view name;
  std::string_view shown;
};
constexpr QuotedCase quotedCases[] = {
    {"1hpv.pdb", "'1hpv.pdb'"},
    {"it's here.pdb", "'it's here.pdb'"}, // no control byte: quoted as it always was
    {"", "''"},
    {"a\nb", "'a'$'\\n''b'"},
    {"\n", "$'\\n'"},
    {"x\a\b\t\v\f\ry", "'x'$'\\a'$'\\b'$'\\t'$'\\v'$'\\f'$'\\r''y'"},
    {std::string_view("nul\0.pdb", 8), "'nul'$'\\000''.pdb'"},
    {"\x01\x1f\x7f", "$'\\001'$'\\037'$'\\177'"},
    {"it's\n", "'it'\\''s'$'\\n'"},
    {"\xC3\x85ngstr\xC3\xB6m\n", "'\xC3\x85ngstr\xC3\xB6m'$'\\n'"}, // UTF-8 bytes stay as they are
};

TEST(Quoted, ControlBytesAreShownAsAShellReadsThemBack) {
  for (const QuotedCase& c : quotedCases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(quoted(c.name), c.shown);
  }
}

bool hiddenFileIn(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".")) {
      return true;
    }
  }
  return false;
}

// The ending of a signal removes the temporary file while the writer still holds it open (on
// Windows too, where a file open without delete sharing could not go) and holds back any new
// one; the old OUTPUT stays.
TEST(ReplacingWriterDeathTest, TheSignalsEndingRemovesItsOpenTemporaryFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempFolder folder;
  folder.write("out.pdb", "old\n");
  const std::string target = (folder / "out.pdb").string();
  EXPECT_EXIT(
      {
        ReplacingWriter writer(target);
        std::string problem;
        if (!writer.open(problem) || !hiddenFileIn(folder.path())) {
          platform::endProcess(3);
        }
        writer.append(std::string(1 << 17, 'x'));
        platform::removeTemporaryFiles();
        platform::endProcess(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_FALSE(hiddenFileIn(folder.path()));
  EXPECT_EQ(folder.read("out.pdb"), "old\n");
}

} // namespace
} // namespace kavri
