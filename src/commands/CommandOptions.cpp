// The reading of a command's words. An option is known by its spelling alone; its value is the
// rest of the word or the next word, whatever that holds ("-o -" writes to standard output).
#include "commands/CommandOptions.h"

#include <algorithm>

#include "commands/CommandFiles.h"
#include "commands/CommandLine.h"
#include "platform/Platform.h"

namespace kavri {
namespace {

struct OptionSpelling {
  CommandOption option;
  std::string_view shortName; // "-o", or empty
  std::string_view longName;  // "--output"
  bool takesValue;
};

constexpr OptionSpelling spellings[] = {
    {outputOption, "-o", "--output", true}, {titleOption, "", "--title", true},
    {formatOption, "", "--format", true},   {directoryOption, "-d", "--directory", true},
    {jobsOption, "-j", "--jobs", true},     {namesOption, "", "--names", false},
    {meanOption, "", "--mean", true},
};

std::optional<std::string>* valueOf(CommandArguments& parsed, CommandOption option) {
  switch (option) {
  case outputOption:
    return &parsed.output;
  case titleOption:
    return &parsed.title;
  case formatOption:
    return &parsed.format;
  case directoryOption:
    return &parsed.directory;
  case jobsOption:
    return &parsed.jobs;
  case meanOption:
    return &parsed.mean;
  case namesOption:
    break;
  }
  return nullptr;
}

} // namespace

// "-o out.txt", "-oout.txt", "--output out.txt" and "--output=out.txt" are one option;
// "-" is an operand; after "--" every word is.
bool parseCommandArguments(std::span<const std::string_view> words, unsigned options,
                           CommandArguments& parsed, std::string& problem) {
  parsed = CommandArguments{};
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      parsed.operands.emplace_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (word == "--help" || word == "-h") {
      parsed.help = true;
      continue;
    }
    std::string_view name = word;
    std::string_view value;
    bool hasValue = false;
    if (word.starts_with("--")) {
      if (std::size_t equals = word.find('='); equals != word.npos) {
        name = word.substr(0, equals);
        value = word.substr(equals + 1);
        hasValue = true;
      }
    } else if (word.size() > 2) {
      name = word.substr(0, 2);
      value = word.substr(2);
      hasValue = true;
    }
    const auto known = std::find_if(std::begin(spellings), std::end(spellings), [&](auto& s) {
      return (options & s.option) != 0 && (name == s.longName || name == s.shortName);
    });
    if (known == std::end(spellings) || (hasValue && !known->takesValue)) {
      problem = "unknown option " + quoted(hasValue && name.starts_with("--") ? name : word);
      return false;
    }
    if (!known->takesValue) {
      if (parsed.names) {
        problem = "option " + quoted(name) + " is given twice";
        return false;
      }
      parsed.names = true;
      continue;
    }
    if (!hasValue) {
      if (i + 1 == words.size()) {
        problem = "option " + quoted(name) + " needs a value";
        return false;
      }
      value = words[++i];
    }
    std::optional<std::string>* target = valueOf(parsed, known->option);
    if (target->has_value()) {
      problem = "option " + quoted(name) + " is given twice";
      return false;
    }
    *target = std::string(value);
  }
  return true;
}

int usageError(std::string_view command, std::string_view problem) {
  sayProblem(command, problem);
  const std::string usage = usageText(command);
  platform::writeStandardError(usage.data(), usage.size());
  return 2;
}

int commandHelp(std::string_view command) {
  writeCommandOutput(commandHelpText(command));
  return 0;
}

} // namespace kavri
