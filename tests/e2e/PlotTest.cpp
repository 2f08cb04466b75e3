// kavri plot end to end: the built kavri draws a report as an SVG that parses as XML, with one
// path per part of the report, its labels and ticks; a real renderer draws it to a picture of
// the expected size that is not blank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#if KAVRI_HAVE_ZLIB
#include <zlib.h>
#endif

#include "e2e/CommandRun.h"
#include "e2e/ModeRun.h"
#include "e2e/XmlTree.h"
#include "fixedcol/FixedFieldWriter.h"

namespace kavri::test {
namespace {

// What one run of the command leaves behind, kept so that a test can look at it after plot() has
// returned. When no chart.svg was written, svg is empty and root is null; root is also null when
// the text is not well-formed XML.
struct Plotted {
  RunResult run;
  std::string svg;
  std::unique_ptr<XmlElement> root;
};

// Runs the command in a folder of its own, with the report stored as r.txt, which is why the
// default title in these tests is "r.txt". The extra words go after the output name. gtest's
// ASSERT macros cannot be used in a function that returns a value, so a missing or broken chart
// comes back as a null root, and callers check status and root before they use them.
Plotted plot(const std::string& report, std::vector<std::string> extraWords = {}) {
  TempFolder folder;
  folder.write("r.txt", report);
  std::vector<std::string> words = {"plot", "r.txt", "-o", "chart.svg"};
  words.insert(words.end(), extraWords.begin(), extraWords.end());
  Plotted plotted;
  plotted.run = runCommand(folder, words);
  if (folder.exists("chart.svg")) {
    plotted.svg = folder.read("chart.svg");
    std::string error;
    plotted.root = XmlReader(plotted.svg).read(error);
    EXPECT_NE(plotted.root, nullptr) << "not well-formed XML: " << error;
  }
  // One name is r.txt alone, two are r.txt and chart.svg. A chart.svg without content fails here
  // too: svg is then empty, so one name is expected and two are found.
  EXPECT_EQ(namesIn(folder).size(), plotted.svg.empty() ? 1u : 2u) << "a temporary file was left";
  return plotted;
}

// The texts come back in the order findAll gives them, and the tests compare whole vectors, so a
// label that is missing, extra or out of order fails the comparison.
std::vector<std::string> textsOf(const XmlElement& root, std::string_view group) {
  std::vector<std::string> texts;
  for (const XmlElement* g : root.findAll("g", group)) {
    for (const XmlElement* text : g->findAll("text")) {
      texts.push_back(text->text);
    }
  }
  return texts;
}

// The path data of the parts drawn as lines. Waters are drawn under the name "points" and so are
// not counted among these.
std::vector<std::string> partPaths(const XmlElement& root) {
  std::vector<std::string> paths;
  for (const XmlElement* path : root.findAll("path", "part")) {
    paths.push_back(path->attribute("d"));
  }
  return paths;
}

// Used on SVG path data, where M starts a new subpath and L draws a line to a point: the count of
// M is the number of separate strokes, the count of L the number of joining segments.
std::size_t countOf(std::string_view text, char c) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

// Index 0 is the label of the place axis and 1 that of the value axis. An index past the end gives
// an empty string, so a missing label shows up as a failed comparison instead of a read out of
// range.
std::string axisLabel(const XmlElement& root, std::size_t which) {
  std::vector<const XmlElement*> labels = root.findAll("text", "axis-label");
  return which < labels.size() ? labels[which]->text : std::string();
}

// Follows a report made by the program's own mode 1 run into a chart. The folder here serves to
// make the report; plot() draws its text in another folder.
TEST(Plot, TheExampleReportWithNamesAndChains) {
  TempFolder folder;
  copyData(folder, "1hpv.pdb");
  Plotted plotted = plot(reportOfRun(folder, "1\n1hpv.pdb\nY\n\n", "B-residue.txt"));
  ASSERT_EQ(plotted.run.status, 0) << plotted.run.err;
  EXPECT_EQ(plotted.run.err, "");
  ASSERT_NE(plotted.root, nullptr);
  const XmlElement& svg = *plotted.root;
  EXPECT_EQ(svg.name, "svg");
  EXPECT_EQ(svg.attribute("xmlns"), "http://www.w3.org/2000/svg");
  EXPECT_EQ(svg.attribute("width"), "960");
  EXPECT_EQ(svg.attribute("height"), "440");
  // Chain A 1-99, chain B 1-99, then the inhibitor (200) as a line and the waters (201-280, no
  // chain) as points.
  EXPECT_EQ(partPaths(svg).size(), 3u);
  EXPECT_EQ(svg.findAll("path", "points").size(), 1u);
  // Four stretches of places stand side by side (chain A, chain B, the inhibitor, the waters), so
  // there are three boundaries between them.
  EXPECT_EQ(svg.findAll("g", "separators").at(0)->findAll("path").size(), 3u);
  EXPECT_EQ(textsOf(svg, "chains"), (std::vector<std::string>{"chain A", "chain B"}));
  // The numbering starts again in chain B, so 20 to 80 appear twice. Both chains end at 99, so
  // neither has a tick at 100.
  EXPECT_EQ(textsOf(svg, "place-ticks"),
            (std::vector<std::string>{"20", "40", "60", "80", "20", "40", "60", "80", "200", "220",
                                      "240", "260", "280"}));
  EXPECT_EQ(textsOf(svg, "value-ticks"),
            (std::vector<std::string>{"0", "20", "40", "60", "80", "100"}));
  EXPECT_EQ(axisLabel(svg, 0), "residue number");
  // The escaped bytes are the UTF-8 form of the unit, an A with a ring and a superscript two.
  EXPECT_EQ(axisLabel(svg, 1), "mean B-factor (\xC3\x85\xC2\xB2)");
  EXPECT_EQ(svg.findAll("title").at(0)->text, "r.txt");
}

// A small report and the chart it must give. The layout of the lines alone decides both axis
// labels: "    1 0.0100" is a residue mean in nm, "    1   0.0100" with two more spaces is a value
// per atom, and "    1   1.00" with two decimals is a B-factor.
struct ShapeCase {
  const char* name;
  std::string report;
  std::vector<std::size_t> strokesPerPart; // subpaths ("M") in each part's path
  std::string placeLabel;
  std::string valueLabel;
  std::vector<std::string> chains;
};

TEST(Plot, PartsGapsAndLabelsFollowTheReport) {
  // The stroke counts follow from the runs of numbers between gaps. In the first report 1, then 3,
  // then 5-6 are such runs, so its one part has 3 strokes. In the third, 5-6, 5-6 and a repeated 6
  // are three parts, since an equal number begins a new part just as a smaller one does. In the
  // last, the second part holds nothing but NaN, so its path exists with 0 strokes.
  const ShapeCase cases[] = {
      {"NaN leaves a gap; a value alone between gaps is a dot",
       "    1 0.0100\r\n    2    NaN\r\n    3 0.0300\r\n    4    NaN\r\n    5 0.0500\r\n"
       "    6 0.0600\r\n",
       {3},
       "residue number",
       "mean RMSF (nm)",
       {}},
      {"asterisks and Inf leave gaps",
       "    1   1.00\r\n    2 ******\r\n    3   3.00\r\n    4   4.00\r\n    5    Inf\r\n",
       {2},
       "residue number",
       "mean B-factor (\xC3\x85\xC2\xB2)",
       {}},
      {"numbers that step back or restart begin a new part",
       "    5   1.00\r\n    6   2.00\r\n    5   3.00\r\n    6   3.00\r\n    6   3.00\r\n",
       {1, 1, 1},
       "residue number",
       "mean B-factor (\xC3\x85\xC2\xB2)",
       {}},
      {"two models of per-atom values",
       "    1   0.0100\r\n    2   0.0200\r\n    1   0.0300\r\n",
       {1, 1},
       "atom serial",
       "RMSF (nm)",
       {}},
      {"a new chain begins a new part even when the numbers go on",
       "    1  10.00 GLY  A\r\n    2  20.00 GLY  A\r\n    3  30.00 ALA  B\r\n    4  30.00 ALA  "
       "B\r\n",
       {1, 1},
       "residue number",
       "mean B-factor (\xC3\x85\xC2\xB2)",
       {"chain A", "chain B"}},
      {"a part whose values are all gaps has an empty path",
       "    1   1.00\r\n    2   2.00\r\n    1    NaN\r\n",
       {1, 0},
       "residue number",
       "mean B-factor (\xC3\x85\xC2\xB2)",
       {}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Plotted plotted = plot(c.report);
    ASSERT_EQ(plotted.run.status, 0) << plotted.run.err;
    ASSERT_NE(plotted.root, nullptr);
    std::vector<std::size_t> strokes;
    for (const std::string& d : partPaths(*plotted.root)) {
      strokes.push_back(countOf(d, 'M'));
    }
    // Comparing the vectors checks the number of parts as well as the strokes in each.
    EXPECT_EQ(strokes, c.strokesPerPart);
    EXPECT_EQ(axisLabel(*plotted.root, 0), c.placeLabel);
    EXPECT_EQ(axisLabel(*plotted.root, 1), c.valueLabel);
    EXPECT_EQ(textsOf(*plotted.root, "chains"), c.chains);
  }
}

// x positions of the place ticks, from "M x y v5".
std::vector<double> tickPositions(const XmlElement& root) {
  std::vector<double> positions;
  for (const XmlElement* g : root.findAll("g", "place-ticks")) {
    for (const XmlElement* path : g->findAll("path")) {
      // Dropping the M leaves "x y v5"; stod skips leading blanks and stops after the first
      // number, which is x.
      positions.push_back(std::stod(path->attribute("d").substr(1)));
    }
  }
  return positions;
}

// Makes a report without names or chain letters, where a chain shows itself only by its numbers
// starting again at 1: 500 residues in 2 chains are numbered 1 to 250 twice. The residues must
// divide evenly by the chains, or the remainder would begin one more part. The values lie between
// 10 and 62, so they fit the six columns, and they are the same on every call.
std::string residueReport(int residues, int chains) {
  std::string report;
  for (int i = 0; i < residues; ++i) {
    const double value = 30 + 20 * std::sin(i / 7.0) + (i % 13);
    report +=
        formatInteger(1 + i % (residues / chains), 5) + " " + formatFixed(value, 6, 2) + "\r\n";
  }
  return report;
}

// Checks that a chart stays legible and small as the report grows, from one line through 20 places
// to 20000 places on a chart 960 wide.
TEST(Plot, ReadableFromTwentyToTwentyThousandResidues) {
  struct SizeCase {
    int residues;
    int chains;
    bool band; // more places than pixel columns
  };
  for (const SizeCase& c : {SizeCase{20, 1, false}, SizeCase{500, 2, false},
                            SizeCase{5000, 4, true}, SizeCase{20000, 20, true}}) {
    SCOPED_TRACE(testing::Message() << c.residues << " residues in " << c.chains << " chains");
    Plotted plotted = plot(residueReport(c.residues, c.chains));
    ASSERT_EQ(plotted.run.status, 0) << plotted.run.err;
    ASSERT_NE(plotted.root, nullptr);
    const std::vector<std::string> paths = partPaths(*plotted.root);
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(c.chains));
    for (const std::string& d : paths) {
      // Z closes a path. It must be there exactly when the places outnumber the pixel columns and
      // the part is drawn as a closed band, and be absent from an open line.
      EXPECT_EQ(d.find('Z') != std::string::npos, c.band) << d.substr(0, 80);
    }
    const std::vector<double> ticks = tickPositions(*plotted.root);
    EXPECT_GE(ticks.size(), 3u);
    EXPECT_LE(ticks.size(), 20u);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
      // The check also fails when ticks are out of order, because the difference is then negative.
      EXPECT_GE(ticks[i] - ticks[i - 1], 46.0) << "tick labels run together";
    }
    // A line of the report takes 14 bytes, so the largest one is 280000 bytes; the limit is less
    // than half of that and can be met only if places are drawn together.
    EXPECT_LT(plotted.svg.size(), 120000u) << "the drawing grows with the report";
  }
  // 20 residues: a line through every one of them.
  Plotted small = plot(residueReport(20, 1));
  // The path moves to the first residue and draws a line to each of the other 19.
  EXPECT_EQ(countOf(partPaths(*small.root).at(0), 'L'), 19u);
}

// A residue number that repeats normally begins a new part. Here 56 stands on four lines in a row
// that differ in their insertion code, and they must stay one part together with 57.
TEST(Plot, InsertionCodesGoOnWithTheirPart) {
  // 1orc-like numbering in a tab-separated report: LYS 56, then 56A-56C, then 57; a second
  // model starts over at 56.
  const std::string header = "residue\tresidue_name\tchain\tinsertion_code\tmodel\tatoms\t"
                             "mean_b_factor\n";
  const std::string rows = "56\tLYS\tA\t\t1\t9\t20.00\n56\tASP\tA\tA\t1\t8\t21.00\n"
                           "56\tGLY\tA\tB\t1\t4\t22.00\n56\tGLU\tA\tC\t1\t9\t23.00\n"
                           "57\tVAL\tA\t\t1\t7\t24.00\n";
  std::string second = rows;
  // Turns model 1 into model 2 by replacing a 1 that stands alone between two tabs, which in these
  // rows occurs in the model column and nowhere else. The replacement has the same length, so the
  // search can go on right behind it.
  for (std::size_t at = second.find("\t1\t"); at != std::string::npos;
       at = second.find("\t1\t", at + 3)) {
    second.replace(at, 3, "\t2\t");
  }
  struct Case {
    const char* name;
    std::string report;
    std::size_t parts;
  };
  const Case cases[] = {
      {"one model", header + rows, 1},
      {"two models", header + rows + second, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plotted plotted = plot(c.report);
    ASSERT_EQ(plotted.run.status, 0) << plotted.run.err;
    ASSERT_NE(plotted.root, nullptr);
    EXPECT_EQ(partPaths(*plotted.root).size(), c.parts);
  }
}

// The two runs use different folders, so the bytes must not depend on where the files lie or on
// when the chart is drawn.
TEST(Plot, TheSameReportGivesTheSameBytes) {
  const std::string report = residueReport(300, 3);
  Plotted first = plot(report);
  Plotted second = plot(report);
  // Without this check two runs that wrote no chart would compare as equal.
  EXPECT_FALSE(first.svg.empty());
  EXPECT_EQ(first.svg, second.svg);
}

// The XML reader turns entities back into characters, so a title with markup characters must read
// back as it was given. Had it been written unescaped, "<VX-478>" would break the XML and root
// would be null.
TEST(Plot, TheTitleIsEscaped) {
  struct TitleCase {
    std::string given;
    std::string shown;
  };
  // A tab comes out as a question mark, and so does a stray byte outside Windows. The blank behind
  // \xFF in the literals is needed: a b directly after it would be read as another hex digit of
  // the escape.
  const TitleCase cases[] = {
    {"HIV protease & <VX-478> \"1hpv\"", "HIV protease & <VX-478> \"1hpv\""},
    // Letters beyond ASCII reach the SVG as UTF-8 whatever the console's code page.
    {"B-factors in \xC3\x85\xC2\xB2", "B-factors in \xC3\x85\xC2\xB2"},
#if defined(_WIN32)
    // A byte that is no UTF-8 reaches a Windows program as U+FFFD already.
    {"bad \xFF byte and a\ttab", "bad \xEF\xBF\xBD byte and a?tab"},
#else
    {"bad \xFF byte and a\ttab", "bad ? byte and a?tab"},
#endif
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.given);
    Plotted plotted = plot("    1   1.00\r\n    2   2.00\r\n", {"--title", c.given});
    ASSERT_EQ(plotted.run.status, 0) << plotted.run.err;
    ASSERT_NE(plotted.root, nullptr);
    // The title stands in the chart twice, as a drawn text and as the SVG's own title element, and
    // both must show the same words.
    EXPECT_EQ(plotted.root->findAll("text", "title").at(0)->text, c.shown);
    EXPECT_EQ(plotted.root->findAll("title").at(0)->text, c.shown);
  }
}

// Each refusal is compared with the whole of stderr. Status 1 is for files that cannot be used and
// status 2 for a wrong command line, whose message is followed by the usage text. The words are
// spelled out in full because plot() always passes a report and an output.
TEST(Plot, RefusesWhatItCannotDraw) {
  struct RefusalCase {
    const char* name;
    std::string report;
    std::vector<std::string> words;
    int status;
    std::string message;
  };
  const std::string usage =
      "\nusage: kavri plot [--title TEXT] [--label TEXT]... [--structure STRUCTURE]\n"
      "                  -o OUTPUT.svg REPORT...";
  // The output "./r.txt" and the report "r.txt" are spelled differently but are one file, so
  // comparing the two names as text would not be enough to refuse it.
  const RefusalCase cases[] = {
      {"an empty report",
       "",
       {"plot", "r.txt", "-o", "chart.svg"},
       1,
       "'r.txt' is empty: there is nothing to draw"},
      {"no number at all",
       "    1    NaN\r\n    2 ******\r\n",
       {"plot", "r.txt", "-o", "chart.svg"},
       1,
       "'r.txt' holds no number to draw: every value is NaN, Inf or asterisks"},
      {"not a report",
       "@ title\n",
       {"plot", "r.txt", "-o", "chart.svg"},
       1,
       "line 1 of 'r.txt' is in none of kavri's report layouts (B-residue.txt, "
       "rmsf-residue.txt, rmsf-atomic.txt)"},
      {"the output is the report",
       "    1   1.00\r\n",
       {"plot", "r.txt", "-o", "./r.txt"},
       1,
       "the output './r.txt' is the report 'r.txt' itself; name another file"},
      {"a missing report",
       "    1   1.00\r\n",
       {"plot", "none.txt", "-o", "chart.svg"},
       1,
       "cannot read 'none.txt': " + missingFileText()},
      {"no output", "    1   1.00\r\n", {"plot", "r.txt"}, 2, "-o OUTPUT.svg is needed" + usage},
      {"no report",
       "    1   1.00\r\n",
       {"plot", "-o", "chart.svg"},
       2,
       "a REPORT is needed" + usage},
      {"a title without its text",
       "    1   1.00\r\n",
       {"plot", "r.txt", "-o", "chart.svg", "--title"},
       2,
       "option '--title' needs a value" + usage},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("r.txt", c.report);
    RunResult run = runCommand(folder, c.words);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, "kavri plot: " + c.message + "\n");
    // The report is the one file left: no chart, not even a partial one, and no temporary file.
    EXPECT_EQ(namesIn(folder).size(), 1u);
    // Matters most where the output names the report: the refusal has to come before the file is
    // opened for writing.
    EXPECT_EQ(folder.read("r.txt"), c.report);
  }
}

// The text boxes of the labels under the axis (tick numbers and chain labels), from their
// centre and the widest glyph of the fonts the chart names (0.6 em of 12 px).
struct LabelBox {
  double left;
  double right;
  // Labels with the same y stand in one row; expectNoOverlap compares only those.
  double y;
  std::string text;
};

std::vector<LabelBox> labelBoxes(const XmlElement& root, std::string_view group) {
  std::vector<LabelBox> boxes;
  for (const XmlElement* g : root.findAll("g", group)) {
    for (const XmlElement* text : g->findAll("text")) {
      const double x = std::stod(text->attribute("x"));
      // Half of 0.6 times 12 px is 3.6 px per character, so "chain A" with 7 characters reaches
      // 25.2 px to either side of its centre. size() counts bytes, which equals characters because
      // these labels are ASCII.
      const double half = 3.6 * static_cast<double>(text->text.size());
      boxes.push_back({x - half, x + half, std::stod(text->attribute("y")), text->text});
    }
  }
  return boxes;
}

// Compares every pair and not just neighbours, because the list joins two groups of labels and is
// not sorted by position.
void expectNoOverlap(const std::vector<LabelBox>& boxes) {
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      // An exact comparison of doubles works here: both come from numbers written in the SVG, and
      // the same text gives the same value.
      if (boxes[i].y != boxes[j].y) {
        continue;
      }
      // Boxes that just touch are allowed.
      EXPECT_TRUE(boxes[i].right <= boxes[j].left || boxes[j].right <= boxes[i].left)
          << "'" << boxes[i].text << "' and '" << boxes[j].text << "' overlap";
    }
  }
}

// A B-residue.txt with names and chains: `chains` chains of `residues` residues each, numbered
// from 1 in every chain, then `waters` waters without a chain.
std::string namedReport(int chains, int residues, int waters) {
  std::string report;
  for (int c = 0; c < chains; ++c) {
    for (int i = 1; i <= residues; ++i) {
      // The first line is "    1  21.00 ALA  A". Chain letters count up from A through the ASCII
      // table, so 60 chains run past Z and end at the character '|'; there is room for 62 before
      // the printable characters run out.
      report += formatInteger(i, 5) + " " + formatFixed(20.0 + (i % 9), 6, 2) + " ALA  " +
                std::string(1, static_cast<char>('A' + c)) + "\r\n";
    }
  }
  for (int w = 0; w < waters; ++w) {
    // The blanks after HOH fill the column where a chain letter would stand. The numbers start at
    // 1000.
    report += formatInteger(1000 + w, 5) + " " + formatFixed(30.0 + (w % 7), 6, 2) + " HOH   \r\n";
  }
  return report;
}

// Tries the layouts that press labels together: waters next to chains, chains of 6 residues, 60
// chains at once, and numbers of four digits.
TEST(Plot, LabelsUnderTheAxisNeverOverlap) {
  struct LabelCase {
    int chains;
    int residues;
    int waters;
  };
  for (const LabelCase& c : {LabelCase{3, 100, 0}, LabelCase{3, 120, 215}, LabelCase{20, 6, 0},
                             LabelCase{60, 30, 40}, LabelCase{2, 9999, 0}}) {
    SCOPED_TRACE(testing::Message()
                 << c.chains << " chains of " << c.residues << ", " << c.waters << " waters");
    Plotted plotted = plot(namedReport(c.chains, c.residues, c.waters));
    ASSERT_EQ(plotted.run.status, 0) << plotted.run.err;
    ASSERT_NE(plotted.root, nullptr);
    std::vector<LabelBox> boxes = labelBoxes(*plotted.root, "place-ticks");
    const std::vector<LabelBox> chains = labelBoxes(*plotted.root, "chains");
    // Ticks and chain labels are checked as one list, so a chain label that runs into a tick
    // number of the same row is found too.
    boxes.insert(boxes.end(), chains.begin(), chains.end());
    expectNoOverlap(boxes);
    // Leaving out every chain label would also avoid overlaps, so at least one must remain.
    EXPECT_FALSE(chains.empty());
  }
  // Three chains wide enough for their names: each has its label under it.
  Plotted three = plot(namedReport(3, 100, 0));
  EXPECT_EQ(textsOf(*three.root, "chains"),
            (std::vector<std::string>{"chain A", "chain B", "chain C"}));
}

// With 215 waters the point path needs 215 moves and no line command. A line through them would
// suggest an order that waters do not have.
TEST(Plot, WatersAndIonsAreDrawnAsPoints) {
  Plotted plotted = plot(namedReport(2, 50, 215));
  ASSERT_EQ(plotted.run.status, 0) << plotted.run.err;
  ASSERT_NE(plotted.root, nullptr);
  EXPECT_EQ(partPaths(*plotted.root).size(), 2u) << "the chains are lines";
  const std::vector<const XmlElement*> points = plotted.root->findAll("path", "points");
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(countOf(points[0]->attribute("d"), 'M'), 215u) << "one dot a water";
  EXPECT_EQ(countOf(points[0]->attribute("d"), 'L'), 0u) << "no line between waters";
  // The waters have no chain label.
  EXPECT_EQ(textsOf(*plotted.root, "chains"), (std::vector<std::string>{"chain A", "chain B"}));
}

// Shows what --structure adds, first to a report of residue means and then to one of atoms, and
// that a structure of another molecule is refused.
TEST(Plot, AStructureGivesChainsWatersAndSecondaryStructure) {
  TempFolder folder;
  copyData(folder, "1hpv.pdb");
  copyData(folder, "3al1_md_bfac.pdb");
  copyData(folder, "3al1_md_rmsf.xvg");
  // A mode 2 report has no chains of its own: the structure gives them.
  const std::string rmsf =
      reportOfRun(folder, "2\n3al1_md_bfac.pdb\n3al1_md_rmsf.xvg\n\n", "rmsf-residue.txt");
  // Drawn without the structure first, to prove that the chain labels found further down come from
  // the structure and not from the report.
  Plotted bare = plot(rmsf);
  ASSERT_EQ(bare.run.status, 0) << bare.run.err;
  EXPECT_TRUE(textsOf(*bare.root, "chains").empty());
  folder.write("r.txt", rmsf);
  RunResult run =
      runCommand(folder, {"plot", "r.txt", "--structure", "3al1_md_bfac.pdb", "-o", "chart.svg"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string error;
  std::unique_ptr<XmlElement> root = XmlReader(folder.read("chart.svg")).read(error);
  ASSERT_NE(root, nullptr) << error;
  EXPECT_EQ(textsOf(*root, "chains"), (std::vector<std::string>{"chain A", "chain B"}));
  EXPECT_TRUE(root->findAll("g", "secondary").empty()) << "3al1's file has no HELIX records";

  // 1hpv's per-atom report with its structure: the waters as points, and its HELIX and SHEET
  // records as a strip over the chains.
  const std::string atomic = reportOfRun(folder, "3\n1hpv.pdb\n\n", "rmsf-atomic.txt");
  folder.write("a.txt", atomic);
  run = runCommand(folder, {"plot", "a.txt", "--structure", "1hpv.pdb", "-o", "atoms.svg"});
  ASSERT_EQ(run.status, 0) << run.err;
  root = XmlReader(folder.read("atoms.svg")).read(error);
  ASSERT_NE(root, nullptr) << error;
  EXPECT_EQ(root->findAll("path", "points").size(), 1u);
  EXPECT_EQ(textsOf(*root, "chains"), (std::vector<std::string>{"chain A", "chain B"}));
  // HELIX 87-90 in both chains, and strands of the SHEET records.
  EXPECT_EQ(root->findAll("rect", "helix").size(), 2u);
  EXPECT_GE(root->findAll("rect", "strand").size(), 8u);

  // A structure that does not belong to the report.
  run = runCommand(folder, {"plot", "r.txt", "--structure", "1hpv.pdb", "-o", "x.svg"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kavri plot: 'r.txt' does not belong to '1hpv.pdb': it has 26 lines, the "
                     "structure 279 residue runs\n");
  EXPECT_FALSE(folder.exists("x.svg"));
}

// Both reports list the same residues 1 to 3. The NaN in the second does not matter for that:
// reports have to agree in their places, not in where their gaps are.
TEST(Plot, SeveralReportsOnOneChart) {
  TempFolder folder;
  folder.write("a.txt", "    1 0.0100\r\n    2 0.0200\r\n    3 0.0300\r\n");
  folder.write("b.txt", "    1 0.0150\r\n    2 0.0250\r\n    3    NaN\r\n");
  RunResult run = runCommand(folder, {"plot", "a.txt", "b.txt", "-o", "chart.svg"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string error;
  std::unique_ptr<XmlElement> root = XmlReader(folder.read("chart.svg")).read(error);
  ASSERT_NE(root, nullptr) << error;
  const std::vector<const XmlElement*> profiles = root->findAll("g", "profile");
  ASSERT_EQ(profiles.size(), 2u);
  // Each report has its own colour; with equal strokes the legend could not tell them apart.
  EXPECT_NE(profiles[0]->attribute("stroke"), profiles[1]->attribute("stroke"));
  EXPECT_EQ(textsOf(*root, "legend"), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(root->findAll("title").at(0)->text, "a.txt, b.txt");

  // Labels are matched to the reports by their order: the first --label names a.txt, the second
  // b.txt.
  run = runCommand(folder, {"plot", "a.txt", "b.txt", "--label", "run 1", "--label", "run 2", "-o",
                            "labelled.svg"});
  ASSERT_EQ(run.status, 0) << run.err;
  root = XmlReader(folder.read("labelled.svg")).read(error);
  ASSERT_NE(root, nullptr) << error;
  EXPECT_EQ(textsOf(*root, "legend"), (std::vector<std::string>{"run 1", "run 2"}));

  // One report has no legend.
  run = runCommand(folder, {"plot", "a.txt", "-o", "one.svg"});
  ASSERT_EQ(run.status, 0) << run.err;
  root = XmlReader(folder.read("one.svg")).read(error);
  EXPECT_TRUE(root->findAll("g", "legend").empty());
}

// Each second report is set against the same first one, and the message must name the reason and,
// where there is one, the first line that differs.
TEST(Plot, RefusesReportsThatDoNotShareAChart) {
  struct PairCase {
    const char* name;
    std::string second;
    std::string message;
  };
  const std::string first = "    1 0.0100\r\n    2 0.0200\r\n    3 0.0300\r\n";
  // The last two cases keep the residues 1 to 3 and change only the layout: two decimals make the
  // values B-factors, and two more blanks before the value make them values per atom.
  const PairCase cases[] = {
      {"another number of lines", "    1 0.0100\r\n    2 0.0200\r\n",
       "'b.txt' cannot be drawn with 'a.txt': it has 2 lines, the other 3"},
      {"other residues", "    1 0.0100\r\n    2 0.0200\r\n    4 0.0300\r\n",
       "'b.txt' cannot be drawn with 'a.txt': its line 3 holds 4, the other's 3"},
      {"B-factors against RMSF values", "    1   1.00\r\n    2   2.00\r\n    3   3.00\r\n",
       "'b.txt' cannot be drawn with 'a.txt': one holds B-factors, the other RMSF values"},
      {"per atom against per residue", "    1   0.0100\r\n    2   0.0200\r\n    3   0.0300\r\n",
       "'b.txt' cannot be drawn with 'a.txt': one holds a value per atom, the other per residue"},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("a.txt", first);
    folder.write("b.txt", c.second);
    RunResult run = runCommand(folder, {"plot", "a.txt", "b.txt", "-o", "chart.svg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kavri plot: " + c.message + "\n");
    EXPECT_FALSE(folder.exists("chart.svg"));
  }
}

// The last extension of the file name decides. In "chart.svg.png" that is .png, and the .svg of
// the folder in "sub.svg/chart.png" does not count; that folder does not exist, yet the message is
// still the one about the name.
TEST(Plot, WritesSvgOnly) {
  for (const char* output : {"chart.png", "chart.pdf", "chart.svg.png", "sub.svg/chart.png"}) {
    SCOPED_TRACE(output);
    TempFolder folder;
    folder.write("r.txt", "    1   1.00\r\n");
    RunResult run = runCommand(folder, {"plot", "r.txt", "-o", output});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("kavri plot: '") + output +
                           "': plot draws SVG only; name the output NAME.svg\n");
    EXPECT_EQ(namesIn(folder).size(), 1u);
  }
  // An .svg in any case, and a name without an extension, take the chart.
  for (const char* output : {"Chart.SVG", "chart", ".chart"}) {
    SCOPED_TRACE(output);
    TempFolder folder;
    folder.write("r.txt", "    1   1.00\r\n");
    EXPECT_EQ(runCommand(folder, {"plot", "r.txt", "-o", output}).status, 0);
    EXPECT_TRUE(folder.exists(output));
  }
}

// rsvg-convert is a Linux program of the test machine, which a Windows build cannot start.
#if !defined(_WIN32)
// The folder of a program on the search path, empty when there is none.
std::filesystem::path programFolder(const std::string& program) {
  const char* path = std::getenv("PATH");
  // getenv gives null when PATH is not set; an empty text then yields no folder to try.
  std::stringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // The overload with an error code keeps an entry that cannot be looked at from throwing, so
    // the search goes on to the next one.
    std::error_code ignored;
    if (!folder.empty() && std::filesystem::is_regular_file(folder + "/" + program, ignored)) {
      return folder;
    }
  }
  return {};
}

#if KAVRI_HAVE_ZLIB
// The pixels of an 8-bit RGB or RGBA PNG, as rsvg-convert writes them: width, height and 3 or 4
// bytes per pixel, or an empty picture when the file is of another kind.
struct Picture {
  // Rows run from the top with no padding between them, so a pixel starts at (row * width +
  // column) * channels. A picture that could not be decoded has width 0, which the caller's size
  // check catches.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t channels = 0;
  std::vector<unsigned char> pixels;
};

std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
  // Each byte goes through unsigned char first: where char is signed, a byte of 0x80 or more would
  // otherwise fill the upper bits with ones. The bytes 00 00 03 C0 give 3 * 256 + 192 = 960. The
  // caller must make sure that four bytes are there.
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Walks the chunks for the size and the compressed data, inflates the data in one go, then undoes
// the filter of each row to get the plain pixels.
Picture decodePng(const std::string& png) {
  Picture picture;
  if (!png.starts_with("\x89PNG\r\n\x1a\n")) {
    return picture;
  }
  std::string compressed;
  // The chunks begin behind the 8 bytes of the signature. A chunk is read only when its length and
  // type, 8 bytes together, are still in the file.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = bigEndian(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (type == "IHDR") {
      picture.width = bigEndian(png, at + 8);
      picture.height = bigEndian(png, at + 12);
      // The data of IHDR begins 8 bytes into the chunk: width, height, then the bit depth at 16,
      // the colour type at 17 (2 is RGB, 6 is RGBA) and the interlace method at 20.
      if (png[at + 16] != 8 || (png[at + 17] != 2 && png[at + 17] != 6) || png[at + 20] != 0) {
        return {}; // not 8-bit RGB or RGBA without interlacing
      }
      picture.channels = png[at + 17] == 6 ? 4 : 3;
    } else if (type == "IDAT") {
      // The IDAT chunks are pieces of one zlib stream that may be cut anywhere, so they are joined
      // before inflating.
      compressed += png.substr(at + 8, length);
    }
    // Length, type and checksum take 4 bytes each, which makes 12 besides the data.
    at += 12 + length;
  }
  const std::size_t stride = picture.channels * picture.width;
  const std::size_t step = picture.channels;
  // Each row has a filter byte in front of its pixels. For 960 by 440 in RGBA that is (3840 + 1) *
  // 440 = 1690040 bytes.
  std::vector<unsigned char> raw((stride + 1) * picture.height);
  // uncompress reads the room in the buffer from this variable and stores the number of bytes
  // written in it. Comparing it afterwards catches a stream that inflates well but is too short
  // for the picture.
  uLongf rawLength = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &rawLength, reinterpret_cast<const Bytef*>(compressed.data()),
                 static_cast<uLong>(compressed.size())) != Z_OK ||
      rawLength != raw.size()) {
    return {};
  }
  picture.pixels.assign(stride * picture.height, 0);
  for (std::size_t row = 0; row < picture.height; ++row) {
    const unsigned char filter = raw[row * (stride + 1)];
    const unsigned char* in = &raw[row * (stride + 1) + 1];
    unsigned char* out = &picture.pixels[row * stride];
    // Points into the decoded row above, not the filtered one, so the rows have to be decoded from
    // top to bottom.
    const unsigned char* up = row > 0 ? out - stride : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      // a is the byte to the left, b the one above and c the one above on the left, taken one
      // whole pixel back so that red is compared with red. Outside the picture they count as 0.
      const int a = i >= step ? out[i - step] : 0;
      const int b = up != nullptr ? up[i] : 0;
      const int c = i >= step && up != nullptr ? up[i - step] : 0;
      int predicted = 0;
      switch (filter) {
      case 1:
        predicted = a;
        break;
      case 2:
        predicted = b;
        break;
      case 3:
        // The sum is an int, so 200 and 100 give 150; in a byte it would have wrapped.
        predicted = (a + b) / 2;
        break;
      case 4: {
        // The Paeth filter takes whichever neighbour is nearest to a + b - c, and on a tie prefers
        // a, then b. With a = 10, b = 20 and c = 12, p is 18 and the distances are 8, 2 and 6, so
        // b is taken.
        const int p = a + b - c;
        const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
      // Filter 0 stores the bytes as they are, so nothing is added.
      default:
        break;
      }
      // PNG filters count modulo 256, and the cast does that: 250 + 10 becomes 4.
      out[i] = static_cast<unsigned char>(in[i] + predicted);
    }
  }
  return picture;
}
#endif

// Looks at real pixels, since an SVG can be well-formed and still draw nothing. It is skipped
// where the renderer or zlib is not there.
TEST(Plot, ARealRendererDrawsIt) {
  const std::filesystem::path renderer = programFolder("rsvg-convert");
  if (renderer.empty()) {
    GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
  }
#if !KAVRI_HAVE_ZLIB
  GTEST_SKIP() << "the test was built without zlib, so it cannot look at the picture";
#else
  TempFolder folder;
  copyData(folder, "1hpv.pdb");
  const std::string report = reportOfRun(folder, "1\n1hpv.pdb\nY\n\n", "B-residue.txt");
  ASSERT_EQ(runCommand(folder, {"plot", "B-residue.txt", "-o", "chart.svg"}).status, 0);
  // Changes into the folder first so that the plain file names work. The quotes keep paths with
  // blanks in one piece, and the renderer's messages go to a log that is shown when it fails.
  const std::string command = "cd '" + folder.path().string() + "' && '" +
                              (renderer / "rsvg-convert").string() +
                              "' chart.svg -o chart.png 2>render.log";
  ASSERT_EQ(std::system(command.c_str()), 0) << folder.read("render.log");
  const Picture picture = decodePng(folder.read("chart.png"));
  // The size is asserted before the pixels are counted, so a file that was not decoded stops the
  // test here.
  ASSERT_EQ(picture.width, 960u);
  ASSERT_EQ(picture.height, 440u);
  std::size_t inked = 0;
  std::size_t profile = 0; // pixels of the profile's blue
  for (std::size_t i = 0; i < picture.pixels.size(); i += picture.channels) {
    const int r = picture.pixels[i], g = picture.pixels[i + 1], b = picture.pixels[i + 2];
    // A pixel counts as ink when at least one of its channels is clearly below white. Alpha is not
    // looked at.
    inked += r < 200 || g < 200 || b < 200 ? 1 : 0;
    // Blue has to lead red by more than 60 and green by more than 20. A colour such as (40, 100,
    // 180) counts; the greys and black of axes and text have equal channels and do not.
    profile += b > 120 && b - r > 60 && b - g > 20 ? 1 : 0;
  }
  const std::size_t pixels = std::size_t{960} * 440;
  // Of 422400 pixels, more than 4224 and fewer than 140800 must be ink, so both an empty picture
  // and one filled with colour fail.
  EXPECT_GT(inked, pixels / 100) << "the picture is blank";
  EXPECT_LT(inked, pixels / 3) << "the picture is mostly ink";
  EXPECT_GT(profile, 2000u) << "the profile line is missing";
#endif
}
#endif

} // namespace
} // namespace kavri::test
