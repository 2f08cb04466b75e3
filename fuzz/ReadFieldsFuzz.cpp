// Fuzz target of FixedFieldReader: a whole file read against one layout of the tool (or one
// made up from the input), with the system's reads cut at sizes the input picks, and rewinds
// and steps back between the reads. Every read is held to the plain model of ReadingModel. The
// layout is compiled into its plan for each read, so lines in the plain form take the whole-line
// reading at the processor's best level, and every other line the full rules.
//
// Input: byte 0 picks the layout; for a made-up layout, byte 1 gives its field count n (1 to 8)
// and the 2n bytes after it the fields. Then one byte gives the length of the script and that
// many script bytes follow; the rest is the file. A script byte's low two bits choose a guarded
// read (0), an unguarded one (1, whose outcome other than Ok ends the run with its report), a
// rewind (2) or a step back (3, a guarded read where no line can be stepped back to); its upper
// six bits cut each read of the system to that many bytes before the step (0: no cut). After
// the script the file is read to its end by guarded reads.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ReadingModel.h"
#include "fixedcol/FixedFieldReader.h"

namespace kavri::fuzz {
namespace {

// The layouts the tool reads, and the report layouts that are read back as profiles or by
// programs of the user, all from fixedcol/FieldLayout.h.

constexpr FieldLayout toolLayouts[] = {
    recordNameLayout,   atomLineLayout,     headerTestLayout,  profileValueLayout,
    plainResidueLayout, namedResidueLayout, rmsfResidueLayout, atomicRmsfLayout,
};
constexpr std::size_t toolLayoutCount = std::size(toolLayouts);

// A field from two bytes: the kind, a width of 1 to 16, up to 7 decimals, 1 to 3 repeats.
Field madeUpField(std::uint8_t first, std::uint8_t second) {
  Field field{static_cast<FieldKind>(first % 4), 1 + second % 16, 0, 1};
  if (field.kind == FieldKind::Fixed) {
    field.decimals = (first >> 2) % 8;
  }
  field.repeat = 1 + (first >> 5) % 3;
  return field;
}

// The values the reader writes into: storage laid out like the model's values.
struct Targets {
  std::vector<std::string> texts;
  std::vector<std::int32_t> integers;
  std::vector<float> reals;
  std::vector<Destination> destinations;

  explicit Targets(const std::vector<ModelValue>& values) {
    texts.reserve(values.size());
    integers.reserve(values.size());
    reals.reserve(values.size());
    for (const ModelValue& value : values) {
      switch (value.kind) {
      case FieldKind::Text:
        destinations.emplace_back(texts.emplace_back(value.text).data());
        break;
      case FieldKind::Integer:
        destinations.emplace_back(integers.emplace_back(value.integer));
        break;
      default:
        destinations.emplace_back(reals.emplace_back(value.real));
        break;
      }
    }
  }

  void require(const std::vector<ModelValue>& expected, const std::string& line) const {
    std::size_t text = 0, integer = 0, real = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const ModelValue& value = expected[i];
      std::string stored;
      switch (value.kind) {
      case FieldKind::Text:
        if (texts[text] != value.text) {
          stored = texts[text];
        }
        ++text;
        break;
      case FieldKind::Integer:
        if (integers[integer] != value.integer) {
          stored = std::to_string(integers[integer]) + " for " + std::to_string(value.integer);
        }
        ++integer;
        break;
      default:
        if (!sameReal(reals[real], value.real)) {
          stored = std::to_string(reals[real]) + " for " + std::to_string(value.real);
        }
        ++real;
        break;
      }
      if (!stored.empty()) {
        fail("value " + std::to_string(i) + ": " + stored, line);
      }
    }
  }
};

const char* nameOf(ReadOutcome outcome) {
  switch (outcome) {
  case ReadOutcome::Ok:
    return "Ok";
  case ReadOutcome::EndOfFile:
    return "EndOfFile";
  case ReadOutcome::ConversionError:
    return "ConversionError";
  case ReadOutcome::ReadFailure:
    return "ReadFailure";
  }
  return "?";
}

// The reader and the model side by side.
class Comparison {
public:
  Comparison(FieldLayout layout, const std::vector<ModelLine>& lines)
      : layout_(layout), lines_(lines), reader_(streams::structure) {}

  bool canStepBack() const { return lastRead_; }

  /// True once an unguarded read has ended the run.
  bool runEnded() const { return runEnded_; }

  // One read of the reader against the model; false once the data has ended, after which only
  // a rewind makes sense.
  bool read(Guard guard = Guard::Guarded) {
    if (ended_ || runEnded_) {
      return false;
    }
    // Fresh fill bytes for every read show which values the read touched.
    const char fill = static_cast<char>('!' + reads_++ % 90);
    std::vector<ModelValue> expected = modelValuesOf(layout_, fill);
    Targets targets(expected);
    ReadOutcome outcome = ReadOutcome::Ok;
    Ending ending =
        runToEnd([&] { outcome = reader_.readFields(layout_, targets.destinations, guard); });

    ReadOutcome modelOutcome = ReadOutcome::EndOfFile;
    std::string line;
    lastRead_ = false;
    if (next_ == lines_.size()) {
      ended_ = true;
    } else {
      line = lines_[next_].text;
      bool endsData = lines_[next_].endsData;
      last_ = next_++;
      if (!endsData) {
        modelOutcome =
            modelFields(line, layout_, expected) ? ReadOutcome::Ok : ReadOutcome::ConversionError;
        lastRead_ = true;
      }
    }
    if (guard == Guard::Unguarded && modelOutcome != ReadOutcome::Ok) {
      // The run ends with the outcome's report for the reader's stream; the values the read
      // stored before a failing field are kept all the same.
      const int report = modelOutcome == ReadOutcome::EndOfFile ? 24 : 64;
      check(
          ending.ended && ending.report == report,
          [&] {
            return "report " + std::to_string(ending.report) + " for " + std::to_string(report);
          },
          line);
      check(fake::fakePlatform().standardError().find(", unit 10, file input.txt\n") !=
                std::string::npos,
            "the report names another stream", fake::fakePlatform().standardError());
      runEnded_ = true;
    } else {
      check(
          !ending.ended,
          [&] { return "the run ended with report " + std::to_string(ending.report); }, line);
      if (outcome != modelOutcome) {
        fail(std::string("outcome ") + nameOf(outcome) + " for " + nameOf(modelOutcome) +
                 " at line " + std::to_string(last_ + 1),
             line);
      }
    }
    targets.require(expected, line);
    return !ended_ && !runEnded_;
  }

  void rewind() {
    reader_.rewind();
    next_ = 0;
    ended_ = false;
    lastRead_ = false;
  }

  void stepBack() {
    reader_.stepBack();
    next_ = last_;
    lastRead_ = false;
  }

private:
  FieldLayout layout_;
  const std::vector<ModelLine>& lines_;
  FixedFieldReader reader_;
  std::size_t next_ = 0;  // the model's next line
  std::size_t last_ = 0;  // the model's line read last
  bool ended_ = false;    // the data has ended: no line was left
  bool lastRead_ = false; // the last step read a line with an outcome of its fields
  bool runEnded_ = false; // an unguarded read ended the run
  int reads_ = 0;
};

void readWhole(std::string_view input) {
  auto take = [&input]() -> std::uint8_t {
    if (input.empty()) {
      return 0;
    }
    auto byte = static_cast<std::uint8_t>(input.front());
    input.remove_prefix(1);
    return byte;
  };
  std::vector<Field> madeUp;
  FieldLayout layout;
  std::uint8_t choice = take();
  if (choice % 16 < toolLayoutCount) {
    layout = toolLayouts[choice % 16];
  } else {
    int fields = 1 + take() % 8;
    for (int i = 0; i < fields; ++i) {
      std::uint8_t first = take();
      madeUp.push_back(madeUpField(first, take()));
    }
    layout = madeUp;
  }
  std::string script;
  for (std::uint8_t length = take(); length > 0 && !input.empty(); --length) {
    script += static_cast<char>(take());
  }
  const std::string file(input);
  const std::vector<ModelLine> lines = modelLines(file);

  resetPlatform();
  fake::fakePlatform().addFile("input.txt", file);
  openExisting(streams::structure, "input.txt");
  {
    Comparison comparison(layout, lines);
    for (char step : script) {
      if (comparison.runEnded()) {
        break;
      }
      auto byte = static_cast<std::uint8_t>(step);
      fake::fakePlatform().limitReadSize(byte >> 2);
      switch (byte & 3) {
      case 2:
        comparison.rewind();
        break;
      case 3:
        if (comparison.canStepBack()) {
          comparison.stepBack();
          break;
        }
        (void)comparison.read();
        break;
      case 1:
        (void)comparison.read(Guard::Unguarded);
        break;
      default:
        (void)comparison.read();
        break;
      }
    }
    // Every line once more to the end; a Ctrl+Z line ends the data but not the file.
    for (std::size_t i = 0; i <= lines.size() && comparison.read(); ++i) {
    }
  }
  closeStream(streams::structure);
}

} // namespace
} // namespace kavri::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavri::fuzz::readWhole(kavri::fuzz::bytesOf(data, size));
  return 0;
}
