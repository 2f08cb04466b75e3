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
#include <string>
#include <vector>

#include "commands/CommandFiles.h"
#include "commands/CommandIo.h"
#include "commands/CommandOptions.h"
#include "commands/ReportLines.h"
#include "commands/SvgText.h"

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
// Tick labels closer than this (centre to centre) would run into each other.
constexpr double minimumTickGap = 46;

constexpr std::string_view lineColour = "#2b6cb0";

struct Place {
  std::int32_t number;
  char chain;
  bool hasValue;
  double value;
};

// A run of places [first, end) drawn as one path.
struct Part {
  std::size_t first;
  std::size_t end;
};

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

class Chart {
public:
  Chart(std::vector<Place> places, std::vector<Part> parts, bool named)
      : places_(std::move(places)), parts_(std::move(parts)), named_(named) {}

  std::string draw(std::string_view title, std::string_view valueLabel,
                   std::string_view placeLabel);

private:
  double xOf(std::size_t place) const {
    return plotLeft + (static_cast<double>(place) + 0.5) * plotWidth / count();
  }
  double yOf(double value) const {
    return plotBottom - (value - axis_.low) / (axis_.step * axis_.count) * plotHeight;
  }
  double count() const { return static_cast<double>(places_.size()); }

  void drawGrid();
  void drawSeparators();
  void drawChains();
  void drawLine(const Part& part);
  void drawBand(const Part& part);
  void drawPlaceTicks();
  void drawValueTicks();

  std::vector<Place> places_;
  std::vector<Part> parts_;
  bool named_;
  ValueAxis axis_{};
  std::string svg_;
};

std::string Chart::draw(std::string_view title, std::string_view valueLabel,
                        std::string_view placeLabel) {
  double least = INFINITY;
  double greatest = -INFINITY;
  for (const Place& place : places_) {
    if (place.hasValue) {
      least = std::min(least, place.value);
      greatest = std::max(greatest, place.value);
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
  if (named_) {
    drawChains();
  }
  const bool band = count() > plotWidth;
  svg_ += "<g class=\"profile\" stroke=\"" + std::string(lineColour) +
          "\" stroke-linejoin=\"round\" stroke-linecap=\"round\">\n";
  for (const Part& part : parts_) {
    band ? drawBand(part) : drawLine(part);
  }
  svg_ += "</g>\n";
  svg_ += "<g class=\"axes\" stroke=\"#333333\" fill=\"none\">\n<path d=\"M" + number(plotLeft) +
          " " + number(plotTop) + "V" + number(plotBottom) + "H" + number(plotRight) +
          "\"/>\n</g>\n";
  drawValueTicks();
  drawPlaceTicks();
  svg_ += "<text class=\"axis-label\" x=\"" + number((plotLeft + plotRight) / 2) + "\" y=\"" +
          number(canvasHeight - 22) + "\" text-anchor=\"middle\" font-size=\"13\">" +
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
    const double x = plotLeft + static_cast<double>(parts_[i].first) * plotWidth / count();
    svg_ += "<path d=\"M" + number(x) + " " + number(plotTop) + "V" + number(plotBottom) + "\"/>\n";
  }
  svg_ += "</g>\n";
}

void Chart::drawChains() {
  svg_ += "<g class=\"chains\" text-anchor=\"middle\" fill=\"#555555\">\n";
  for (const Part& part : parts_) {
    const char chain = places_[part.first].chain;
    if (chain <= ' ' || chain > '~') {
      continue; // a blank chain, or a byte that is no letter to show
    }
    const double left = plotLeft + static_cast<double>(part.first) * plotWidth / count();
    const double right = plotLeft + static_cast<double>(part.end) * plotWidth / count();
    const std::string text =
        right - left >= 56 ? "chain " + std::string(1, chain) : std::string(1, chain);
    if (right - left < 9) {
      continue;
    }
    svg_ += "<text x=\"" + number((left + right) / 2) + "\" y=\"" + number(plotTop - 8) + "\">" +
            xmlEscaped(text) + "</text>\n";
  }
  svg_ += "</g>\n";
}

// "M x y L x y ..." through the part's values; a place without a value lifts the pen, and a
// value alone between two gaps is drawn as a dot.
void Chart::drawLine(const Part& part) {
  std::string d;
  std::size_t pointsInStroke = 0;
  for (std::size_t i = part.first; i < part.end; ++i) {
    const Place& place = places_[i];
    if (!place.hasValue) {
      if (pointsInStroke == 1) {
        d += "h0";
      }
      pointsInStroke = 0;
      continue;
    }
    d += pointsInStroke == 0 ? "M" : "L";
    d += number(xOf(i)) + " " + number(yOf(place.value));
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
void Chart::drawBand(const Part& part) {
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
    if (places_[i].hasValue) {
      Column& column = columns[static_cast<std::size_t>(columnOf(i) - firstColumn)];
      column.least = std::min(column.least, places_[i].value);
      column.greatest = std::max(column.greatest, places_[i].value);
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
  svg_ += "<path class=\"part\" fill=\"" + std::string(lineColour) + "\" stroke-width=\"1\" d=\"" +
          d + "\"/>\n";
}

// Ticks at the places whose number is a multiple of a nice step, about ten in all; a part
// without such a place shows its first number instead. A tick too close to the one before it
// is left out, so the labels never run together.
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
  double lastX = -INFINITY;
  for (std::size_t i : ticks) {
    const double x = xOf(i);
    if (x - lastX < minimumTickGap) {
      continue;
    }
    lastX = x;
    svg_ += "<path class=\"tick\" stroke=\"#333333\" d=\"M" + number(x) + " " + number(plotBottom) +
            "v5\"/><text class=\"tick-label\" x=\"" + number(x) + "\" y=\"" +
            number(plotBottom + 19) + "\">" + std::to_string(places_[i].number) + "</text>\n";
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

int refuse(const std::string& problem) {
  sayProblem(command, problem);
  return 1;
}

} // namespace

int runPlot(std::span<const std::string_view> arguments) {
  CommandArguments parsed;
  if (int status = 0; !readCommandWords(command, arguments, parsed, status)) {
    return status;
  }
  if (parsed.operands.size() != 1) {
    return usageError(command, "one REPORT is needed, and nothing else");
  }
  if (!parsed.has(outputOption)) {
    return usageError(command, "-o OUTPUT.svg is needed");
  }
  const std::string output = *parsed.value(outputOption);
  std::string problem;
  const std::string& name = parsed.operands[0];
  FileBytes bytes;
  if (!bytes.read(name, problem)) {
    return refuse(problem);
  }
  if (output != "-" && isSameFile(output, name)) {
    return refuse("the output " + quoted(output) + " is the report " + quoted(name) +
                  " itself; name another file");
  }
  ReportContents report;
  if (!readReport(bytes.view(), name, report, problem)) {
    return refuse(problem);
  }
  if (report.kind == ReportKind::Empty) {
    return refuse(quoted(name) + " is empty: there is nothing to draw");
  }
  const bool named = report.kind == ReportKind::BResidueNamed;
  std::vector<Place> places;
  std::vector<Part> parts;
  bool anyValue = false;
  for (const ReportLine& line : report.lines) {
    Place place{line.number, line.chain, false, 0.0};
    place.hasValue = valueOf(line.value, report.decimals, place.value);
    anyValue = anyValue || place.hasValue;
    const bool newPart = places.empty() || line.number <= places.back().number ||
                         (named && line.chain != places.back().chain);
    if (newPart) {
      if (!parts.empty()) {
        parts.back().end = places.size();
      }
      parts.push_back({places.size(), places.size()});
    }
    places.push_back(place);
  }
  parts.back().end = places.size();
  if (!anyValue) {
    return refuse(quoted(name) + " holds no number to draw: every value is NaN, Inf or asterisks");
  }
  const bool atomic = report.kind == ReportKind::RmsfAtomic;
  const std::string_view valueLabel = atomic ? "RMSF (nm)"
                                      : report.kind == ReportKind::RmsfResidue
                                          ? "mean RMSF (nm)"
                                          : "mean B-factor (\xC3\x85\xC2\xB2)";
  const std::string_view placeLabel = atomic ? "atom serial" : "residue number";
  const std::string title = parsed.value(titleOption).value_or(name);
  const std::string svg =
      Chart(std::move(places), std::move(parts), named).draw(title, valueLabel, placeLabel);
  if (!writeOutput(output, svg, problem)) {
    return problem.empty() ? 1 : refuse(problem);
  }
  return 0;
}

} // namespace kavri
