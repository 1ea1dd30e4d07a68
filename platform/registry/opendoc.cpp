#include "opendoc.h"

#include "sjis.h"
#include "spawn.h"
#include "textfile.h"

bool ReadRegistryDefault(THKey root, const std::string& subKey, std::string& value) {
    TRegKey key;
    if (RegOpenKeyEx(root, subKey, key) != ERROR_SUCCESS_REG) return false;
    std::string v;
    RegQueryValue(key, v, 260);
    value = v;
    RegCloseKey(key);
    return true;
}

namespace {

// Problem files name programs in Shift-JIS; they start by their file-system names.
bool SpawnDetached(const std::vector<std::string>& args) {
    std::vector<std::string> os;
    for (const std::string& a : args) os.push_back(textfile::OsPath(a));
    return proc::SpawnDetached(os);
}

}  // namespace

std::function<bool(const std::string& path)> ShellOpenDocument = [](const std::string& path) {
    return proc::RunAndWait({"xdg-open", textfile::OsPath(path)}, kOpenerWaitMs);
};
std::function<bool(const std::vector<std::string>& argv)> StartProgram = SpawnDetached;

std::vector<std::string> SplitCommandLine(const std::string& command) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false, any = false;
    for (size_t i = 0; i < command.size(); ++i) {
        char c = command[i];
        if (sjis::IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < command.size()) {
            cur += c;
            cur += command[++i];
            any = true;
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) out.push_back(cur);
    return out;
}

bool OpenDocument(const std::string& path) {
    if (ShellOpenDocument && ShellOpenDocument(path)) return true;
    std::string className, command;
    if (!ReadRegistryDefault(THKey::ClassesRoot, ".htm", className)) return false;
    if (!ReadRegistryDefault(THKey::ClassesRoot, className + "\\shell\\open\\command", command)) return false;
    // The placeholder goes with the blank before it: the path is added as
    // an argument of its own, whatever blanks it holds.
    size_t p = command.find("\"%1\"");
    if (p != std::string::npos) {
        size_t from = p > 0 ? p - 1 : p;
        command.erase(from, p + 4 - from);
    } else if ((p = command.find("%1")) != std::string::npos) {
        size_t from = p > 0 ? p - 1 : p;
        command.erase(from, p + 2 - from);
    }
    std::vector<std::string> argv = SplitCommandLine(command);
    if (argv.empty()) return false;
    argv.push_back(path);
    return StartProgram && StartProgram(argv);
}

