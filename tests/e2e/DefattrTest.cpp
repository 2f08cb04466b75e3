// --format defattr end to end: the report commands' ChimeraX attribute files read back by a
// parser of the format that takes nothing it does not know, each line checked against the
// TSV report of the same run and against the structure's own columns.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/CommandRun.h"
#include "e2e/ModeRun.h"

namespace kavri::test {
namespace {

std::vector<std::string> splitOn(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find(separator, at);
    parts.emplace_back(text.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) {
      return parts;
    }
    at = end + 1;
  }
}

// "/A:12", ":201", "/B:56C@CA": an optional chain after a slash, a colon, a residue number
// (maybe negative) and an optional insertion letter, then for an atom "@" and its name.
bool isAtomSpecifier(std::string_view specifier, bool atom) {
  std::size_t at = 0;
  if (specifier.starts_with('/')) {
    at = specifier.find(':');
    if (at == std::string_view::npos || at == 1) {
      return false;
    }
  }
  if (at >= specifier.size() || specifier[at] != ':') {
    return false;
  }
  ++at;
  at += at < specifier.size() && specifier[at] == '-' ? 1 : 0;
  const std::size_t digits = at;
  while (at < specifier.size() && std::isdigit(static_cast<unsigned char>(specifier[at]))) {
    ++at;
  }
  if (at == digits) {
    return false;
  }
  at += at < specifier.size() && std::isalpha(static_cast<unsigned char>(specifier[at])) ? 1 : 0;
  if (!atom) {
    return at == specifier.size();
  }
  return at + 1 < specifier.size() && specifier[at] == '@' &&
         specifier.substr(at + 1).find_first_of(" \t@:/") == std::string_view::npos;
}

bool isNumber(const std::string& value) {
  if (value == "NaN" || value == "Inf" || value == "-Inf") {
    return true;
  }
  std::size_t used = 0;
  try {
    (void)std::stod(value, &used);
  } catch (...) {
    return false;
  }
  return used == value.size() && value.find('.') != std::string::npos;
}

struct Defattr {
  std::string attribute;
  std::string recipient;
  std::vector<std::pair<std::string, std::string>> lines; // specifier, value
};

// The file as ChimeraX's reader takes it, strictly: LF-ended lines, the three header lines in
// the order kavri writes them, then data lines of a tab, a specifier, a tab and a value.
Defattr parseDefattr(const std::string& text) {
  Defattr file;
  EXPECT_TRUE(text.ends_with('\n'));
  EXPECT_EQ(text.find('\r'), std::string::npos);
  std::vector<std::string> lines = splitOn(text, '\n');
  lines.pop_back(); // after the last LF
  EXPECT_GE(lines.size(), 3u);
  if (lines.size() < 3) {
    return file;
  }
  EXPECT_TRUE(lines[0].starts_with("attribute: ")) << lines[0];
  file.attribute = lines[0].substr(11);
  EXPECT_EQ(lines[1], "match mode: 1-to-1");
  EXPECT_TRUE(lines[2].starts_with("recipient: ")) << lines[2];
  file.recipient = lines[2].substr(11);
  EXPECT_TRUE(file.recipient == "residues" || file.recipient == "atoms") << file.recipient;
  // An attribute name is a word of letters, digits and underscores, beginning with a letter.
  EXPECT_FALSE(file.attribute.empty());
  for (char c : file.attribute) {
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << file.attribute;
  }
  EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(file.attribute.front())));
  for (std::size_t i = 3; i < lines.size(); ++i) {
    const std::vector<std::string> cells = splitOn(lines[i], '\t');
    EXPECT_EQ(cells.size(), 3u) << "line " << i + 1 << ": " << lines[i];
    if (cells.size() != 3) {
      continue;
    }
    EXPECT_EQ(cells[0], "") << "line " << i + 1;
    EXPECT_TRUE(isAtomSpecifier(cells[1], file.recipient == "atoms"))
        << "line " << i + 1 << ": " << cells[1];
    EXPECT_TRUE(isNumber(cells[2])) << "line " << i + 1 << ": " << cells[2];
    file.lines.emplace_back(cells[1], cells[2]);
  }
  return file;
}

std::string residueSpecifier(const std::string& chain, const std::string& number) {
  return (chain.empty() ? "" : "/" + chain) + ":" + number;
}

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos
             ? std::string()
             : std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

struct DefattrCase {
  std::vector<std::string> words; // the command and its inputs, without --format
  const char* attribute;
  const char* recipient;
  std::vector<std::string> files = {}; // to copy, when not every word after the command
};

TEST(DefattrCommands, ReadsBackAsTheTsvReport) {
  const DefattrCase cases[] = {
      {{"b-residue", "1hpv.pdb"}, "kavri_mean_b", "residues"},
      {{"b-residue", "1hpv.cif"}, "kavri_mean_b", "residues"},
      {{"b-residue", "3al1_md_bfac.pdb"}, "kavri_mean_b", "residues"},
      {{"rmsf-residue", "3al1_md_bfac.pdb", "3al1_md_rmsf.xvg"}, "kavri_mean_rmsf", "residues"},
      {{"rmsf-atomic", "1hpv.pdb"}, "kavri_rmsf", "atoms"},
      {{"rmsf-atomic", "3al1_md_bfac.cif"}, "kavri_rmsf", "atoms"},
      {{"rmsf-residue", "--mean", "mass-msf", "3al1_md_bfac.pdb", "3al1_md_rmsf.xvg"},
       "kavri_mass_weighted_rmsf",
       "residues",
       {"3al1_md_bfac.pdb", "3al1_md_rmsf.xvg"}},
  };
  for (const DefattrCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.words[0] << " " << c.words[1]);
    TempFolder folder;
    const std::vector<std::string> files =
        c.files.empty() ? std::vector<std::string>(c.words.begin() + 1, c.words.end()) : c.files;
    for (const std::string& file : files) {
      copyData(folder, file);
    }
    std::vector<std::string> words = c.words;
    words.insert(words.begin() + 1, {"--format", "defattr"});
    const RunResult run = runCommand(folder, words);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    words[2] = "tsv";
    const RunResult tsvRun = runCommand(folder, words);
    ASSERT_EQ(tsvRun.status, 0) << tsvRun.err;

    const Defattr file = parseDefattr(run.out);
    EXPECT_EQ(file.attribute, c.attribute);
    EXPECT_EQ(file.recipient, c.recipient);
    std::vector<std::string> rows = splitOn(tsvRun.out, '\n');
    rows.pop_back();
    rows.erase(rows.begin()); // the header
    ASSERT_EQ(file.lines.size(), rows.size());
    std::set<std::string> specifiers;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::vector<std::string> cells = splitOn(rows[i], '\t');
      const auto& [specifier, value] = file.lines[i];
      EXPECT_EQ(value, cells.back()) << "row " << i + 1;
      EXPECT_TRUE(specifiers.insert(specifier).second) << specifier << " named twice";
      if (file.recipient == "residues") {
        EXPECT_EQ(specifier, residueSpecifier(cells[2], cells[0])) << "row " << i + 1;
      } else {
        EXPECT_TRUE(specifier.starts_with(residueSpecifier(cells[2], "")))
            << "row " << i + 1 << ": " << specifier;
      }
    }
  }
}

// Each atom named by the columns of its own line: chain 22, residue number 23-26, insertion
// code 27 and atom name 13-16.
TEST(DefattrCommands, NamesEachAtomByItsColumns) {
  TempFolder folder;
  copyData(folder, "1hpv.pdb");
  const RunResult run = runCommand(folder, {"rmsf-atomic", "--format=defattr", "1hpv.pdb"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Defattr file = parseDefattr(run.out);
  std::vector<std::string> expected;
  for (const std::string& line : splitOn(folder.read("1hpv.pdb"), '\n')) {
    if (line.starts_with("ATOM  ") || line.starts_with("HETATM")) {
      const std::string chain = trimmed(line.substr(21, 1));
      expected.push_back(
          residueSpecifier(chain, trimmed(line.substr(22, 4)) + trimmed(line.substr(26, 1))) + "@" +
          trimmed(line.substr(12, 4)));
    }
  }
  ASSERT_EQ(file.lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(file.lines[i].first, expected[i]);
  }
}

// A batch names its files .defattr and writes the bytes of single runs; -j and threads change
// nothing.
// rmsf-trajectory takes --format, but writes no attribute file: the word is refused, not read
// as the default.
TEST(DefattrCommands, RmsfTrajectoryRefusesTheWord) {
  TempFolder folder;
  const RunResult run =
      runCommand(folder, {"rmsf-trajectory", "--format", "defattr", "s.pdb", "t.xtc"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.err.starts_with("kavri rmsf-trajectory: --format defattr is for b-residue, "
                                  "rmsf-residue and rmsf-atomic; rmsf-trajectory writes report "
                                  "or tsv\n"))
      << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(DefattrCommands, BatchesNameTheirFilesDefattr) {
  TempFolder folder;
  copyData(folder, "1hpv.pdb");
  copyData(folder, "3al1_md_bfac.pdb");
  const RunResult batch = runCommand(folder, {"b-residue", "--format", "defattr", "-d", "out", "-j",
                                              "2", "1hpv.pdb", "3al1_md_bfac.pdb"});
  ASSERT_EQ(batch.status, 0) << batch.err;
  for (const char* stem : {"1hpv", "3al1_md_bfac"}) {
    SCOPED_TRACE(stem);
    const RunResult single = runCommand(
        folder, {"b-residue", "--format", "defattr", "-j", "3", std::string(stem) + ".pdb"});
    EXPECT_EQ(folder.read("out/" + std::string(stem) + ".B-residue.defattr"), single.out);
  }
}

} // namespace
} // namespace kavri::test
