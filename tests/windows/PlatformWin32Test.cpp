// The Win32 platform layer on its own: the mapping of the system's refusals, its error texts,
// the attributes of names, and the sharing, creation and emptying rules of its openings.
#include "commands/CommandFiles.h"
#include "platform/Platform.h"
#include "support/TestRun.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <iterator>
#include <string>

namespace kavri::platform {
namespace {

using test::TempFolder;

TEST(Win32Refusals, EachSystemCodeHasItsRefusal) {
  struct RefusalCase {
    DWORD code;
    Refusal refusal;
  };
  const RefusalCase cases[] = {
      {ERROR_FILE_NOT_FOUND, Refusal::NotFound},
      {ERROR_PATH_NOT_FOUND, Refusal::NotFound},
      {ERROR_TOO_MANY_OPEN_FILES, Refusal::TooManyFiles},
      {ERROR_ACCESS_DENIED, Refusal::AccessDenied},
      {ERROR_WRITE_PROTECT, Refusal::AccessDenied},
      {ERROR_INVALID_DRIVE, Refusal::NoDevice},
      {ERROR_NOT_READY, Refusal::NoDevice},
      {ERROR_INVALID_NAME, Refusal::InvalidName},
      {ERROR_BAD_PATHNAME, Refusal::InvalidName},
      {ERROR_FILENAME_EXCED_RANGE, Refusal::InvalidName},
      {ERROR_SHARING_VIOLATION, Refusal::SharingConflict},
      {ERROR_LOCK_VIOLATION, Refusal::SharingConflict},
      {ERROR_DIRECTORY, Refusal::IsDirectory},
      {ERROR_DISK_FULL, Refusal::Other},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(classifyRefusal(static_cast<int>(c.code)), c.refusal);
  }
}

TEST(Win32ErrorText, TheSystemsWordsWithoutALineEnd) {
  std::string text = errorText(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  EXPECT_NE(text.back(), ' ');
  EXPECT_EQ(errorText(0x2FFFFFFF), "Unknown error " + std::to_string(0x2FFFFFFF));
}

TEST(Win32Attributes, FilesFoldersDevicesAndNonNames) {
  TempFolder folder;
  folder.write("a.pdb", "END\n");
  struct NameCase {
    std::string name;
    bool exists;
    bool isDirectory;
  };
  const NameCase cases[] = {
      {(folder / "a.pdb").string(), true, false},
      {folder.path().string(), true, true},
      {(folder / "missing.pdb").string(), false, false},
      {"NUL", true, false},
      {"", false, false},
      {std::string("a.pdb\0x", 7), false, false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    NameAttributes attributes = queryAttributes(c.name);
    EXPECT_EQ(attributes.exists, c.exists);
    EXPECT_EQ(attributes.isDirectory, c.isDirectory);
  }
}

TEST(Win32Attributes, ReadOnlyIsTheFilesAttribute) {
  TempFolder folder;
  folder.write("r.txt", "x");
  const std::string name = (folder / "r.txt").string();
  EXPECT_FALSE(isReadOnlyFile(name));
  ASSERT_TRUE(::SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(isReadOnlyFile(name));
  ::SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_FALSE(isReadOnlyFile((folder / "missing.txt").string()));
  EXPECT_FALSE(isReadOnlyFile(folder.path().string()));
}

TEST(Win32Open, AReadWriteOpeningLetsOthersReadButNotWrite) {
  TempFolder folder;
  folder.write("s.pdb", "ATOM\n");
  const std::string name = (folder / "s.pdb").string();
  OpenResult held = openFile(name, OpenHow::Existing, Access::ReadWrite);
  ASSERT_EQ(held.error, 0);
  OpenResult writer = openFile(name, OpenHow::Existing, Access::ReadWrite);
  EXPECT_EQ(classifyRefusal(writer.error), Refusal::SharingConflict);
  // A reader must allow the writer that is there already.
  OpenResult strictReader = openFile(name, OpenHow::Existing, Access::ReadOnly);
  EXPECT_EQ(classifyRefusal(strictReader.error), Refusal::SharingConflict);
  OpenResult reader = openFile(name, OpenHow::Existing, Access::ReadOnly, /*shareWrite=*/true);
  ASSERT_EQ(reader.error, 0);
  char bytes[8];
  IoResult read = readBytes(reader.handle, bytes, sizeof bytes);
  EXPECT_EQ(std::string(bytes, read.count), "ATOM\n");
  EXPECT_EQ(closeFile(reader.handle), 0);
  EXPECT_EQ(closeFile(held.handle), 0);
}

TEST(Win32Open, CreationRulesOfEachKind) {
  TempFolder folder;
  const std::string missing = (folder / "new.txt").string();
  EXPECT_EQ(classifyRefusal(openFile(missing, OpenHow::Existing, Access::ReadWrite).error),
            Refusal::NotFound);
  EXPECT_EQ(classifyRefusal(openFile(missing, OpenHow::TruncateWriteOnly, Access::ReadWrite).error),
            Refusal::NotFound);
  EXPECT_FALSE(folder.exists("new.txt"));
  OpenResult created = openFile(missing, OpenHow::OpenOrCreate, Access::ReadWrite);
  ASSERT_EQ(created.error, 0);
  EXPECT_EQ(writeAll(created.handle, "abc\n", 4), 0);
  EXPECT_EQ(closeFile(created.handle), 0);
  EXPECT_EQ(folder.read("new.txt"), "abc\n");

  OpenResult emptier = openFile(missing, OpenHow::TruncateWriteOnly, Access::ReadWrite);
  ASSERT_EQ(emptier.error, 0);
  EXPECT_EQ(closeFile(emptier.handle), 0);
  EXPECT_EQ(folder.read("new.txt"), "");
  EXPECT_EQ(classifyRefusal(
                openFile(folder.path().string(), OpenHow::OpenOrCreate, Access::ReadWrite).error),
            Refusal::AccessDenied); // a folder; the report of an access refusal fits it
}

TEST(Win32Io, EmptyingReadingAtTheEndAndSeekingBack) {
  TempFolder folder;
  folder.write("r.txt", "old contents\r\n");
  OpenResult file = openFile((folder / "r.txt").string(), OpenHow::OpenOrCreate, Access::ReadWrite);
  ASSERT_EQ(file.error, 0);
  EXPECT_EQ(truncateToZero(file.handle), 0);
  char bytes[16];
  IoResult end = readBytes(file.handle, bytes, sizeof bytes);
  EXPECT_EQ(end.count, 0u);
  EXPECT_EQ(end.error, 0);
  EXPECT_EQ(writeAll(file.handle, "new\n", 4), 0);
  EXPECT_EQ(seekTo(file.handle, 1), 0);
  IoResult again = readBytes(file.handle, bytes, sizeof bytes);
  EXPECT_EQ(std::string(bytes, again.count), "ew\n");
  EXPECT_EQ(closeFile(file.handle), 0);
  EXPECT_EQ(folder.read("r.txt"), "new\n"); // no CR added: nothing goes through a text mode
}

TEST(Win32Memory, EvenNothingIsSomewhere) {
  void* bytes = allocateBytes(0);
  EXPECT_NE(bytes, nullptr);
  releaseBytes(bytes);
  releaseBytes(nullptr);
  EXPECT_TRUE(isMissingHandle(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(isMissingHandle(ERROR_NO_DATA));
}

TEST(Win32Memory, TheReserveIsGivenBackOnce) {
  setAsideReserve(1 << 16);
  EXPECT_TRUE(releaseReserve());
  EXPECT_FALSE(releaseReserve());
}

// A refused write cuts the part of the line that reached a disk file; a pipe keeps it.
TEST(Win32Io, CutBackTakesTheLastBytesOfADiskFileOnly) {
  TempFolder folder;
  OpenResult file = openFile((folder / "r.txt").string(), OpenHow::OpenOrCreate, Access::ReadWrite);
  ASSERT_EQ(file.error, 0);
  IoResult written = writeBytes(file.handle, "whole\r\npart", 11);
  EXPECT_EQ(written.count, 11u);
  EXPECT_EQ(written.error, 0);
  EXPECT_EQ(cutBack(file.handle, 4), 0);
  EXPECT_EQ(writeAll(file.handle, "next\r\n", 6), 0); // written where the cut is
  EXPECT_NE(cutBack(file.handle, 100), 0);            // more than the file holds
  EXPECT_EQ(closeFile(file.handle), 0);
  EXPECT_EQ(folder.read("r.txt"), "whole\r\nnext\r\n");

  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  Handle pipe = reinterpret_cast<Handle>(writeEnd);
  EXPECT_EQ(writeBytes(pipe, "part", 4).count, 4u);
  EXPECT_EQ(cutBack(pipe, 4), static_cast<int>(ERROR_INVALID_FUNCTION));
  ::CloseHandle(writeEnd);
  char bytes[8];
  DWORD got = 0;
  EXPECT_TRUE(::ReadFile(readEnd, bytes, sizeof bytes, &got, nullptr));
  EXPECT_EQ(std::string(bytes, got), "part");
  // A pipe whose reader has gone moves nothing and says why.
  IoResult refused = writeBytes(reinterpret_cast<Handle>(writeEnd), "x", 1);
  EXPECT_EQ(refused.count, 0u);
  EXPECT_NE(refused.error, 0);
  ::CloseHandle(readEnd);
}

TEST(Win32Names, SpecialFilesAreDevicesAndPipes) {
  TempFolder folder;
  folder.write("a.pdb", "END\n");
  struct NameCase {
    std::string name;
    bool special;
  };
  const NameCase cases[] = {
      {(folder / "a.pdb").string(), false},
      {folder.path().string(), false},
      {(folder / "missing.pdb").string(), false},
      {"NUL", true},
      {"\\\\.\\pipe\\kavri-no-such-pipe", true}, // never opened, so never taken up
      {"", false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isSpecialFile(c.name), c.special);
  }
}

// Names in other letters, with the other slash or through a hard link lead to one file.
TEST(Win32Names, IdentityIsTheVolumeAndTheFileIndex) {
  TempFolder folder;
  folder.write("s.pdb", "END\n");
  folder.write("other.pdb", "END\n");
  std::filesystem::create_hard_link(folder / "s.pdb", folder / "linked.pdb");
  const FileIdentity structure = identifyFile((folder / "s.pdb").string());
  ASSERT_TRUE(structure.known);
  const std::string folderName = folder.path().string();
  EXPECT_TRUE(sameFile(structure, identifyFile(folderName + "\\S.PDB")));
  EXPECT_TRUE(sameFile(structure, identifyFile(folderName + "/s.pdb")));
  EXPECT_TRUE(sameFile(structure, identifyFile(folderName + "\\linked.pdb")));
  EXPECT_FALSE(sameFile(structure, identifyFile(folderName + "\\other.pdb")));
  EXPECT_FALSE(identifyFile(folderName + "\\missing.pdb").known);
  EXPECT_FALSE(identifyFile("").known);
  EXPECT_FALSE(identifyFile("NUL").known); // a device: known by its name only
}

// The outputs of a batch are put on the storage device together, each handle flushed, and
// then renamed into place.
TEST(Win32Replace, GroupOfTemporariesFlushedTogether) {
  TempFolder folder;
  const std::string first = (folder / "a.txt").string();
  const std::string second = (folder / "b.txt").string();
  TemporaryFile a = createTemporaryBeside(first);
  TemporaryFile b = createTemporaryBeside(second);
  ASSERT_EQ(a.error, 0);
  ASSERT_EQ(b.error, 0);
  EXPECT_EQ(writeAll(a.handle, "a\n", 2), 0);
  EXPECT_EQ(writeAll(b.handle, "b\n", 2), 0);
  const Handle group[] = {a.handle, b.handle};
  EXPECT_EQ(flushVolumesOf(group), 0);
  EXPECT_EQ(closeFile(a.handle), 0);
  EXPECT_EQ(closeFile(b.handle), 0);
  EXPECT_EQ(replaceFile(a.name, first), 0);
  EXPECT_EQ(replaceFile(b.name, second), 0);
  EXPECT_EQ(folder.read("a.txt"), "a\n");
  EXPECT_EQ(folder.read("b.txt"), "b\n");
}

// A new file beside the target, moved onto it in one step; nothing of the target is touched
// before the move.
TEST(Win32Replace, TemporaryBesideThenReplaceOrRemove) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "out");
  folder.write("out\\p.pdb", "old\n");
  const std::string target = (folder / "out" / "p.pdb").string();
  TemporaryFile first = createTemporaryBeside(target);
  ASSERT_EQ(first.error, 0);
  TemporaryFile second = createTemporaryBeside(target);
  ASSERT_EQ(second.error, 0);
  EXPECT_NE(first.name, second.name);
  EXPECT_EQ(std::filesystem::path(first.name).parent_path(), folder / "out");
  EXPECT_EQ(folder.read("out\\p.pdb"), "old\n");
  EXPECT_EQ(writeAll(first.handle, "new\n", 4), 0);
  EXPECT_EQ(flushToStorage(first.handle), 0);
  EXPECT_EQ(closeFile(first.handle), 0);
  EXPECT_EQ(closeFile(second.handle), 0);
  EXPECT_EQ(replaceFile(first.name, target), 0);
  EXPECT_EQ(folder.read("out\\p.pdb"), "new\n");
  EXPECT_FALSE(std::filesystem::exists(first.name));
  EXPECT_EQ(removeFile(second.name), 0);
  EXPECT_FALSE(std::filesystem::exists(second.name));
  EXPECT_EQ(classifyRefusal(removeFile(second.name)), Refusal::NotFound);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "out"),
                          std::filesystem::directory_iterator()),
            1);

  // In a folder that is missing: refused.
  EXPECT_EQ(classifyRefusal(createTemporaryBeside((folder / "none" / "p.pdb").string()).error),
            Refusal::NotFound);
}

// A target that another program holds open without letting it be deleted keeps its bytes.
TEST(Win32Replace, ATargetHeldOpenIsLeftAsItWas) {
  TempFolder folder;
  folder.write("p.pdb", "old\n");
  const std::string target = (folder / "p.pdb").string();
  HANDLE held = ::CreateFileW((folder / "p.pdb").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  TemporaryFile temporary = createTemporaryBeside(target);
  ASSERT_EQ(temporary.error, 0);
  EXPECT_EQ(writeAll(temporary.handle, "new\n", 4), 0);
  EXPECT_EQ(closeFile(temporary.handle), 0);
  EXPECT_NE(replaceFile(temporary.name, target), 0);
  ::CloseHandle(held);
  EXPECT_EQ(folder.read("p.pdb"), "old\n");
  EXPECT_TRUE(std::filesystem::exists(temporary.name)); // for the caller to remove
  EXPECT_EQ(removeFile(temporary.name), 0);
}

// A program whose standard input is a pipe is never taken for one alone in its console window,
// whatever the console's list of processes: its fatal reports must not wait for an Enter that
// the program at the other end of the pipe may never send.
TEST(Win32Console, StandardInputFromAPipeIsNeverAloneOnTheConsole) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  ASSERT_TRUE(::SetStdHandle(STD_INPUT_HANDLE, read));
  const bool alone = isAloneOnConsole();
  ::SetStdHandle(STD_INPUT_HANDLE, input);
  ::CloseHandle(read);
  ::CloseHandle(write);
  EXPECT_FALSE(alone);
}

// Standard error in place of the test program's own for the time of one write.
class StandardErrorAs {
public:
  explicit StandardErrorAs(HANDLE handle) : saved_(::GetStdHandle(STD_ERROR_HANDLE)) {
    ::SetStdHandle(STD_ERROR_HANDLE, handle);
  }
  ~StandardErrorAs() { ::SetStdHandle(STD_ERROR_HANDLE, saved_); }
  StandardErrorAs(const StandardErrorAs&) = delete;
  StandardErrorAs& operator=(const StandardErrorAs&) = delete;

private:
  HANDLE saved_;
};

// A command's message is UTF-8; a file or a pipe as standard error gets its bytes unchanged,
// and so do the dialogue's own lines, which are bytes of the console's code page.
TEST(Win32CommandError, AFileGetsTheBytesAsTheyAre) {
  TempFolder folder;
  const std::filesystem::path file = folder / "err.txt";
  HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  {
    StandardErrorAs error(handle);
    sayProblem("b-residue", "cannot read 'C:\\Donn\xC3\xA9"
                            "es\\x.pdb': gone");
    writeStandardError("\x82\n", 2);
  }
  ::CloseHandle(handle);
  EXPECT_EQ(folder.read("err.txt"), "kavri b-residue: cannot read 'C:\\Donn\xC3\xA9"
                                    "es\\x.pdb': gone\n\x82\n");
}

// Where standard error is a console, a command's message shows its names as typed whatever the
// console's code page (written as bytes, the two bytes of UTF-8's e-acute showed as two other
// letters in cmd's code page 437, 'C:\Donn├⌐es\x.pdb'); the dialogue's bytes are still read in
// the code page. Needs a console, which wine makes only for a program run in a terminal (the
// ctest entry windows_console_events).
TEST(WindowsConsole, CommandMessagesShowNamesAsTyped) {
  HANDLE console =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode)) {
    if (console != INVALID_HANDLE_VALUE) {
      ::CloseHandle(console);
    }
    GTEST_SKIP() << "no console to write to";
  }
  // What the console shows of the last line written, which starts at the start of a row.
  auto lastLine = [console](std::size_t length) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    EXPECT_TRUE(::GetConsoleScreenBufferInfo(console, &info));
    const std::size_t width = info.dwSize.X > 0 ? static_cast<std::size_t>(info.dwSize.X) : 80;
    const SHORT rows = static_cast<SHORT>((length + width - 1) / width);
    std::wstring shown(length, L'\0');
    DWORD read = 0;
    EXPECT_TRUE(::ReadConsoleOutputCharacterW(
        console, shown.data(), static_cast<DWORD>(length),
        COORD{0, static_cast<SHORT>(info.dwCursorPosition.Y - rows)}, &read));
    shown.resize(read);
    return shown;
  };
  DWORD written = 0;
  ::WriteConsoleW(console, L"\n", 1, &written, nullptr);
  const std::wstring expected = L"kavri b-residue: cannot read 'C:\\Donn\u00E9es\\x.pdb': gone";
  {
    StandardErrorAs error(console);
    sayProblem("b-residue", "cannot read 'C:\\Donn\xC3\xA9"
                            "es\\x.pdb': gone");
  }
  EXPECT_EQ(lastLine(expected.size()), expected);

  // The dialogue's bytes: e-acute in the console's code page, where it has one.
  const UINT page = ::GetConsoleOutputCP();
  char bytes[8] = {};
  BOOL lost = FALSE;
  const int count = ::WideCharToMultiByte(page, 0, L"\u00E9", 1, bytes, sizeof bytes, nullptr,
                                          page == CP_UTF8 ? nullptr : &lost);
  if (count > 0 && !lost) {
    std::string line =
        "kavri: 'Donn" + std::string(bytes, static_cast<std::size_t>(count)) + "es'\n";
    {
      StandardErrorAs error(console);
      writeStandardError(line.data(), line.size());
    }
    const std::wstring shown = L"kavri: 'Donn\u00E9es'";
    EXPECT_EQ(lastLine(shown.size()), shown) << "code page " << page;
  }
  ::CloseHandle(console);
}

} // namespace
} // namespace kavri::platform
