// Files saved by Windows editors, end to end: a structure, a profile, a report given to paint or
// plot and the piped answers, each with a UTF-8 byte order mark in front, or as UTF-16 text.
// The dialogue and the commands read each of them as the text it holds; only paint's structure,
// copied byte for byte, refuses UTF-16.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "e2e/CommandRun.h"
#include "e2e/DialogueLines.h"
#include "e2e/ModeRun.h"

namespace kavri::test {
namespace {

enum class Saved { Utf8WithMark, Utf16LittleEndian, Utf16BigEndian };

struct SavedAs {
  const char* name;
  Saved saved;
};

constexpr SavedAs everyMark[] = {
    {"UTF-8 with its mark", Saved::Utf8WithMark},
    {"UTF-16, low byte first", Saved::Utf16LittleEndian},
    {"UTF-16, high byte first", Saved::Utf16BigEndian},
};

// The bytes an editor writes for the (ASCII) text.
std::string saved(std::string_view text, Saved how) {
  if (how == Saved::Utf8WithMark) {
    return "\xEF\xBB\xBF" + std::string(text);
  }
  const bool little = how == Saved::Utf16LittleEndian;
  std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : text) {
    bytes += little ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return bytes;
}

// 1hpv from its first atom line on: the mark stands right before "ATOM  ", where it used to
// hide the first atom (residue 1 then read 34.08 instead of 37.13).
std::string structureFromItsFirstAtom() {
  std::string structure = readBytes(dataPath("1hpv.pdb"));
  return structure.substr(structure.find("\nATOM  ") + 1);
}

TEST(ByteOrderMark, StructureIsReadAsTheTextItHolds) {
  const std::string structure = structureFromItsFirstAtom();
  ASSERT_EQ(structure.substr(0, 6), "ATOM  ");
  for (const SavedAs& c : everyMark) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("s.pdb", saved(structure, c.saved));
    EXPECT_EQ(reportOfRun(folder, "1\ns.pdb\nY\n\n", "B-residue.txt"),
              expectedReport("1hpv_B-residue_names.txt"));
  }
}

// A profile with a mark used to give every residue NaN: its first header line was no header.
TEST(ByteOrderMark, ProfileIsReadAsTheTextItHolds) {
  for (const SavedAs& c : everyMark) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    copyData(folder, "3al1_md_bfac.pdb");
    folder.write("p.xvg", saved(readBytes(dataPath("3al1_md_rmsf.xvg")), c.saved));
    EXPECT_EQ(reportOfRun(folder, "2\n3al1_md_bfac.pdb\np.xvg\n\n", "rmsf-residue.txt"),
              expectedReport("3al1_rmsf-residue.txt"));
  }
}

// Both inputs saved by editors, the structure read twice (counted, then loaded).
TEST(ByteOrderMark, StructureAndProfileBothMarked) {
  TempFolder folder;
  folder.write("s.pdb", saved(readBytes(dataPath("3al1_md_bfac.pdb")), Saved::Utf16BigEndian));
  folder.write("p.xvg", saved(readBytes(dataPath("3al1_md_rmsf.xvg")), Saved::Utf8WithMark));
  EXPECT_EQ(reportOfRun(folder, "2\ns.pdb\np.xvg\n\n", "rmsf-residue.txt"),
            expectedReport("3al1_rmsf-residue.txt"));
}

// Notepad's answers file, piped in: the mark before the first answer used to end the run at the
// menu with report 59.
TEST(ByteOrderMark, MarkBeforeThePipedAnswersIsSkipped) {
  const std::string answers = "3\nlt.pdb\n\n";
  TempFolder plain;
  plain.write("lt.pdb", noAtoms);
  const RunResult expected = runKavri(plain, answers);
  ASSERT_EQ(expected.status, 0);
  TempFolder folder;
  folder.write("lt.pdb", noAtoms);
  RunResult result = runKavri(folder, saved(answers, Saved::Utf8WithMark));
  EXPECT_EQ(result.out, expected.out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(folder.read("rmsf-atomic.txt"), "");
}

// Only the very first bytes of the input are a mark: one before a later answer is part of it.
TEST(ByteOrderMark, MarkBeforeALaterAnswerIsPartOfIt) {
  TempFolder folder;
  folder.write("lt.pdb", noAtoms);
  RunResult result = runKavri(folder, "3\n\xEF\xBB\xBFlt.pdb\n\n");
  EXPECT_EQ(result.out, banner + menu + structurePrompt +
                            consoleLines({"File not found, press any key to exit"}));
  EXPECT_EQ(result.status, 0);
}

// paint and plot skip a UTF-8 mark: the same output as from the file without it. The painted
// copy leaves the mark out, so that a viewer that reads bytes sees its first atom.
TEST(ByteOrderMark, CommandsSkipAUtf8Mark) {
  TempFolder folder;
  const std::string structure = structureFromItsFirstAtom();
  folder.write("s.pdb", structure);
  folder.write("marked.pdb", saved(structure, Saved::Utf8WithMark));
  folder.write("r.txt", expectedReport("1hpv_B-residue_names.txt"));
  folder.write("marked.txt",
               saved(expectedReport("1hpv_B-residue_names.txt"), Saved::Utf8WithMark));
  ASSERT_EQ(runCommand(folder, {"paint", "s.pdb", "r.txt", "-o", "plain.pdb"}).status, 0);
  ASSERT_EQ(runCommand(folder, {"plot", "r.txt", "-o", "plain.svg", "--title", "t"}).status, 0);

  RunResult painted = runCommand(folder, {"paint", "marked.pdb", "marked.txt", "-o", "p.pdb"});
  EXPECT_EQ(painted.err, "");
  EXPECT_EQ(painted.status, 0);
  EXPECT_EQ(folder.read("p.pdb"), folder.read("plain.pdb"));
  RunResult plotted = runCommand(folder, {"plot", "marked.txt", "-o", "p.svg", "--title", "t"});
  EXPECT_EQ(plotted.err, "");
  EXPECT_EQ(plotted.status, 0);
  EXPECT_EQ(folder.read("p.svg"), folder.read("plain.svg"));
}

// The report commands read a structure and a profile with a UTF-8 mark, from a file or from
// standard input, as the dialogue does.
TEST(ByteOrderMark, ReportCommandsSkipAUtf8Mark) {
  TempFolder folder;
  folder.write("s.pdb", saved(structureFromItsFirstAtom(), Saved::Utf8WithMark));
  folder.write("md.pdb", saved(readBytes(dataPath("3al1_md_bfac.pdb")), Saved::Utf8WithMark));
  folder.write("p.xvg", saved(readBytes(dataPath("3al1_md_rmsf.xvg")), Saved::Utf8WithMark));
  RunResult named = runCommand(folder, {"b-residue", "--names", "s.pdb"});
  EXPECT_EQ(named.err, "");
  EXPECT_EQ(named.out, expectedReport("1hpv_B-residue_names.txt"));
  RunOptions piped;
  piped.arguments = {"rmsf-residue", "-", "p.xvg"};
  piped.input = folder.read("md.pdb");
  RunResult profile = runKavri(folder, piped);
  EXPECT_EQ(profile.err, "");
  EXPECT_EQ(profile.out, expectedReport("3al1_rmsf-residue.txt"));
}

// Issue 24, item 12: the commands read UTF-16 as the dialogue does, so b-residue gives the
// dialogue's bytes and plot and paint read a report saved so. Only paint's structure, which is
// copied byte for byte and would be narrowed, refuses it; UTF-32, which nothing narrows, is
// refused by its own name. Nothing is written on a refusal.
TEST(ByteOrderMark, CommandsReadUtf16AndNameUtf32) {
  const std::string structure = structureFromItsFirstAtom();
  const std::string report = "    1  20.00\r\n";
  const std::string refused16 = ": it is UTF-16 text; save it as UTF-8 or ANSI text\n";
  const std::string refused32 = ": it is UTF-32 text; save it as UTF-8 or ANSI text\n";
  for (Saved how : {Saved::Utf16LittleEndian, Saved::Utf16BigEndian}) {
    SCOPED_TRACE(how == Saved::Utf16LittleEndian ? "low byte first" : "high byte first");
    TempFolder folder;
    folder.write("s.pdb", structure);
    folder.write("s16.pdb", saved(structure, how));
    folder.write("r16.txt", saved(report, how));
    RunResult bResidue = runCommand(folder, {"b-residue", "--names", "s16.pdb"});
    EXPECT_EQ(bResidue.err, "");
    EXPECT_EQ(bResidue.out, expectedReport("1hpv_B-residue_names.txt"));
    RunResult plot = runCommand(folder, {"plot", "r16.txt", "-o", "-"});
    EXPECT_EQ(plot.err, "");
    EXPECT_EQ(plot.status, 0);
    RunResult paint = runCommand(folder, {"paint", "s16.pdb", "r16.txt", "-o", "out"});
    EXPECT_EQ(paint.err, "kavri paint: cannot read 's16.pdb'" + refused16);
    EXPECT_EQ(paint.status, 1);
    EXPECT_FALSE(folder.exists("out"));
  }
  TempFolder folder;
  const std::string atom = "ATOM      1  N   GLY A   5      11.104   6.134  -6.504  1.00 10.00\n";
  std::string little = std::string("\xFF\xFE\0\0", 4);
  std::string big = std::string("\0\0\xFE\xFF", 4);
  for (char c : atom) {
    little += std::string{c, '\0', '\0', '\0'};
    big += std::string{'\0', '\0', '\0', c};
  }
  folder.write("le.pdb", little);
  folder.write("be.pdb", big);
  for (const char* name : {"le.pdb", "be.pdb"}) {
    SCOPED_TRACE(name);
    RunResult result = runCommand(folder, {"b-residue", "-o", "out", name});
    EXPECT_EQ(result.err, "kavri b-residue: '" + std::string(name) + "'" + refused32);
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(folder.exists("out"));
  }
}

} // namespace
} // namespace kavri::test
