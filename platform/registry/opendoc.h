// Opening documents (help files, manuals, documents a problem names) and
// starting programs, for both programs: through the desktop's opener, and
// where that fails, with the web browser the registry names for web pages.
#pragma once

#include "registry.h"

#include <functional>
#include <string>
#include <vector>

// The default value of a registry key; false, with value unchanged, when
// the key does not exist.
bool ReadRegistryDefault(THKey root, const std::string& subKey, std::string& value);

// How a document is opened through the desktop, and how a program is
// started from a command line; both return whether it started.  The
// desktop's opener is xdg-open, waited for (kOpenerWaitMs at most) so that
// its exit status says whether the document really opened; one still at
// work when the wait ends has started it.
inline constexpr int kOpenerWaitMs = 3000;
extern std::function<bool(const std::string& path)> ShellOpenDocument;
extern std::function<bool(const std::vector<std::string>& argv)> StartProgram;

// Opens a document through the desktop; failing that, with the program the
// registry names for web pages, the path given as one argument.
bool OpenDocument(const std::string& path);

// A command line split into its arguments: blanks separate them, double
// quotes group blanks into one and are dropped.
std::vector<std::string> SplitCommandLine(const std::string& command);

