// qvassets - builds resource.pak: the default content, or a user's own data
// with the default content filling in what it lacks.
//
// Everything generated comes from this project's code (and the glyph outlines
// of a Debian-packaged font), seeded with fixed values: the same inputs give
// the same archive, byte for byte.
#include <cstdio>
#include <string>
#include <vector>

#include "content/content.h"
#include "tools/common/pak_writer.h"
#include "tools/common/tool_output.h"
#include "tools/qvassets/previews.h"

namespace {

// Status for success and for help; faults and usage errors use the shared tool codes.
constexpr int EXIT_OK = 0;

// Printed on stdout for -h or --help, and handed over with every usage error.
const char USAGE[] =
    "usage: qvassets -o FILE [--from DIR]... [--level FILE] [--levels-dir DIR]...\n"
    "                [--font FILE] [--png-dir DIR] [--require-level] [--quiet]\n"
    "\n"
    "  -o FILE          the archive to write (resource.pak)\n"
    "  --from DIR       take a user's own data from DIR and its subfolders: a palette\n"
    "                   (6-bit .pal, or an 8-bit 768-byte palette.lmp), colormap.lmp\n"
    "                   (the light table), .bsp levels, and .wav clips named as the\n"
    "                   game's clips; everything missing is generated\n"
    "  --level FILE     store FILE as the default level \"level_0.bsp\"\n"
    "  --levels-dir DIR add every .bsp file of DIR under its own name\n"
    "  --font FILE      render the lettering with this font instead of DejaVu Sans Bold\n"
    "  --png-dir DIR    also write every picture as a PNG in the archive's palette\n"
    "                   (transparent pixels magenta), the font as a sheet, the\n"
    "                   palette, the light table and screens laid out as the game\n"
    "                   places the pictures on 320 x 200\n"
    "  --require-level  fail when there is no level_0.bsp\n"
    "  --quiet          print nothing but errors\n"
    "\n"
    "Exit status: 0 on success, 1 on a fault, 2 on a usage error.\n";


} // namespace

int main(int argc, char **argv)
{
    tool_start("qvassets");
    ContentOptions options;
    std::string output, png_dir;
    bool require_level = false, quiet = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // Takes the next argument as this option's value and moves i past it; false when the
        // option is the last argument, which every caller turns into a usage error.
        auto value = [&](std::string &into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        std::string v;
        // Given twice, the later name wins, as with --level, --font and --png-dir.
        if (arg == "-o") {
            if (!value(output))
                return tool_usage_error("-o needs a file name", USAGE);
        } else if (arg == "--from") {
            if (!value(v))
                return tool_usage_error("--from needs a folder", USAGE);
            // --from and --levels-dir gather every folder given, in command-line order.
            options.import_dirs.push_back(v);
        } else if (arg == "--level") {
            if (!value(options.default_level))
                return tool_usage_error("--level needs a file", USAGE);
        } else if (arg == "--levels-dir") {
            if (!value(v))
                return tool_usage_error("--levels-dir needs a folder", USAGE);
            options.level_dirs.push_back(v);
        } else if (arg == "--font") {
            if (!value(options.font_path))
                return tool_usage_error("--font needs a file", USAGE);
        } else if (arg == "--png-dir") {
            if (!value(png_dir))
                return tool_usage_error("--png-dir needs a folder", USAGE);
        } else if (arg == "--require-level") {
            require_level = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "-h" || arg == "--help") {
            // Help ends the run at once, before later arguments are looked at or an output is
            // required.
            std::fputs(USAGE, stdout);
            return EXIT_OK;
        } else {
            // Bare arguments count as unknown too: every input goes through an option.
            return tool_usage_error("unknown argument " + arg, USAGE);
        }
    }
    // Checked after the loop, so -o may come anywhere on the line.
    if (output.empty())
        return tool_usage_error("no output file (-o FILE)", USAGE);

    Content content;
    std::string error;
    if (!content_build(options, content, error)) {
        tool_complain(error);
        return TOOL_EXIT_FAULT;
    }
    // Notes go to stderr beside the errors, and --quiet drops them; a failure's message is printed
    // either way.
    if (!quiet)
        for (const std::string &note : content.notes)
            tool_complain(note);
    bool has_level = false;
    // An exact, case-sensitive match on the name.
    for (const PakMember &m : content.members)
        has_level = has_level || m.name == "level_0.bsp";
    // Checked before anything is written, so a missing required level leaves no new archive
    // behind.
    if (require_level && !has_level) {
        tool_complain("no level_0.bsp (give one with --level or in a --from folder)");
        return TOOL_EXIT_FAULT;
    }

    // Written whole or not at all: an interrupted run never leaves a
    // half-written archive where the game looks for one.
    if (!pak_write(output, content.members, error)) {
        tool_complain(error);
        return TOOL_EXIT_FAULT;
    }
    // Previews come only after the archive is in place, so a failure here still leaves the new
    // archive written.
    if (!png_dir.empty() && !write_previews(content, png_dir, error)) {
        tool_complain(error);
        return TOOL_EXIT_FAULT;
    }
    // The summary goes to stderr, leaving stdout empty.
    if (!quiet)
        std::fprintf(stderr, "qvassets: wrote %s (%zu members)\n", output.c_str(), content.members.size());
    return EXIT_OK;
}
