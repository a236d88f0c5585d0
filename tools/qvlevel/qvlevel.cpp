// qvlevel - compiles a level description into a Quake BSP version 29 level.
//
//   qvlevel IN [-o OUT.bsp] [--stats] [--textures]
//
// Exit codes: 0 success, 1 the level could not be compiled or written,
// 2 the command line was wrong.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/common/file_write.h"
#include "levelc/levelc.h"
#include "content/texture_gen.h"
#include "tools/common/tool_output.h"

namespace {

// Printed for -h or --help; usage errors print only HELP_HINT.
const char *const usage_text =
    "usage: qvlevel IN [-o OUT.bsp] [--stats]\n"
    "       qvlevel --textures\n"
    "\n"
    "Compiles the level description IN (see docs/levels.md) into a Quake BSP\n"
    "version 29 level. Without -o the output is IN with its extension replaced\n"
    "by .bsp.\n"
    "\n"
    "  -o, --output FILE  where to write the level\n"
    "  --stats            print the level's sizes and the compile times\n"
    "  --textures         list the texture names a description can use\n"
    "  -h, --help         show this help\n"
    "\n"
    "Exit status: 0 success, 1 the level has errors or cannot be written,\n"
    "2 wrong command line.\n";

const char *const HELP_HINT = "Try 'qvlevel --help'.\n";

// Replaces the extension only when the last dot lies after the last slash: "maps/a.txt" gives
// "maps/a.bsp", while "maps.v2/a" and "a" just gain ".bsp".
std::string default_output(const std::string &in)
{
    size_t slash = in.find_last_of('/');
    size_t dot = in.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return in.substr(0, dot) + ".bsp";
    return in + ".bsp";
}

} // namespace

int main(int argc, char **argv)
{
    tool_start("qvlevel");
    std::string in, out;
    bool stats = false;
    // Help and --textures act the moment they are met, so arguments after them are never examined.
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            std::fputs(usage_text, stdout);
            return 0;
        }
        if (!std::strcmp(a, "--textures")) {
            // One line per catalogue entry: the name padded to ten columns, then its description.
            for (int t = 0; t < texture_catalogue_count(); ++t)
                std::printf("%-10s %s\n", texture_catalogue_name(t), texture_catalogue_description(t));
            return 0;
        }
        if (!std::strcmp(a, "--stats")) {
            stats = true;
        } else if (!std::strcmp(a, "-o") || !std::strcmp(a, "--output")) {
            if (i + 1 >= argc)
                return tool_usage_error(std::string("missing file name after ") + a, HELP_HINT);
            // A second -o is refused rather than overriding the first.
            if (!out.empty())
                return tool_usage_error("more than one output given", HELP_HINT);
            out = argv[++i];
            // Checked here because an empty value would otherwise read as no -o at all and be
            // replaced by the default name.
            if (out.empty())
                return tool_usage_error("empty output file name", HELP_HINT);
        } else if (a[0] == '-' && a[1] != '\0') {
            return tool_usage_error(std::string("unknown option ") + a, HELP_HINT);
        } else {
            if (!in.empty())
                return tool_usage_error(std::string("more than one input given: ") + a, HELP_HINT);
            in = a;
        }
    }
    if (in.empty())
        return tool_usage_error("no input file given", HELP_HINT);
    if (out.empty())
        out = default_output(in);

    std::string text;
    {
        // Opened in binary so the compiler sees the file's bytes unchanged.
        std::ifstream f(in, std::ios::binary);
        if (!f) {
            tool_complain("cannot read " + in + ": " + std::strerror(errno));
            return 1;
        }
        std::ostringstream ss;
        ss << f.rdbuf();
        // Only a hard read error counts; an empty file gives empty text, which still goes to the
        // compiler.
        if (f.bad()) {
            tool_complain("cannot read " + in);
            return 1;
        }
        text = ss.str();
    }

    LevelcResult r = levelc_compile(text, in);
    if (!r.ok) {
        // Every error goes to stderr as its own line and nothing is written, so an existing OUT is
        // left untouched.
        for (const std::string &e : r.errors)
            std::fprintf(stderr, "%s\n", e.c_str());
        return 1;
    }
    {
        std::string error;
        // Reached only after a clean compile.
        if (!file_write_whole(out, r.bsp, error)) {
            tool_complain(error);
            return 1;
        }
    }
    // Printed on stdout, and only once the level has been written.
    if (stats) {
        const LevelcStats &s = r.stats;
        std::printf("%s: %zu bytes\n", out.c_str(), r.bsp.size());
        std::printf("  cells %d, planes %d, nodes %d (depth %d), leaves %d, portals %d\n", s.cells, s.planes,
                    s.nodes, s.tree_depth, s.leaves, s.portals);
        std::printf("  faces %d, vertices %d, edges %d, textures %d, lights %d (their rays visited %llu cells)\n",
                    s.faces, s.vertices, s.edges, s.textures, s.lights,
                    static_cast<unsigned long long>(s.light_steps));
        std::printf("  visible: %.1f%% of the empty leaves on average\n", s.visible_fraction * 100.0);
        // This line appears only when some portal kept a loose bound; the total it is set against
        // is twice the portal count.
        if (s.portals_bounded)
            std::printf("  visibility: %d of %d portals kept a loose bound (too many paths to follow)\n",
                        s.portals_bounded, s.portals * 2);
        std::printf("  time: tree and faces %.2f s, light %.2f s, visibility %.2f s\n", s.seconds_bsp,
                    s.seconds_light, s.seconds_vis);
    }
    return 0;
}
