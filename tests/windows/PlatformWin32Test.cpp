// The Win32 platform layer on its own: the mapping of the system's refusals, its error texts,
// the attributes of names, and the sharing, creation and emptying rules of its openings.
#include "platform/Platform.h"
#include "support/TestRun.h"

#include <gtest/gtest.h>

#include <windows.h>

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

} // namespace
} // namespace kavri::platform
