// The console dialogue on the real standard streams, each case in a child process: standard
// input a pipe holding the answers, standard output a file, a pipe, a packet socket or nothing.
#include "run/ConsoleDialogue.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/ShownBytes.h"

namespace kavri {
namespace {

// Makes standard input a pipe that holds `bytes` and then ends. The bytes must fit the pipe.
void feedStandardInput(std::string_view bytes) {
  // Both ends are closed once standard input holds its own copy of the read end. A write end left
  // open would keep a read at the end of the bytes waiting instead of reporting the end of input.
  // Nobody reads during the write, which is why the bytes must fit.
  int ends[2];
  if (::pipe(ends) != 0 ||
      ::write(ends[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    // No test here expects status 90 (or 91 below), so a failed setup cannot pass for an expected
    // end of the run.
    std::_Exit(90);
  }
  ::close(ends[1]);
  ::dup2(ends[0], STDIN_FILENO);
  ::close(ends[0]);
}

// Everything standard input still holds.
std::string restOfStandardInput() {
  // Reads the descriptor directly. Had an ask buffered bytes beyond its own lines, they would be
  // missing here, so the result also shows how far the asks have read.
  std::string rest;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
    rest.append(buffer, static_cast<std::size_t>(got));
  }
  return rest;
}

// Makes standard output a fresh temporary file; returns its descriptor for reading it back.
int captureStandardOutput() {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) {
    std::_Exit(91);
  }
  // The duplicate shares one open file, and so one file offset, with standard output.
  int fd = ::dup(::fileno(file));
  ::dup2(fd, STDOUT_FILENO);
  return fd;
}

// Rewinding also moves the offset of standard output, since both descriptors share it; reading to
// the end puts it back behind the last byte written.
std::string contentsOf(int fd) {
  std::string contents;
  char buffer[256];
  ssize_t got;
  ::lseek(fd, 0, SEEK_SET);
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  return contents;
}

// Ends the child: status 0 and "ok" when every check held, status 1 and the findings if not.
[[noreturn]] void endChild(bool ok, const std::string& findings) {
  // The text goes to standard error because EXPECT_EXIT matches its pattern there, and standard
  // output may be redirected by the test. `_Exit` ends the child without exit handlers or a flush
  // of stdio buffers.
  std::string text = ok ? "ok\n" : "FAILED: " + findings + "\n";
  (void)::write(STDERR_FILENO, text.data(), text.size());
  std::_Exit(ok ? 0 : 1);
}

// The report lines name the console stream the condition arose on; a refused read or write
// first gives the system's own reason.
constexpr const char* inputReport = "unit -4, file CONIN\\$";
// Anchored at the start, so nothing may come before the line with the system's reason. That text
// itself is left open. `inputReport` has no anchor and no number: there the exit status tells
// which report it was.
constexpr const char* refusedReadReport = "^quaxel: .*\nquaxel: severe \\(39\\): error during "
                                          "read, unit -4, file CONIN\\$";
constexpr const char* refusedWriteReport = "^quaxel: .*\nquaxel: severe \\(38\\): error during "
                                           "write, unit -1, file CONOUT\\$";

// Takes the full width, padding included, so a comparison also checks what follows the answer.
std::string wordOf(const TypedName& name) { return {name.data(), name.size()}; }

// Fills with blanks to 80 characters: "ltwd.pdb" becomes its 8 characters and 72 blanks. A longer
// text would be cut to 80.
std::string padded(std::string_view text) {
  std::string word(text);
  word.resize(80, ' ');
  return word;
}

// ---- Answer lines ---------------------------------------------------------------------------

TEST(ConsoleDialogueStdin, EveryAskConsumesExactlyItsOwnLines) {
  // The answers of a mode-1 run piped in at once; the empty line satisfies the final wait.
  EXPECT_EXIT(
      {
        feedStandardInput("1\nltwd.pdb\nY\n\nleft over\n");
        float mode = 0.0f;
        TypedName name{};
        char letter = '\0';
        askNumber(mode);
        askWord(name);
        askLetter(letter);
        waitForEnter();
        std::string rest = restOfStandardInput();
        endChild(mode == 1.0f && wordOf(name) == padded("ltwd.pdb") && letter == 'Y' &&
                     rest == "left over\n",
                 "rest " + test::shown(rest));
      },
      testing::ExitedWithCode(0), "ok");
}

TEST(ConsoleDialogueStdin, TheRestOfAnAnswerLineIsDiscarded) {
  // Four asks use up five lines. A blank ends the 3 and a comma the 4; quotes keep the blank in "a
  // b". The last quoted word runs over a line end and is joined without anything between, giving
  // "continued". What follows each value on its line is gone, and "next" is untouched.
  EXPECT_EXIT(
      {
        feedStandardInput("3 blanks, more words\n4,5\n'a b' c\n'cont\ninued' x\nnext\n");
        float first = 0.0f;
        float second = 0.0f;
        TypedName quoted{};
        TypedName continued{};
        askNumber(first);
        askNumber(second);
        askWord(quoted);
        askWord(continued);
        std::string rest = restOfStandardInput();
        endChild(first == 3.0f && second == 4.0f && wordOf(quoted) == padded("a b") &&
                     wordOf(continued) == padded("continued") && rest == "next\n",
                 "rest " + test::shown(rest));
      },
      testing::ExitedWithCode(0), "ok");
}

TEST(ConsoleDialogueStdin, LineEndsGiveTheSameAnswer) {
  const char* endings[] = {"\n", "\r\n", "\r\r\r\n", ""};
  // Each ending gets a child of its own, so standard input is set up afresh every time.
  for (const char* ending : endings) {
    SCOPED_TRACE(test::shown(ending));
    EXPECT_EXIT(
        {
          std::string input = std::string("x.pdb") + ending;
          bool last = *ending == '\0';
          if (!last) {
            // Only after a real line end can more input follow; with the empty ending, "after"
            // would become part of the answer itself.
            input += "after";
          }
          feedStandardInput(input);
          InputLine line = readAnswerLine();
          std::string rest = restOfStandardInput();
          endChild(line.status == LineStatus::Line && line.text == "x.pdb" &&
                       rest == (last ? "" : "after"),
                   "line " + test::shown(line.text) + " rest " + test::shown(rest));
        },
        testing::ExitedWithCode(0), "ok");
  }
}

TEST(ConsoleDialogueStdin, OnlyTrailingCarriageReturnsAreDropped) {
  // The carriage return between a and b stays, the one before the LF goes. The second line holds
  // nothing but its ending and still counts as a line with empty text, not as the end of the
  // input.
  EXPECT_EXIT(
      {
        feedStandardInput("a\rb\r\n\r\n");
        InputLine inner = readAnswerLine();
        InputLine bare = readAnswerLine();
        endChild(inner.text == "a\rb" && bare.status == LineStatus::Line && bare.text.empty(),
                 test::shown(inner.text) + " / " + test::shown(bare.text));
      },
      testing::ExitedWithCode(0), "ok");
}

// Standard output is captured to show that asking writes nothing of its own, even while it passes
// over four lines without a value.
TEST(ConsoleDialogueStdin, NumbersAreReadFromTheRealInput) {
  // A last line without LF still counts; blank and empty lines before it are passed over.
  EXPECT_EXIT(
      {
        feedStandardInput("\n\n   \n\t\r\n2");
        int out = captureStandardOutput();
        float answer = 0.0f;
        askNumber(answer);
        std::string written = contentsOf(out);
        endChild(answer == 2.0f && written.empty(), "wrote " + test::shown(written));
      },
      testing::ExitedWithCode(0), "ok");
}

TEST(ConsoleDialogueStdin, ControlZFollowedByMoreIsAnAnswer) {
  // A lone Ctrl+Z on a line ends the input, but two of them are a word, and one before a b gives
  // the letter Ctrl+Z. The literal is split because the b would otherwise be read as another hex
  // digit of the escape.
  EXPECT_EXIT(
      {
        feedStandardInput("\x1A\x1A\n\x1A"
                          "b\r\n");
        TypedName first{};
        char second = '\0';
        askWord(first);
        askLetter(second);
        endChild(wordOf(first) == padded("\x1A\x1A") && second == '\x1A',
                 test::shown(wordOf(first)));
      },
      testing::ExitedWithCode(0), "ok");
}

// Asked for a word, an unclosed quote would draw in the following lines. The wait does not
// interpret the line, so two waits take two lines.
TEST(ConsoleDialogueStdin, WaitForEnterTakesOneLineWhateverItHolds) {
  EXPECT_EXIT(
      {
        feedStandardInput("1, 'unclosed quote\n/\nnext\n");
        waitForEnter();
        waitForEnter();
        std::string rest = restOfStandardInput();
        endChild(rest == "next\n", "rest " + test::shown(rest));
      },
      testing::ExitedWithCode(0), "ok");
}

TEST(ConsoleDialogueStdin, UnchangedTargetsKeepTheirValue) {
  // Four ways to give no value: a comma alone, a slash, a repeat count without a value, and a
  // comma ahead of the x. Each ask still takes its line. The word stays as initialized rather than
  // being filled with blanks.
  EXPECT_EXIT(
      {
        feedStandardInput(",\n/\n5*\n, x\n");
        float number = 7.5f;
        TypedName word{};
        char letter = 'q';
        askNumber(number);
        askNumber(number);
        askWord(word);
        askLetter(letter);
        endChild(number == 7.5f && word == TypedName{} && letter == 'q', "changed");
      },
      testing::ExitedWithCode(0), "ok");
}

// ---- The end of the input and unreadable answers --------------------------------------------

enum class Ask { Number, Word, Letter, Wait };

// Makes a single ask with throwaway targets, for cases in which the ask should end the process and
// not return.
void runAsk(Ask ask) {
  float number = 0.0f;
  TypedName word{};
  char letter = '\0';
  switch (ask) {
  case Ask::Number:
    askNumber(number);
    break;
  case Ask::Word:
    askWord(word);
    break;
  case Ask::Letter:
    askLetter(letter);
    break;
  case Ask::Wait:
    waitForEnter();
    break;
  }
}

struct FatalCase {
  const char* name;
  std::string input;
  Ask ask;
  // The report number, which is also the exit status expected of the child.
  int report;
};

TEST(ConsoleDialogueStdinDeathTest, EndOfInputAndBadAnswersEndTheRun) {
  // Status 24 means the input ended before a value was found; bytes after a Ctrl+Z line, such as
  // the 5, do not count. Once a quote is open, the end of the input gives 59 instead. A number ask
  // answers abc with 59, but a logical or quoted value with 64.
  const FatalCase cases[] = {
      {"nothing at a number", "", Ask::Number, 24},
      {"nothing at a word", "", Ask::Word, 24},
      {"nothing at a letter", "", Ask::Letter, 24},
      {"nothing at the wait", "", Ask::Wait, 24},
      {"only blank lines", "\n  \n\t\r\n", Ask::Number, 24},
      {"Ctrl+Z line", "\x1A\n", Ask::Number, 24},
      {"Ctrl+Z CR LF", "\x1A\r\n5\n", Ask::Word, 24},
      {"Ctrl+Z without LF", "\x1A", Ask::Letter, 24},
      {"Ctrl+Z at the wait", "\x1A\n", Ask::Wait, 24},
      {"Ctrl+Z after blank lines", "\n \n\x1A\n", Ask::Number, 24},
      {"not a number", "abc\n", Ask::Number, 59},
      {"a logical value", "True\n", Ask::Number, 64},
      {"a quoted number", "'1'\n", Ask::Number, 64},
      {"unclosed quote", "'abc\ndef\n", Ask::Word, 59},
      {"Ctrl+Z inside a quote", "'abc\n\x1A\nmore'\n", Ask::Letter, 59},
      {"a word too long", std::string(2050, 'w') + "\n", Ask::Word, 59},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An ask that returns reaches `endChild` with status 1, which no case expects.
    EXPECT_EXIT(
        {
          feedStandardInput(c.input);
          runAsk(c.ask);
          endChild(false, "the ask returned");
        },
        testing::ExitedWithCode(c.report), inputReport);
  }
}

TEST(ConsoleDialogueStdinDeathTest, ARefusedReadIsReport39) {
  // A folder on standard input: every read of it is refused.
  for (Ask ask : {Ask::Number, Ask::Word, Ask::Letter, Ask::Wait}) {
    SCOPED_TRACE(static_cast<int>(ask));
    // A refused read must be told apart from the end of the input: 39 for every kind of ask, not
    // 24.
    EXPECT_EXIT(
        {
          int folder = ::open(".", O_RDONLY | O_DIRECTORY);
          ::dup2(folder, STDIN_FILENO);
          runAsk(ask);
          endChild(false, "the ask returned");
        },
        testing::ExitedWithCode(39), refusedReadReport);
  }
}

// ---- Message lines ----------------------------------------------------------------------------

TEST(ConsoleDialogueStdout, MessageLinesReachAFileByteForByte) {
  // Each line gets a leading blank and ends in CR LF. An empty message therefore gives the same
  // three bytes as a blank line.
  EXPECT_EXIT(
      {
        int out = captureStandardOutput();
        sayLine("Loading...");
        sayBlankLine();
        sayLine("Input pdb filename, e.g. C:\\ltwd.pdb");
        sayLine("");
        std::string written = contentsOf(out);
        const std::string expected = " Loading...\r\n \r\n Input pdb filename, e.g. "
                                     "C:\\ltwd.pdb\r\n \r\n";
        endChild(written == expected, test::shown(written));
      },
      testing::ExitedWithCode(0), "ok");
}

// The longest message makes a packet of 73 bytes: the blank, 70 letters, CR and LF. The 512-byte
// buffer holds any of these packets whole.
TEST(ConsoleDialogueStdout, EachLineIsOneWrite) {
  // A packet socket keeps the bounds of every write, so each packet must be a whole line.
  EXPECT_EXIT(
      {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) {
          endChild(false, "no socket pair");
        }
        ::dup2(pair[0], STDOUT_FILENO);
        const std::string longest(70, 'm');
        sayLine("Loading...");
        sayBlankLine();
        sayLine(longest);
        std::vector<std::string> packets;
        char buffer[512];
        ssize_t got;
        while ((got = ::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
          // The sending end is still open in this process, so a blocking receive would hang after
          // the last packet; MSG_DONTWAIT ends the loop there.
          packets.emplace_back(buffer, static_cast<std::size_t>(got));
        }
        std::string findings;
        for (const std::string& packet : packets) {
          // The brackets show in a failure where one write ended and the next began.
          findings += "[" + test::shown(packet) + "]";
        }
        endChild(packets ==
                     std::vector<std::string>{" Loading...\r\n", " \r\n", " " + longest + "\r\n"},
                 findings);
      },
      testing::ExitedWithCode(0), "ok");
}

TEST(ConsoleDialogueStdout, WithoutStandardOutputLinesAreDroppedAndTheRunGoesOn) {
  // Standard input is set up before standard output is closed. In the other order the new pipe
  // could be given the freed descriptor 1 and stand in for standard output.
  EXPECT_EXIT(
      {
        feedStandardInput("2\n");
        ::close(STDOUT_FILENO);
        sayLine("Input 1 or 2 or 3");
        sayBlankLine();
        float answer = 0.0f;
        askNumber(answer);
        endChild(answer == 2.0f, "answer not read");
      },
      testing::ExitedWithCode(0), "ok");
}

enum class Refusing { ClosedPipe, FullDevice };

TEST(ConsoleDialogueStdoutDeathTest, ARefusedWriteIsReport38) {
  struct WriteCase {
    Refusing output;
    bool blankLine;
  };
  // Both message routines are tried on both outputs, since each must report the refusal itself.
  const WriteCase cases[] = {
      {Refusing::ClosedPipe, false},
      {Refusing::ClosedPipe, true},
      {Refusing::FullDevice, false},
      {Refusing::FullDevice, true},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.output == Refusing::ClosedPipe ? "closed pipe" : "full")
                                    << (c.blankLine ? ", blank line" : ", message line"));
    EXPECT_EXIT(
        {
          if (c.output == Refusing::ClosedPipe) {
            // The reader went away; without SIGPIPE the write fails with EPIPE.
            std::signal(SIGPIPE, SIG_IGN);
            int ends[2];
            if (::pipe(ends) != 0) {
              endChild(false, "no pipe");
            }
            ::close(ends[0]);
            ::dup2(ends[1], STDOUT_FILENO);
          } else {
            // This device can be opened for writing, but each write to it fails as if the disk
            // were full.
            int full = ::open("/dev/full", O_WRONLY);
            if (full < 0) {
              endChild(false, "no /dev/full");
            }
            ::dup2(full, STDOUT_FILENO);
          }
          if (c.blankLine) {
            sayBlankLine();
          } else {
            sayLine("Loading...");
          }
          endChild(false, "the write was taken");
        },
        testing::ExitedWithCode(38), refusedWriteReport);
  }
}

} // namespace
} // namespace kavri
