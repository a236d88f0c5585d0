// qvpak - lists, extracts, creates and verifies resource archives.
//
// Reading goes through the engine's own archive reader, so what this tool
// lists and extracts is exactly what the engine would see.
#include "assets/pak.h"
#include "tools/common/file_write.h"
#include "tools/common/pak_writer.h"
#include "tools/common/tool_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Success status; faults and usage errors use the shared tool codes.
constexpr int EXIT_OK = 0;

const char USAGE[] =
    "usage: qvpak list FILE\n"
    "       qvpak extract FILE [MEMBER...] [-C DIR]\n"
    "       qvpak create FILE PATH...\n"
    "       qvpak verify FILE\n"
    "\n"
    "  list     print every member's name and size (tab-separated), in directory order\n"
    "  extract  write the named members (all members when none is named) into DIR\n"
    "           (default: the current directory); names ignore ASCII case\n"
    "  create   write a new archive holding the given files; a member is named after\n"
    "           the file's base name, or NAME=PATH gives it the name NAME\n"
    "  verify   check the header, the directory and every member's bounds; the first\n"
    "           fault is reported and the exit status is 1\n"
    "\n"
    "Exit status: 0 on success, 1 on a fault, 2 on a usage error.\n";


// Turns the reader's pak_error code into a message; any code not listed reads "unknown error".
const char *pak_error_text(int32_t code)
{
    switch (code) {
    case PAK_ERR_IO: return "cannot open or read, or data past the end of the file";
    case PAK_ERR_MEMORY: return "out of memory";
    case PAK_ERR_SIGNATURE: return "not a resource archive (bad signature)";
    case PAK_ERR_NOT_FOUND: return "no such member";
    case PAK_ERR_DIRECTORY: return "directory size does not match the entry count";
    default: return "unknown error";
    }
}

// Points the engine's reader at file and loads its directory into pak_directory and
// pak_entry_count, the globals every command reads afterwards, so only one archive is open at a
// time.
bool open_directory(const std::string &file)
{
    pak_set_path(file.c_str());
    if (pak_read_directory() != 0) {
        // The reader has said which file and why, but for want of memory.
        if (pak_error == PAK_ERR_MEMORY)
            tool_complain(file + ": " + pak_error_text(pak_error));
        return false;
    }
    return true;
}

int cmd_list(const std::vector<std::string> &args)
{
    if (args.size() != 1)
        return tool_usage_error("list takes exactly one archive", USAGE);
    if (!open_directory(args[0]))
        return TOOL_EXIT_FAULT;
    // Names print as they are only when valid; any other byte shows as \xNN.
    for (int32_t i = 0; i < pak_entry_count; i++)
        std::printf("%s\t%u\n", pak_name_printable(pak_directory[i].name).c_str(), pak_directory[i].size);
    return EXIT_OK;
}

// A member becomes a file inside the target folder only under a valid name
// (pak_member_name_valid: never / or .., so never outside the folder), and
// never over the archive being read.
bool extract_entry(int index, const fs::path &dir, const std::string &archive)
{
    // The name is checked first, so nothing is read or written for a member that could land
    // outside dir.
    const char *name = pak_directory[index].name;
    std::string why;
    if (!pak_member_name_valid(name, why)) {
        tool_complain("refusing to extract \"" + pak_name_printable(name) + "\": the name " + why);
        return false;
    }
    fs::path target = dir / name;
    if (same_file(target.string(), archive)) {
        tool_complain("refusing to extract \"" + std::string(name) + "\" over the archive itself");
        return false;
    }
    uint32_t size = 0;
    // The buffer is the caller's to release with std::free, which happens below whether or not the
    // write succeeds.
    uint8_t *bytes = pak_load_entry(index, &size);
    if (!bytes) {
        tool_complain(std::string("cannot load \"") + name + "\": " + pak_error_text(pak_error));
        return false;
    }
    std::string error;
    const bool written = file_write_whole(target.string(), std::span<const uint8_t>(bytes, size), error);
    std::free(bytes);
    if (!written) {
        tool_complain(error);
        return false;
    }
    return true;
}

// The first argument that is neither -C nor its folder is the archive, and the rest are member
// names; -C may appear anywhere, the last one winning.
int cmd_extract(const std::vector<std::string> &args)
{
    std::string file;
    std::vector<std::string> wanted;
    fs::path dir = ".";
    for (size_t i = 0; i < args.size(); i++) {
        if (args[i] == "-C") {
            if (i + 1 >= args.size())
                return tool_usage_error("-C needs a directory", USAGE);
            dir = args[++i];
        } else if (file.empty()) {
            file = args[i];
        } else {
            wanted.push_back(args[i]);
        }
    }
    if (file.empty())
        return tool_usage_error("extract needs an archive", USAGE);
    // The archive is opened before the folder is made, so a bad archive leaves no new folder
    // behind.
    if (!open_directory(file))
        return TOOL_EXIT_FAULT;

    std::error_code ec;
    fs::create_directories(dir, ec);
    // is_directory also catches a path that already exists as an ordinary file.
    if (ec || !fs::is_directory(dir)) {
        tool_complain("cannot create directory " + dir.string() + (ec ? ": " + ec.message() : ""));
        return TOOL_EXIT_FAULT;
    }

    // Names are looked up as the engine would; the first unknown name stops the run with earlier
    // members already written, and a name given twice is written twice.
    if (!wanted.empty()) {
        for (const std::string &name : wanted) {
            int index = pak_find(name.c_str());
            if (index < 0) {
                tool_complain(file + ": no member named \"" + name + "\"");
                return TOOL_EXIT_FAULT;
            }
            if (!extract_entry(index, dir, file))
                return TOOL_EXIT_FAULT;
        }
        return EXIT_OK;
    }

    // The entry a lookup returns for each name: the first one of that name
    // (ignoring ASCII case), found once for all rather than per entry.
    auto folded = [](const char *name) {
        std::string key = name;
        for (char &c : key)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return key;
    };
    // emplace keeps an existing key, so each folded name maps to its first entry: "A.BSH" at 2 and
    // "a.bsh" at 5 leave 2, and entry 5 is skipped.
    std::unordered_map<std::string, int32_t> first;
    for (int32_t i = 0; i < pak_entry_count; i++)
        first.emplace(folded(pak_directory[i].name), i);
    for (int32_t i = 0; i < pak_entry_count; i++) {
        // An entry that lookup never returns (a repeated name, or a name cut
        // for want of a terminator: only a name of the longest length can be
        // one, and the reader's own lookup tells) is one the engine cannot
        // reach either.
        const char *name = pak_directory[i].name;
        // at() always finds the key, since every name went in above; a name shorter than
        // PAK_NAME_SIZE - 1 is judged by the map alone, and only a full-length one is also put to
        // pak_find.
        const bool reachable = first.at(folded(name)) == i &&
                               (std::strlen(name) < size_t(PAK_NAME_SIZE - 1) || pak_find(name) == i);
        if (!reachable) {
            tool_complain(std::string("skipping entry ") + std::to_string(i) + " \"" + pak_name_printable(pak_directory[i].name) +
                     "\": lookup cannot reach it (repeated or unterminated name)");
            continue;
        }
        // One failed member ends the whole extraction with a fault.
        if (!extract_entry(i, dir, file))
            return TOOL_EXIT_FAULT;
    }
    return EXIT_OK;
}

// The first argument is the archive to write; every later one adds one member, in the order given.
int cmd_create(const std::vector<std::string> &args)
{
    if (args.size() < 2)
        return tool_usage_error("create needs an archive and at least one file", USAGE);
    std::vector<PakMember> members;
    for (size_t i = 1; i < args.size(); i++) {
        const std::string &arg = args[i];
        PakMember m;
        std::string path;
        // Split at the first '=', so "a=b=c" names member "a" read from "b=c", and a name given
        // this way never holds '='.
        size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            m.name = arg.substr(0, eq);
            path = arg.substr(eq + 1);
        } else {
            path = arg;
            // The base name: "art/logo.bsh" becomes "logo.bsh"; a path ending in a slash gives an
            // empty name, which pak_write refuses.
            m.name = fs::path(arg).filename().string();
        }
        std::error_code ec;
        // With an error code, a path that cannot be examined is not taken as a folder and goes on
        // to pak_file_read, which reports it.
        if (fs::is_directory(path, ec)) {
            tool_complain(path + " is a directory");
            return TOOL_EXIT_FAULT;
        }
        std::string error;
        if (!pak_file_read(path, m.bytes, error)) {
            tool_complain(error);
            return TOOL_EXIT_FAULT;
        }
        members.push_back(std::move(m));
    }
    std::string error;
    // Name rules, repeats ignoring case and the 32-bit limit are enforced by pak_build here, so
    // one bad member fails the whole archive before anything is written.
    if (!pak_write(args[0], members, error)) {
        tool_complain(args[0] + ": " + error);
        return TOOL_EXIT_FAULT;
    }
    return EXIT_OK;
}

int cmd_verify(const std::vector<std::string> &args)
{
    if (args.size() != 1)
        return tool_usage_error("verify takes exactly one archive", USAGE);
    std::string error;
    if (!pak_check_file(args[0], error)) {
        tool_complain(error);
        return TOOL_EXIT_FAULT;
    }
    // Success is reported on stdout; a fault goes to stderr instead.
    std::printf("%s: OK\n", args[0].c_str());
    return EXIT_OK;
}

int run(int argc, char **argv)
{
    if (argc < 2)
        return tool_usage_error("no command given", USAGE);
    std::string command = argv[1];
    // Help, whether asked for as "--help", "-h" or "help", goes to stdout with status 0.
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(USAGE, stdout);
        return EXIT_OK;
    }
    // Everything after the command word goes to that command.
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "list")
        return cmd_list(args);
    if (command == "extract")
        return cmd_extract(args);
    if (command == "create")
        return cmd_create(args);
    if (command == "verify")
        return cmd_verify(args);
    // An unrecognised command is a usage error.
    return tool_usage_error("unknown command \"" + command + "\"", USAGE);
}

} // namespace

int main(int argc, char **argv)
{
    tool_start("qvpak");
    return run(argc, argv);
}
