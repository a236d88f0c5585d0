// content.cpp - assembling the archive's members.
#include "content/content.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "assets/bytes.h"
#include "level/level.h"
#include "platform/wave_format.h"
#include "shell/credits.h"
#include "shell/settings.h"
#include "sound/sound.h"
#include "content/pictures.h"
#include "content/shotgun.h"
#include "content/clips.h"
#include "content/tables.h"
#include "tools/common/colour_tables.h"
#include "content/default_palette.h"

namespace {

namespace fs = std::filesystem;

// The header is a 4-byte version followed by this many 8-byte offset/size pairs, 124 bytes in all.
constexpr size_t BSP_HEADER_LUMPS = 15;

std::string lower(std::string s)
{
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The first `n` bytes of a file (fewer when it is shorter).
std::vector<uint8_t> read_head(const fs::path &path, size_t n)
{
    // The buffer is sized for n bytes first, then shrunk to what was actually read.
    std::vector<uint8_t> head(n);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char *>(head.data()), std::streamsize(n));
    // A full read keeps all n bytes; a short one keeps gcount bytes. For example, a 2-byte file
    // read with n = 4 gives 2 bytes, which can never equal a 4-byte version signature.
    head.resize(in ? n : size_t(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

// Files an import looks at, by kind: the largest it reads, and what their
// first bytes must be (a file of another size or start is skipped unread).
constexpr uint64_t IMPORT_MAX_LEVEL = LEVEL_MAX_FILE_BYTES;
// 64 << 20 is 67108864 bytes.
constexpr uint64_t IMPORT_MAX_CLIP = uint64_t(64) << 20;
// 65 * 257 is 16705 bytes.
constexpr uint64_t IMPORT_MAX_COLORMAP = 65 * 257;

// What a user's folders offer, found in a fixed order (paths sorted).
struct Imports {
    std::vector<uint8_t> palette6; // empty when none
    std::string palette_from;
    std::vector<uint8_t> colormap; // empty when none
    std::string colormap_from;
    std::vector<PakMember> levels;
    std::vector<PakMember> clips;
};

bool member_taken(const std::vector<PakMember> &members, const std::string &name)
{
    // Names are compared in lower case, so "Start.BSP" and "start.bsp" count as the same member.
    std::string key = lower(name);
    return std::any_of(members.begin(), members.end(), [&](const PakMember &m) { return lower(m.name) == key; });
}

bool is_clip_name(const std::string &lower_name)
{
    // `lower_name` must already be lower case. The comparison against the table's names is exact.
    return std::any_of(std::begin(CLIP_MEMBERS), std::end(CLIP_MEMBERS),
                       [&](const ClipMember &c) { return lower_name == c.name; });
}

// Checks a WAV the way the engine will read it.
bool wav_usable(const std::vector<uint8_t> &bytes, std::string &why)
{
    const uint8_t *format = nullptr, *data = nullptr;
    uint32_t data_size = 0, format_size = 0;
    // On success, wav_parse points `format` and `data` into `bytes`, so the vector must outlive
    // every use of them.
    if (!wav_parse(bytes.data(), bytes.size(), &format, &data, &data_size, &format_size)) {
        why = "not a RIFF/WAVE file with a \"fmt \" and a \"data\" chunk";
        return false;
    }
    // What the game's sound output takes (the same reader it uses).
    WaveFormat wf{};
    if (!wave_format_read(format, format_size, &wf)) {
        why = "not PCM of 8 or 16 bits, mono or stereo, at 1000 to 192000 samples a second";
        return false;
    }
    // A data chunk shorter than one block (one frame of every channel) holds not even a single
    // sample.
    if (data_size < wf.block_align) {
        why = "holds no sound";
        return false;
    }
    return true;
}

// True when the engine's own loader takes the level (its diagnostic says why
// not, on stderr).
bool level_loads(const std::vector<uint8_t> &bytes, const std::string &name, std::string &why)
{
    // At least one byte is allocated, so an empty level still passes a real pointer to the loader.
    // The bytes are copied rather than handed over, leaving `bytes` untouched.
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!copy) {
        why = "out of memory";
        return false;
    }
    if (!bytes.empty())
        std::memcpy(copy, bytes.data(), bytes.size());
    const int32_t driver = Settings.driver;
    // The driver setting is switched to software only around the load. It is restored afterwards
    // whether the load succeeded or not.
    Settings.driver = DRIVER_SOFTWARE;
    const int result = level_load_buffer(copy, bytes.size(), name.c_str());
    // The level is unloaded straight away, before the result is checked, so this check leaves no
    // level in memory.
    level_unload();
    Settings.driver = driver;
    if (result != 0) {
        why = "the game cannot load it";
        return false;
    }
    return true;
}

bool scan_imports(const std::vector<std::string> &dirs, Imports &imports, std::vector<std::string> &notes,
                  std::string &error)
{
    for (const std::string &dir : dirs) {
        std::error_code ec;
        // Any import folder that is missing or is not a directory stops the whole build instead of
        // being skipped.
        if (!fs::is_directory(dir, ec)) {
            error = "import folder " + dir + " is not a folder";
            return false;
        }
        std::vector<fs::path> files;
        // The error_code forms avoid exceptions. Iteration stops at the first error, and that
        // error then fails the scan.
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec))
                files.push_back(it->path());
        if (ec) {
            error = "cannot read the folder " + dir + ": " + ec.message();
            return false;
        }
        // Paths are sorted by their generic form (forward slashes), so the order does not depend
        // on the platform. That order decides which palette, colormap, level or clip wins when
        // several share a role or name.
        std::sort(files.begin(), files.end(),
                  [](const fs::path &a, const fs::path &b) { return a.generic_string() < b.generic_string(); });

        for (const fs::path &path : files) {
            const std::string name = path.filename().string();
            const std::string key = lower(name);
            const std::string extension = lower(path.extension().string());
            // A file is a palette if it is named palette.lmp (in any case) or has a .pal
            // extension.
            const bool palette_file = key == "palette.lmp" || extension == ".pal";
            const bool wanted = palette_file || key == "colormap.lmp" || extension == ".bsp" || extension == ".wav";
            if (!wanted)
                continue;
            const std::string where = path.string();
            std::error_code size_error;
            // Size stays 0 for anything no longer a regular file. A file that vanished or changed
            // type since the walk, or whose size cannot be read, is skipped with a note.
            const uint64_t size = fs::is_regular_file(path, size_error) ? fs::file_size(path, size_error) : 0;
            if (size_error || !fs::is_regular_file(path, size_error)) {
                notes.push_back("skipped " + where + ": not a regular file");
                continue;
            }
            // Sizes and first bytes are checked before anything is read whole.
            std::string unfit;
            // Only the first check that fails sets `unfit`. A .bsp file too large is never opened
            // to read its head.
            if (palette_file && size != PALETTE_FILE_SIZE)
                unfit = "a palette has 768 bytes, this file " + std::to_string(size);
            else if (key == "colormap.lmp" && (size < COLORMAP_ROWS * 256 || size > IMPORT_MAX_COLORMAP))
                unfit = "a colormap has 16384 to " + std::to_string(IMPORT_MAX_COLORMAP) + " bytes, this file " +
                        std::to_string(size);
            else if (extension == ".bsp" && size > IMPORT_MAX_LEVEL)
                unfit = std::to_string(size) + " bytes, more than the " + std::to_string(IMPORT_MAX_LEVEL) +
                        " a level may have";
            else if (extension == ".bsp" && read_head(path, 4) != std::vector<uint8_t>{29, 0, 0, 0})
                unfit = "not a BSP version 29 level";
            else if (extension == ".wav" && size > IMPORT_MAX_CLIP)
                unfit = std::to_string(size) + " bytes, more than the " + std::to_string(IMPORT_MAX_CLIP) +
                        " a clip may have";
            if (!unfit.empty()) {
                notes.push_back("skipped " + where + ": " + unfit);
                continue;
            }
            std::vector<uint8_t> bytes;
            // A file that passed the checks but cannot be read ends the whole scan with `error`,
            // unlike unfit files, which are only noted.
            if (!pak_file_read(where, bytes, error))
                return false;

            if (palette_file) {
                // Only the first usable palette in sorted order is kept. One that fails conversion
                // does not block a later one.
                if (!imports.palette6.empty()) {
                    notes.push_back("skipped " + where + ": a palette was already taken from " + imports.palette_from);
                    continue;
                }
                // A .lmp palette holds 8-bit levels; a .pal normally 6-bit
                // ones, but one with levels above 63 can only be 8-bit.
                PaletteDepth depth = key == "palette.lmp" ? PaletteDepth::bits8 : PaletteDepth::detect;
                PaletteRgb rgb8{};
                std::string why;
                if (!palette_to_rgb8(bytes, depth, rgb8, why)) {
                    notes.push_back("skipped " + where + ": " + why);
                    continue;
                }
                auto levels = palette_rgb8_to_levels6(rgb8);
                imports.palette6.assign(levels.begin(), levels.end());
                imports.palette_from = where;
                // The note reports conversion when the bytes look 8-bit, or when the depth was
                // forced to 8-bit for palette.lmp.
                bool converted = palette_detect_depth(bytes) == PaletteDepth::bits8 || depth == PaletteDepth::bits8;
                notes.push_back("palette from " + where + (converted ? " (8-bit levels, converted to 6-bit)" : ""));
            } else if (key == "colormap.lmp") {
                // The colormap is stored as read. Its contents are checked only later, in
                // content_build, and only when a palette was imported too.
                if (!imports.colormap.empty()) {
                    notes.push_back("skipped " + where + ": a colormap was already taken from " +
                                    imports.colormap_from);
                    continue;
                }
                imports.colormap = std::move(bytes);
                imports.colormap_from = where;
            } else if (extension == ".bsp") {
                std::string why;
                // Names of 256 characters or more are skipped.
                if (name.size() >= 256) {
                    notes.push_back("skipped " + where + ": the name is too long for the archive");
                } else if (!bsp_plausible(bytes, why) || !level_loads(bytes, name, why)) {
                    notes.push_back("skipped " + where + ": " + why);
                } else if (member_taken(imports.levels, name)) {
                    notes.push_back("skipped " + where + ": a level of that name was already taken");
                } else {
                    notes.push_back("level " + name + " from " + where);
                    imports.levels.push_back(PakMember{name, std::move(bytes)});
                }
            } else { // .wav
                std::string why;
                // Only names found in CLIP_MEMBERS are accepted, and the clip is stored under its
                // lower-case name. This lets content_build find it by exact comparison.
                if (!is_clip_name(key)) {
                    notes.push_back("skipped " + where + ": no clip of the game has that name");
                } else if (!wav_usable(bytes, why)) {
                    notes.push_back("skipped " + where + ": " + why);
                } else if (member_taken(imports.clips, key)) {
                    notes.push_back("skipped " + where + ": that clip was already taken");
                } else {
                    notes.push_back("clip " + key + " from " + where);
                    imports.clips.push_back(PakMember{key, std::move(bytes)});
                }
            }
        }
    }
    return true;
}

} // namespace

bool bsp_plausible(const std::vector<uint8_t> &bytes, std::string &why)
{
    // Example: a 100-byte file is under the 124-byte header and is refused before any field is
    // read.
    const size_t header = 4 + BSP_HEADER_LUMPS * 8;
    if (bytes.size() < header) {
        why = "too short for a level header";
        return false;
    }
    if (read_i32le(bytes.data()) != 29) {
        why = "not a BSP version 29 level (version " + std::to_string(read_i32le(bytes.data())) + ")";
        return false;
    }
    for (size_t lump = 0; lump < BSP_HEADER_LUMPS; lump++) {
        uint32_t offset = read_u32le(&bytes[4 + lump * 8]);
        uint32_t size = read_u32le(&bytes[8 + lump * 8]);
        // Each lump's offset and size must describe a range inside the file. A lump that runs past
        // the end rejects the whole level.
        if (!range_inside(offset, size, bytes.size())) {
            why = "lump " + std::to_string(lump) + " runs past the end of the file";
            return false;
        }
    }
    return true;
}

bool content_build(const ContentOptions &options, Content &content, std::string &error)
{
    // The output is reset first, so a failed build never leaves members from an earlier call
    // behind.
    content = Content{};
    Imports imports;
    if (!scan_imports(options.import_dirs, imports, content.notes, error))
        return false;

    // The palette everything is drawn in, and the one the archive carries.
    const std::span<const uint8_t, 768> own_palette(default_palette);
    // `own` and `own_light` always describe the built-in palette, used to draw the pictures.
    // `target` (below) is the palette the archive ships, and every picture is quantised to it.
    const PaletteMatcher own = palette_matcher(own_palette);
    const std::vector<uint8_t> own_light = light_table_perceptual(own_palette, PALETTE_FULLBRIGHT_FIRST);
    std::vector<std::string> generated, imported;

    if (!imports.palette6.empty()) {
        std::copy(imports.palette6.begin(), imports.palette6.end(), content.palette.begin());
        imported.push_back("PALETTE");
        // A colormap is used only together with an imported palette. A colormap that cannot be
        // turned into a light table fails the build.
        if (!imports.colormap.empty()) {
            if (!light_table_from_colormap(imports.colormap, content.light_table, error))
                return false;
            content.notes.push_back("light table from " + imports.colormap_from);
            imported.push_back("LIGHT TABLE");
        } else {
            // With no colormap given, the light table is computed from the imported palette
            // itself.
            content.light_table = light_table_perceptual(std::span<const uint8_t, 768>(content.palette), 256);
            content.notes.push_back("light table computed from the imported palette");
        }
    } else {
        std::copy(default_palette.begin(), default_palette.end(), content.palette.begin());
        content.light_table = own_light;
        generated.push_back("PALETTE");
        // Without an imported palette, any colormap found is ignored with a note.
        if (!imports.colormap.empty())
            content.notes.push_back("skipped " + imports.colormap_from +
                                    ": a colormap indexes its own palette, and none was given");
    }
    const PaletteMatcher target = palette_matcher(std::span<const uint8_t, 768>(content.palette));

    // The font.
    const std::string font_path = font_locate(options.font_path);
    if (font_path.empty()) {
        error = std::string("no font found: install the Debian package ") + FONT_DEBIAN_PACKAGE +
                " or name a font file with --font";
        return false;
    }
    FontHandle face = font_open(font_path, error);
    if (!face)
        return false;
    // The font is drawn against `target`, so its indices match the palette the archive ships.
    if (!game_font_build(*face, target, content.font, error))
        return false;
    content.notes.push_back("font " + font_name(*face) + " from " + font_path);

    // Clips: the user's where given, the rest synthesized.
    std::vector<PakMember> clips;
    int clips_imported = 0;
    // Clips follow the order of CLIP_MEMBERS. Imported bytes are used as found; the rest are
    // synthesized and encoded at CLIP_RATE.
    for (const ClipMember &clip : CLIP_MEMBERS) {
        auto found = std::find_if(imports.clips.begin(), imports.clips.end(),
                                  [&](const PakMember &m) { return m.name == clip.name; });
        if (found != imports.clips.end()) {
            clips.push_back(*found);
            clips_imported++;
        } else {
            std::vector<float> samples = clip.make();
            clips.push_back(PakMember{clip.name, wav_encode(samples, CLIP_RATE)});
        }
    }
    const int clip_count = int(std::size(CLIP_MEMBERS));
    // If all six clips are imported, "SOUNDS" is credited as imported. A mix of imported and
    // synthesized clips is credited under both lists.
    if (clips_imported == clip_count)
        imported.push_back("SOUNDS");
    else if (clips_imported > 0) {
        imported.push_back("SOME SOUNDS");
        generated.push_back("THE OTHER SOUNDS");
    } else {
        generated.push_back("SOUNDS");
    }

    // Levels: the user's first, then the default level and the project's.
    std::vector<PakMember> levels = imports.levels;
    if (!imports.levels.empty())
        imported.push_back(imports.levels.size() == 1 ? "A LEVEL" : "LEVELS");
    bool own_levels = false;
    if (!options.default_level.empty()) {
        std::vector<uint8_t> bytes;
        std::string why;
        // An imported level_0.bsp takes precedence, and the default level file is then not read at
        // all.
        if (member_taken(levels, "level_0.bsp")) {
            content.notes.push_back("level_0.bsp from the imported files replaces " + options.default_level);
        } else if (!pak_file_read(options.default_level, bytes, why, IMPORT_MAX_LEVEL)) {
            content.notes.push_back("no default level: " + why);
        } else if (!bsp_plausible(bytes, why)) {
            error = options.default_level + ": " + why;
            return false;
        } else {
            // The default level is placed ahead of all imported levels.
            levels.insert(levels.begin(), PakMember{"level_0.bsp", std::move(bytes)});
            own_levels = true;
        }
    }
    for (const std::string &dir : options.level_dirs) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec))
            continue; // an empty content folder may not exist in a checkout
        std::vector<fs::path> files;
        // Only the top of each level folder is searched, not subfolders. Unlike imports, a level
        // here that cannot be read or is malformed fails the whole build.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec) && lower(it->path().extension().string()) == ".bsp")
                files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const fs::path &path : files) {
            std::vector<uint8_t> bytes;
            std::string why;
            const std::string name = path.filename().string();
            // Names already present, imported or default, win over project levels of the same
            // name, ignoring case.
            if (member_taken(levels, name)) {
                content.notes.push_back("skipped " + path.string() + ": a level of that name is already in");
                continue;
            }
            if (!pak_file_read(path.string(), bytes, error, IMPORT_MAX_LEVEL))
                return false;
            if (!bsp_plausible(bytes, why)) {
                error = path.string() + ": " + why;
                return false;
            }
            levels.push_back(PakMember{name, std::move(bytes)});
            own_levels = true;
        }
    }
    if (own_levels)
        generated.push_back("LEVEL");
    // A build without level_0.bsp still succeeds, with only a warning note.
    if (!member_taken(levels, "level_0.bsp"))
        content.notes.push_back("warning: no level_0.bsp, so the archive has no default level");

    // Pictures are always generated, so "PICTURES" leads the generated list in the credits.
    generated.insert(generated.begin(), "PICTURES");

    // Pictures.
    ContentOrigin origin;
    origin.font_name = font_name(*face);
    // The package name is recorded only when the font came from the default system path.
    origin.font_package = font_path == FONT_DEBIAN_PATH ? FONT_DEBIAN_PACKAGE : "";
    origin.generated = generated;
    origin.imported = imported;
    IndexedImage product, credits;
    // The product logo is drawn with the built-in palette and its light table, then quantised to
    // `target`.
    if (!logo_product(*face, own, own_light, target, product, error))
        return false;
    // The credits picture receives the generated and imported lists, so `origin` must be complete
    // before this call.
    if (!logo_credits(*face, target, origin, credits, error))
        return false;
    content.images.push_back(ContentImage{"belquarine software.bsh", std::move(product), false});
    content.images.push_back(ContentImage{"graphics and sounds from quake.bsh", std::move(credits), false});
    content.images.push_back(ContentImage{"window (quit).bsh", window_quit(content.font, target), false});
    content.images.push_back(ContentImage{"window (framerate).bsh", window_frame_rate(content.font, target), false});
    ShotgunFrames large = shotgun_frames(SHOTGUN_LARGE_WIDTH, SHOTGUN_LARGE_HEIGHT, own, own_light, target);
    ShotgunFrames small = shotgun_frames(SHOTGUN_SMALL_WIDTH, SHOTGUN_SMALL_HEIGHT, own, own_light, target);
    content.images.push_back(ContentImage{"shotgun0.bsh", std::move(large.idle), true});
    content.images.push_back(ContentImage{"shotgun1.bsh", std::move(small.idle), true});
    content.images.push_back(ContentImage{"shotgun2.bsh", std::move(large.firing), true});
    content.images.push_back(ContentImage{"shotgun3.bsh", std::move(small.firing), true});

    // The archive, in a fixed order.
    auto add = [&](std::string name, std::vector<uint8_t> bytes) {
        content.members.push_back(PakMember{std::move(name), std::move(bytes)});
    };
    // The archive order is fixed: palette, light table, random table, font, images, clips, levels,
    // then the origin line.
    add("game palette.pal", std::vector<uint8_t>(content.palette.begin(), content.palette.end()));
    add("light table.raw", content.light_table);
    add("random table.bin", random_table_bytes());
    add("game font.bsh", game_font_bytes(content.font));
    for (const ContentImage &image : content.images)
        add(image.member, image_encode(image.image));
    for (PakMember &clip : clips)
        content.members.push_back(std::move(clip));
    for (PakMember &member : levels)
        content.members.push_back(std::move(member));
    // Where it all came from, for the engine's credit lines (shell/credits.h):
    // the first word is about the graphics and sounds, imported when a
    // palette, a light table or a clip came from the user's files; then
    // everything imported, levels too.
    bool own_graphics_or_sounds = false;
    std::string kinds;
    for (const std::string &kind : imported) {
        // Example: with imported = {"PALETTE", "A LEVEL"}, the flag becomes true and kinds reads
        // "; from your own files: PALETTE, A LEVEL". Levels alone leave the flag false.
        own_graphics_or_sounds |= kind != "A LEVEL" && kind != "LEVELS";
        kinds += (kinds.empty() ? "; from your own files: " : ", ") + kind;
    }
    std::string stated = own_graphics_or_sounds ? CONTENT_ORIGIN_IMPORTED : CONTENT_ORIGIN_GENERATED;
    // The origin text ends in a newline and is stored without a terminating zero.
    stated += kinds + "\n";
    add(CONTENT_ORIGIN_MEMBER, std::vector<uint8_t>(stated.begin(), stated.end()));
    return true;
}
