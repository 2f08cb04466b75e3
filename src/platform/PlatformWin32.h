// Helpers shared by the Windows files of the platform layer; nothing outside src/platform/
// includes it.
#pragma once

#include "platform/Platform.h"

#include <string>

#include <windows.h>

namespace kavri::platform::win32 {

HANDLE toSystem(Handle handle);
Handle fromSystem(HANDLE handle);

/// The console's code pages, or the system's ANSI code page when the process has no console.
unsigned inputCodePage();
unsigned outputCodePage();

/// Bytes in a code page to UTF-16 and back; false, or an empty text, when they do not convert.
bool toWide(const std::string& bytes, unsigned codePage, std::wstring& wide);
std::string toBytes(const wchar_t* wide, std::size_t length, unsigned codePage);

/// A typed name as the system takes it, or ERROR_INVALID_NAME when it cannot be one.
DWORD systemName(const std::string& name, std::wstring& wide);

/// True for a name of the pipe namespace (\\.\pipe\...), which only the opening proper
/// may open: any other opening takes up one of the pipe's instances.
bool isPipeName(const std::wstring& wide);

/// The name opened for no access at all, which touches nothing of a file or a device and
/// conflicts with no sharing rule; links are followed and folders open too. Null when the
/// name opens nothing. Never for a pipe's name.
HANDLE openForQuery(const std::wstring& wide);

} // namespace kavri::platform::win32
