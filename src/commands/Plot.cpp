// The chart: a white canvas of fixed size, the title, horizontal grid lines at nice values, one
// path per part of the report (a part ends where the numbers restart or step back, or where the
// chain changes in a report with chains), a faint dashed separator between parts, the chain over
// each part, and the axes with their ticks and labels. Lines without a number (NaN, Inf,
// asterisks) leave a gap. With more places than the plot is wide, each part is drawn as the band
// between the least and greatest value of every pixel column. The same report always gives the
// same bytes: nothing depends on the time, the place or the locale.
#include "commands/Plot.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "commands/CommandFiles.h"
#include "commands/CommandIo.h"
#include "commands/CommandOptions.h"
#include "commands/PlotStructure.h"
#include "commands/ReportLines.h"
#include "commands/SvgText.h"
#include "platform/Platform.h"

namespace kavri {
namespace {

constexpr std::string_view command = "plot";

// The canvas and the plot area within it, in pixels.
constexpr int canvasWidth = 960;
constexpr int canvasHeight = 440;
constexpr double plotLeft = 84;
constexpr double plotRight = 936;
constexpr double plotTop = 52;
constexpr double plotBottom = 370;
constexpr double plotWidth = plotRight - plotLeft;
constexpr double plotHeight = plotBottom - plotTop;

struct Place {
  std::int32_t number;
  char chain;
  bool solvent;   // water or an ion: drawn as points
  char secondary; // 'H' in a helix, 'E' in a strand, ' ' elsewhere
};

struct Value {
  bool has;
  double value;
};

// One report on the chart: its values, one per place, its legend text and its colour.
struct Series {
  std::string label;
  std::vector<Value> values;
};

// A run of places [first, end) drawn as one path, or as points for waters and ions.
struct Part {
  std::size_t first;
  std::size_t end;
  bool points;
};

// The colours of the reports on one chart, in order; the first is the chart's colour of old.
constexpr std::string_view seriesColours[] = {"#2b6cb0", "#c05621", "#2f855a", "#b83280",
                                              "#6b46c1", "#4a5568", "#b7791f", "#00838f"};
constexpr std::size_t mostSeries = std::size(seriesColours);

// The width a label of `characters` takes at the chart's font size of 12 px: a digit of the
// fonts the SVG names is at most 0.6 em wide.
double labelWidth(std::size_t characters) { return 7.2 * static_cast<double>(characters); }
// The least room between two labels side by side.
constexpr double labelSpacing = 6;
// Ticks closer than this (centre to centre) would crowd the axis, whatever their labels.
constexpr double minimumTickGap = 46;

// A "nice" number near `x`: 1, 2 or 5 times a power of ten, rounded to the nearest one or
// raised to the next, as in the classic rule for graph labels.
double niceNumber(double x, bool round) {
  const double power = std::pow(10.0, std::floor(std::log10(x)));
  const double fraction = x / power;
  double nice;
  if (round) {
    nice = fraction < 1.5 ? 1 : fraction < 3 ? 2 : fraction < 7 ? 5 : 10;
  } else {
    nice = fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10;
  }
  return nice * power;
}

// The value axis: from `low` to `low + count * step`, a tick at each step.
struct ValueAxis {
  double step;
  double low;
  int count;
  int decimals;
};

ValueAxis valueAxisFor(double least, double greatest) {
  double span = greatest - least;
  if (!(span > 0)) {
    // One value only: a band around it, so that the line lies in the middle.
    const double around = std::max(std::fabs(greatest), 1.0) * 0.1;
    least -= around;
    greatest += around;
    span = greatest - least;
  }
  ValueAxis axis;
  axis.step = niceNumber(niceNumber(span, false) / 5, true);
  const double firstStep = std::floor(least / axis.step);
  const double lastStep = std::ceil(greatest / axis.step);
  axis.low = firstStep * axis.step;
  axis.count = std::max(1, static_cast<int>(lastStep - firstStep));
  axis.decimals = std::max(0, static_cast<int>(-std::floor(std::log10(axis.step) + 1e-9)));
  return axis;
}

std::string number(double value) { return decimalText(value, 2, /*trim=*/true); }

bool isShownChain(char chain) { return chain > ' ' && chain <= '~'; }

class Chart {
public:
  Chart(std::vector<Place> places, std::vector<Part> parts, std::vector<Series> series,
        bool chained)
      : places_(std::move(places)), parts_(std::move(parts)), series_(std::move(series)),
        chained_(chained) {}

  std::string draw(std::string_view title, std::string_view valueLabel,
                   std::string_view placeLabel);

private:
  double xOf(std::size_t place) const {
    return plotLeft + (static_cast<double>(place) + 0.5) * plotWidth / count();
  }
  double leftOf(std::size_t place) const {
    return plotLeft + static_cast<double>(place) * plotWidth / count();
  }
  double yOf(double value) const {
    return plotBottom - (value - axis_.low) / (axis_.step * axis_.count) * plotHeight;
  }
  double count() const { return static_cast<double>(places_.size()); }

  void drawGrid();
  void drawSeparators();
  void drawSecondary();
  void drawLine(const Series& series, const Part& part);
  void drawBand(const Series& series, std::string_view colour, const Part& part, bool translucent);
  void drawPoints(const Series& series, const Part& part);
  void drawPlaceTicks();
  void drawChains();
  void drawValueTicks();
  void drawLegend();

  std::vector<Place> places_;
  std::vector<Part> parts_;
  std::vector<Series> series_;
  bool chained_;
  ValueAxis axis_{};
  std::string svg_;
};

std::string Chart::draw(std::string_view title, std::string_view valueLabel,
                        std::string_view placeLabel) {
  double least = INFINITY;
  double greatest = -INFINITY;
  for (const Series& series : series_) {
    for (const Value& value : series.values) {
      if (value.has) {
        least = std::min(least, value.value);
        greatest = std::max(greatest, value.value);
      }
    }
  }
  axis_ = valueAxisFor(least, greatest);
  const std::string width = std::to_string(canvasWidth);
  const std::string height = std::to_string(canvasHeight);
  svg_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         width + "\" height=\"" + height + "\" viewBox=\"0 0 " + width + " " + height +
         "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"12\">\n";
  svg_ += "<title>" + xmlEscaped(title) + "</title>\n";
  svg_ += "<rect width=\"" + width + "\" height=\"" + height + "\" fill=\"#ffffff\"/>\n";
  svg_ += "<text class=\"title\" x=\"" + number(canvasWidth / 2.0) +
          "\" y=\"24\" text-anchor=\"middle\" font-size=\"16\">" + xmlEscaped(title) + "</text>\n";
  drawGrid();
  drawSeparators();
  drawSecondary();
  const bool band = count() > plotWidth;
  for (std::size_t s = 0; s < series_.size(); ++s) {
    const Series& series = series_[s];
    svg_ += "<g class=\"profile\" stroke=\"" + std::string(seriesColours[s]) +
            "\" stroke-linejoin=\"round\" stroke-linecap=\"round\">\n";
    for (const Part& part : parts_) {
      if (part.points) {
        drawPoints(series, part);
      } else if (band) {
        drawBand(series, seriesColours[s], part, series_.size() > 1);
      } else {
        drawLine(series, part);
      }
    }
    svg_ += "</g>\n";
  }
  svg_ += "<g class=\"axes\" stroke=\"#333333\" fill=\"none\">\n<path d=\"M" + number(plotLeft) +
          " " + number(plotTop) + "V" + number(plotBottom) + "H" + number(plotRight) +
          "\"/>\n</g>\n";
  drawValueTicks();
  drawPlaceTicks();
  if (chained_) {
    drawChains();
  }
  if (series_.size() > 1) {
    drawLegend();
  }
  svg_ += "<text class=\"axis-label\" x=\"" + number((plotLeft + plotRight) / 2) + "\" y=\"" +
          number(canvasHeight - 12) + "\" text-anchor=\"middle\" font-size=\"13\">" +
          xmlEscaped(placeLabel) + "</text>\n";
  const std::string middle = number((plotTop + plotBottom) / 2);
  svg_ += "<text class=\"axis-label\" x=\"22\" y=\"" + middle +
          "\" text-anchor=\"middle\" font-size=\"13\" transform=\"rotate(-90 22 " + middle +
          ")\">" + xmlEscaped(valueLabel) + "</text>\n";
  svg_ += "</svg>\n";
  return std::move(svg_);
}

void Chart::drawGrid() {
  svg_ += "<g class=\"grid\" stroke=\"#e4e4e4\">\n";
  for (int k = 0; k <= axis_.count; ++k) {
    const double y = yOf(axis_.low + k * axis_.step);
    svg_ += "<path d=\"M" + number(plotLeft) + " " + number(y) + "H" + number(plotRight) + "\"/>\n";
  }
  svg_ += "</g>\n";
}

void Chart::drawSeparators() {
  if (parts_.size() < 2) {
    return;
  }
  svg_ += "<g class=\"separators\" stroke=\"#9a9a9a\" stroke-dasharray=\"4 3\">\n";
  for (std::size_t i = 1; i < parts_.size(); ++i) {
    const double x = leftOf(parts_[i].first);
    svg_ += "<path d=\"M" + number(x) + " " + number(plotTop) + "V" + number(plotBottom) + "\"/>\n";
  }
  svg_ += "</g>\n";
}

// The strip above the plot: a red bar over each run of places in a helix, a gold one over each
// run in a strand, as the structure's HELIX and SHEET records give them.
void Chart::drawSecondary() {
  const bool any = std::any_of(places_.begin(), places_.end(),
                               [](const Place& place) { return place.secondary != ' '; });
  if (!any) {
    return;
  }
  svg_ += "<g class=\"secondary\" stroke=\"none\">\n";
  for (const Part& part : parts_) {
    for (std::size_t i = part.first; i < part.end;) {
      const char kind = places_[i].secondary;
      std::size_t end = i + 1;
      while (end < part.end && places_[end].secondary == kind) {
        ++end;
      }
      if (kind != ' ') {
        const bool helix = kind == 'H';
        svg_ += std::string("<rect class=\"") + (helix ? "helix" : "strand") + "\" x=\"" +
                number(leftOf(i)) + "\" y=\"" + number(plotTop - (helix ? 14 : 13)) +
                "\" width=\"" + number(leftOf(end) - leftOf(i)) + "\" height=\"" +
                (helix ? "8" : "6") + "\" fill=\"" + (helix ? "#d53f3f" : "#d4a017") + "\"/>\n";
      }
      i = end;
    }
  }
  svg_ += "</g>\n";
}

// "M x y L x y ..." through the part's values; a place without a value lifts the pen, and a
// value alone between two gaps is drawn as a dot.
void Chart::drawLine(const Series& series, const Part& part) {
  std::string d;
  std::size_t pointsInStroke = 0;
  for (std::size_t i = part.first; i < part.end; ++i) {
    const Value& value = series.values[i];
    if (!value.has) {
      if (pointsInStroke == 1) {
        d += "h0";
      }
      pointsInStroke = 0;
      continue;
    }
    d += pointsInStroke == 0 ? "M" : "L";
    d += number(xOf(i)) + " " + number(yOf(value.value));
    ++pointsInStroke;
  }
  if (pointsInStroke == 1) {
    d += "h0";
  }
  svg_ += "<path class=\"part\" fill=\"none\" stroke-width=\"1.5\" d=\"" + d + "\"/>\n";
}

// The band between the least and greatest value of each pixel column of the part: along the
// greatest values from left to right, back along the least ones, closed; a column whose places
// have no value ends one band and the next column with a value starts another.
void Chart::drawBand(const Series& series, std::string_view colour, const Part& part,
                     bool translucent) {
  struct Column {
    double least;
    double greatest;
  };
  const auto columnOf = [&](std::size_t i) {
    return static_cast<long>(std::floor((static_cast<double>(i) + 0.5) * plotWidth / count()));
  };
  const long firstColumn = columnOf(part.first);
  const long lastColumn = columnOf(part.end - 1);
  std::vector<Column> columns(static_cast<std::size_t>(lastColumn - firstColumn + 1),
                              Column{INFINITY, -INFINITY});
  for (std::size_t i = part.first; i < part.end; ++i) {
    if (series.values[i].has) {
      Column& column = columns[static_cast<std::size_t>(columnOf(i) - firstColumn)];
      column.least = std::min(column.least, series.values[i].value);
      column.greatest = std::max(column.greatest, series.values[i].value);
    }
  }
  std::string d;
  const auto xOfColumn = [&](std::size_t c) {
    return plotLeft + static_cast<double>(firstColumn) + static_cast<double>(c) + 0.5;
  };
  for (std::size_t c = 0; c < columns.size();) {
    if (columns[c].least > columns[c].greatest) {
      ++c;
      continue;
    }
    std::size_t end = c;
    while (end < columns.size() && columns[end].least <= columns[end].greatest) {
      ++end;
    }
    for (std::size_t k = c; k < end; ++k) {
      d += k == c ? "M" : "L";
      d += number(xOfColumn(k)) + " " + number(yOf(columns[k].greatest));
    }
    for (std::size_t k = end; k-- > c;) {
      d += "L" + number(xOfColumn(k)) + " " + number(yOf(columns[k].least));
    }
    d += "Z";
    c = end;
  }
  svg_ += "<path class=\"part\" fill=\"" + std::string(colour) + "\" stroke-width=\"1\"";
  if (translucent) {
    svg_ += " fill-opacity=\"0.55\" stroke-opacity=\"0.55\"";
  }
  svg_ += " d=\"" + d + "\"/>\n";
}

// Waters and ions stand apart, so each is a dot of its own rather than a stretch of line; dots
// that would fall on the same spot (more of them than pixels) are drawn once.
void Chart::drawPoints(const Series& series, const Part& part) {
  std::string d;
  std::string last;
  for (std::size_t i = part.first; i < part.end; ++i) {
    const Value& value = series.values[i];
    if (!value.has) {
      continue;
    }
    const std::string at = "M" + number(std::round(xOf(i) * 2) / 2) + " " +
                           number(std::round(yOf(value.value) * 2) / 2) + "h0";
    if (at != last) {
      d += at;
      last = at;
    }
  }
  svg_ += "<path class=\"points\" fill=\"none\" stroke-width=\"3.5\" d=\"" + d + "\"/>\n";
}

// Ticks at the places whose number is a multiple of a nice step, about ten in all; a part
// without such a place shows its first number instead. A tick whose label would touch the one
// before it is left out, so the labels never run together, across parts too.
void Chart::drawPlaceTicks() {
  const double step = std::max(1.0, niceNumber(std::max(count() / 10, 1.0), true));
  const auto divisor = static_cast<std::int64_t>(step);
  std::vector<std::size_t> ticks;
  for (const Part& part : parts_) {
    const std::size_t before = ticks.size();
    for (std::size_t i = part.first; i < part.end; ++i) {
      if (places_[i].number % divisor == 0) {
        ticks.push_back(i);
      }
    }
    if (ticks.size() == before) {
      ticks.push_back(part.first);
    }
  }
  svg_ += "<g class=\"place-ticks\" text-anchor=\"middle\">\n";
  double lastRight = -INFINITY;
  double lastX = -INFINITY;
  for (std::size_t i : ticks) {
    const double x = xOf(i);
    const std::string label = std::to_string(places_[i].number);
    const double half = labelWidth(label.size()) / 2;
    if (x - half < lastRight + labelSpacing || x - lastX < minimumTickGap) {
      continue;
    }
    lastRight = x + half;
    lastX = x;
    svg_ += "<path class=\"tick\" stroke=\"#333333\" d=\"M" + number(x) + " " + number(plotBottom) +
            "v5\"/><text class=\"tick-label\" x=\"" + number(x) + "\" y=\"" +
            number(plotBottom + 19) + "\">" + label + "</text>\n";
  }
  svg_ += "</g>\n";
}

// Under the numbers, the chain of each part that has one: "chain A" where the part is wide
// enough, else "A"; a label that would touch the one before it is left out.
void Chart::drawChains() {
  svg_ += "<g class=\"chains\" text-anchor=\"middle\" fill=\"#555555\">\n";
  double lastRight = -INFINITY;
  for (const Part& part : parts_) {
    const char chain = places_[part.first].chain;
    if (part.points || !isShownChain(chain)) {
      continue; // waters and ions, a blank chain, or a byte that is no letter to show
    }
    const double left = leftOf(part.first);
    const double right = leftOf(part.end);
    std::string text = "chain " + std::string(1, chain);
    if (labelWidth(text.size()) > right - left) {
      text = std::string(1, chain);
    }
    const double middle = (left + right) / 2;
    const double half = labelWidth(text.size()) / 2;
    if (middle - half < lastRight + labelSpacing) {
      continue;
    }
    lastRight = middle + half;
    svg_ += "<text class=\"chain-label\" x=\"" + number(middle) + "\" y=\"" +
            number(plotBottom + 35) + "\">" + xmlEscaped(text) + "</text>\n";
  }
  svg_ += "</g>\n";
}

void Chart::drawValueTicks() {
  svg_ += "<g class=\"value-ticks\" text-anchor=\"end\">\n";
  for (int k = 0; k <= axis_.count; ++k) {
    const double value = axis_.low + k * axis_.step;
    const std::string y = number(yOf(value));
    svg_ += "<path class=\"tick\" stroke=\"#333333\" d=\"M" + number(plotLeft - 5) + " " + y +
            "h5\"/><text class=\"tick-label\" x=\"" + number(plotLeft - 8) + "\" y=\"" + y +
            "\" dy=\"4\">" + decimalText(value, axis_.decimals, /*trim=*/false) + "</text>\n";
  }
  svg_ += "</g>\n";
}

// The legend, in the plot's top right corner on a white ground: a stroke of each report's
// colour and its label.
void Chart::drawLegend() {
  std::size_t longest = 0;
  for (const Series& series : series_) {
    longest = std::max(longest, series.label.size());
  }
  const double width = 34 + labelWidth(std::min<std::size_t>(longest, 60));
  const double left = plotRight - 8 - width;
  const double top = plotTop + 6;
  svg_ += "<g class=\"legend\">\n<rect x=\"" + number(left) + "\" y=\"" + number(top) +
          "\" width=\"" + number(width) + "\" height=\"" +
          number(8 + 16 * static_cast<double>(series_.size())) +
          "\" fill=\"#ffffff\" fill-opacity=\"0.85\" stroke=\"#cccccc\"/>\n";
  for (std::size_t s = 0; s < series_.size(); ++s) {
    const double y = top + 4 + 16 * static_cast<double>(s) + 8;
    svg_ += "<path stroke=\"" + std::string(seriesColours[s]) + "\" stroke-width=\"2.5\" d=\"M" +
            number(left + 8) + " " + number(y) + "h18\"/><text class=\"legend-label\" x=\"" +
            number(left + 32) + "\" y=\"" + number(y) + "\" dy=\"4\">" +
            xmlEscaped(series_[s].label) + "</text>\n";
  }
  svg_ += "</g>\n";
}

int refuse(const std::string& problem) {
  sayProblem(command, problem);
  return 1;
}

// The extension of a file name, from the last point of its last part ("chart.PNG" gives
// ".PNG"); empty for a name without one ("out", "/dev/null", ".hidden").
std::string_view extensionOf(std::string_view name) {
  std::size_t part = name.size();
  while (part > 0 && !platform::isFolderSeparator(name[part - 1])) {
    --part;
  }
  const std::size_t point = name.rfind('.');
  return point == std::string_view::npos || point <= part ? std::string_view() : name.substr(point);
}

// Whether an output of this name may hold an SVG picture: one whose extension is .svg, in any
// case, or one without an extension (a device, a name of the user's own).
bool namesSvg(std::string_view name) {
  const std::string_view extension = extensionOf(name);
  if (extension.empty()) {
    return true;
  }
  std::string lower(extension);
  for (char& c : lower) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return lower == ".svg";
}

// The unit a report's values are in: B-factors (Å²) or RMSF values (nm); unknown for a report
// whose every value is NaN, Inf or asterisks.
enum class Unit { Unknown, SquareAngstrom, Nanometre };

Unit unitOf(const ReportContents& report) {
  switch (report.kind) {
  case ReportKind::BResidue:
  case ReportKind::BResidueNamed:
    return Unit::SquareAngstrom;
  case ReportKind::RmsfResidue:
  case ReportKind::RmsfAtomic:
    return Unit::Nanometre;
  case ReportKind::Empty:
  case ReportKind::ResidueMean:
    break;
  }
  return Unit::Unknown;
}

bool isAtomic(const ReportContents& report) { return report.kind == ReportKind::RmsfAtomic; }

// A second report drawn over the first must hold the same places: as many lines, the same
// numbers (and chains, where both have them), of the same unit and kind.
bool matchesFirst(const ReportContents& first, const std::string& firstName,
                  const ReportContents& other, const std::string& otherName, std::string& problem) {
  const std::string names = quoted(otherName) + " cannot be drawn with " + quoted(firstName) + ": ";
  const Unit a = unitOf(first);
  const Unit b = unitOf(other);
  if (isAtomic(first) != isAtomic(other)) {
    problem = names + "one holds a value per atom, the other per residue";
  } else if (a != Unit::Unknown && b != Unit::Unknown && a != b) {
    problem = names + "one holds B-factors, the other RMSF values";
  } else if (first.lines.size() != other.lines.size()) {
    problem = names + "it has " + std::to_string(other.lines.size()) + " lines, the other " +
              std::to_string(first.lines.size());
  } else {
    const bool chains =
        first.kind == ReportKind::BResidueNamed && other.kind == ReportKind::BResidueNamed;
    for (std::size_t i = 0; i < first.lines.size(); ++i) {
      const ReportLine& x = first.lines[i];
      const ReportLine& y = other.lines[i];
      if (x.number != y.number || (chains && x.chain != y.chain)) {
        problem = names + "its line " + std::to_string(y.lineNumber) + " holds " +
                  std::to_string(y.number) + (chains ? std::string(" ") + y.chain : "") +
                  ", the other's " + std::to_string(x.number) +
                  (chains ? std::string(" ") + x.chain : "");
        return false;
      }
    }
    return true;
  }
  return false;
}

std::string trimmedName(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Whether the place of residue `number` in `chain` lies in one of the ranges: 'H', 'E' or ' '.
char secondaryOf(const std::vector<SecondaryRange>& ranges, char chain, std::int32_t number) {
  for (const SecondaryRange& range : ranges) {
    if (range.chain == chain && range.first <= number && number <= range.last) {
      return range.kind;
    }
  }
  return ' ';
}

} // namespace

int runPlot(std::span<const std::string_view> arguments) {
  CommandArguments parsed;
  if (int status = 0; !readCommandWords(command, arguments, parsed, status)) {
    return status;
  }
  if (parsed.operands.empty()) {
    return usageError(command, "a REPORT is needed");
  }
  if (parsed.operands.size() > mostSeries) {
    return usageError(command,
                      "at most " + std::to_string(mostSeries) + " REPORTs go on one chart");
  }
  if (!parsed.has(outputOption)) {
    return usageError(command, "-o OUTPUT.svg is needed");
  }
  std::vector<std::string> labels;
  for (const auto& [option, value] : parsed.given) {
    if (option == labelOption) {
      labels.push_back(value);
    }
  }
  if (!labels.empty() && labels.size() != parsed.operands.size()) {
    return usageError(command, "give one --label for each REPORT, or none");
  }
  const std::string output = *parsed.value(outputOption);
  const std::vector<std::string>& names = parsed.operands;
  for (const std::string& name : names) {
    if (output != "-" && isSameFile(output, name)) {
      return refuse("the output " + quoted(output) + " is the report " + quoted(name) +
                    " itself; name another file");
    }
  }
  if (output != "-" && !namesSvg(output)) {
    return refuse(quoted(output) + ": plot draws SVG only; name the output NAME.svg");
  }
  std::string problem;
  std::vector<ReportContents> reports(names.size());
  // The lines keep views into their report's text, so each text lives as long as the chart.
  std::vector<FileBytes> texts(names.size());
  for (std::size_t r = 0; r < names.size(); ++r) {
    if (!texts[r].read(names[r], problem)) {
      return refuse(problem);
    }
    if (!readReport(texts[r].view(), names[r], reports[r], problem)) {
      return refuse(problem);
    }
    if (reports[r].kind == ReportKind::Empty) {
      return refuse(quoted(names[r]) + " is empty: there is nothing to draw");
    }
    if (r > 0 && !matchesFirst(reports[0], names[0], reports[r], names[r], problem)) {
      return refuse(problem);
    }
  }
  const ReportContents& first = reports[0];
  const bool atomic = isAtomic(first);

  // What the structure tells of each place, when it is given.
  const std::optional<std::string> structureName = parsed.value(structureOption);
  StructureFacts facts;
  const std::vector<StructurePlace>* structurePlaces = nullptr;
  if (structureName) {
    if (!readStructureFacts(*structureName, facts, problem)) {
      return refuse(problem);
    }
    structurePlaces = atomic ? &facts.atoms : &facts.residueRuns;
    if (structurePlaces->size() != first.lines.size()) {
      return refuse(quoted(names[0]) + " does not belong to " + quoted(*structureName) +
                    ": it has " + std::to_string(first.lines.size()) + " lines, the structure " +
                    std::to_string(structurePlaces->size()) +
                    (atomic ? " atoms" : " residue runs"));
    }
  }
  const bool named = first.chains; // with names and chains, or a tab-separated report
  const bool chained = named || structurePlaces != nullptr;

  std::vector<Place> places;
  std::vector<Part> parts;
  places.reserve(first.lines.size());
  char lastInsertion = ' ';
  for (std::size_t i = 0; i < first.lines.size(); ++i) {
    const ReportLine& line = first.lines[i];
    Place place{line.number, line.chain, false, ' '};
    std::string residueName = named ? trimmedName(line.residueName) : std::string();
    if (structurePlaces != nullptr) {
      const StructurePlace& known = (*structurePlaces)[i];
      place.chain = known.chain;
      residueName = known.residueName;
      place.secondary = secondaryOf(facts.ranges, known.chain, known.number);
    }
    place.solvent = isWaterOrIon(residueName);
    // Numbers that restart or step back begin a new part (a new chain or model); a number
    // that comes again with a later insertion code (56, 56A, 56B) goes on with the part.
    const bool stepsBack =
        !places.empty() &&
        (line.number < places.back().number ||
         (line.number == places.back().number && line.insertionCode <= lastInsertion));
    lastInsertion = line.insertionCode;
    const bool newPart = places.empty() || stepsBack ||
                         (chained && place.chain != places.back().chain) ||
                         place.solvent != places.back().solvent;
    if (newPart) {
      if (!parts.empty()) {
        parts.back().end = places.size();
      }
      parts.push_back({places.size(), places.size(), place.solvent});
    }
    places.push_back(place);
  }
  parts.back().end = places.size();

  std::vector<Series> series(reports.size());
  bool anyValue = false;
  Unit unit = Unit::Unknown;
  for (std::size_t r = 0; r < reports.size(); ++r) {
    series[r].label = labels.empty() ? names[r] : labels[r];
    series[r].values.reserve(reports[r].lines.size());
    for (const ReportLine& line : reports[r].lines) {
      Value value{false, 0.0};
      value.has = valueOf(line.value, reports[r].decimals, value.value);
      anyValue = anyValue || value.has;
      series[r].values.push_back(value);
    }
    if (unit == Unit::Unknown) {
      unit = unitOf(reports[r]);
    }
  }
  if (!anyValue) {
    return refuse(
        (names.size() == 1 ? quoted(names[0]) + " holds" : std::string("the reports hold")) +
        " no number to draw: every value is NaN, Inf or asterisks");
  }
  const std::string_view valueLabel = atomic ? "RMSF (nm)"
                                      : unit == Unit::Nanometre
                                          ? "mean RMSF (nm)"
                                          : "mean B-factor (\xC3\x85\xC2\xB2)";
  const std::string_view placeLabel = atomic ? "atom serial" : "residue number";
  std::string defaultTitle = names[0];
  for (std::size_t r = 1; r < names.size(); ++r) {
    defaultTitle += ", " + names[r];
  }
  const std::string title = parsed.value(titleOption).value_or(defaultTitle);
  const std::string svg = Chart(std::move(places), std::move(parts), std::move(series), chained)
                              .draw(title, valueLabel, placeLabel);
  if (!writeOutput(output, svg, problem)) {
    return problem.empty() ? 1 : refuse(problem);
  }
  return 0;
}

} // namespace kavri
