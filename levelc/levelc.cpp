// levelc.cpp - the compiler's stages in order.
#include "levelc/levelc.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "levelc/levelc_internal.h"

namespace levelc {

namespace {

constexpr int MAX_CHILD_INDEX = 32767; // children are signed 16-bit in the file
// About a minute of tracing at worst; level_0 needs a hundredth of it.
constexpr uint64_t MAX_LIGHT_RAYS = 100000000;

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A point outside the grid gets -1 from cell_of and so counts as solid, as does a point in a solid
// cell.
bool cell_empty_at(const Grid &grid, double x, double y, double z)
{
    int i = grid.cell_of(0, x), j = grid.cell_of(1, y), k = grid.cell_of(2, z);
    return i >= 0 && j >= 0 && k >= 0 && !grid.solid[grid.index(i, j, k)];
}

std::string point_text(double x, double y, double z)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%g %g %g)", x, y, z);
    return buf;
}

// The start must stand on a floor with room for the eye above it, and every
// light must lie in empty space.
bool check_places(const LevelDesc &desc, const Grid &grid, Diagnostics &diag)
{
    double x = desc.start[0], y = desc.start[1], z = desc.start[2];
    // Reported in the author's own coordinates (before the level was turned).
    double ax = x, ay = y;
    // Each pass maps (x, y) to (-y, x), doing (4 - turned) % 4 passes: with turned = 1, three
    // passes take (1, 0) to (0, 1), (-1, 0), then (0, -1); with turned = 0 there is none.
    for (int i = 0; i < (4 - desc.turned) % 4; ++i) {
        double nx = -ay, ny = ax;
        ax = nx;
        ay = ny;
    }
    std::string where = point_text(ax, ay, z);
    // The eye height is tested on its own first, so that case gets its own message.
    if (!cell_empty_at(grid, x, y, z + EYE_HEIGHT)) {
        diag.error(desc.start_line, "the start " + where + " puts the eye, " + std::to_string(EYE_HEIGHT) +
                                        " units above it, inside solid space");
        return false;
    }
    // Samples at 0.5, 1.5 … 44.5: grid lines are whole numbers, so every cell is at least one unit
    // tall and each cell between floor and eye holds one sample.
    for (double h = 0.5; h < EYE_HEIGHT; h += 1.0)
        if (!cell_empty_at(grid, x, y, z + h)) {
            diag.error(desc.start_line, "the start " + where + " has solid space less than " +
                                            std::to_string(EYE_HEIGHT) + " units above it");
            return false;
        }
    // Half a unit below, not z itself: a point on a grid line goes to the lower cell, so this
    // checks the cell under the floor, which must be solid.
    if (cell_empty_at(grid, x, y, z - 0.5)) {
        diag.error(desc.start_line, "the start " + where + " is not on a floor: its z must be the height of the floor below");
        return false;
    }
    bool ok = true;
    // Every light is checked rather than stopping at the first, so one run reports all misplaced
    // lights.
    for (const Light &l : desc.lights) {
        if (!cell_empty_at(grid, l.pos[0], l.pos[1], l.pos[2])) {
            diag.error(l.line, "the light is inside solid space");
            ok = false;
        }
    }
    return ok;
}

} // namespace

} // namespace levelc

LevelcResult levelc_compile(std::string_view source, std::string_view filename, const LevelcOptions &options)
{
    using namespace levelc;
    LevelcResult result;
    Diagnostics diag;
    diag.filename = std::string(filename);
    LevelDesc desc;
    parse_level(source, desc, diag);
    // A missing start is only reported when parsing found nothing else wrong.
    if (!diag.failed() && !desc.has_start)
        diag.error("no start: add 'start X Y Z' with the floor point where the player stands");
    if (diag.failed()) {
        result.errors = diag.messages;
        return result;
    }
    // Turned before the grid is built, so every later stage sees the level with the start facing
    // +y.
    rotate_level(desc);

    auto t0 = std::chrono::steady_clock::now();
    Grid grid;
    // The short circuit runs check_places only on a grid that was built.
    if (!build_grid(desc, grid, diag) || !check_places(desc, grid, diag)) {
        result.errors = diag.messages;
        return result;
    }
    LevelcStats &stats = result.stats;
    stats.cells = int(grid.solid.size());

    Tree tree;
    build_tree(grid, tree);
    stats.nodes = int(tree.nodes.size());
    stats.leaves = int(tree.leaves.size());
    stats.tree_depth = tree.depth;
    // Both counts are checked because a child index is either a node or a leaf, stored in the same
    // signed 16-bit field.
    if (tree.leaves.size() > size_t(MAX_CHILD_INDEX) || tree.nodes.size() > size_t(MAX_CHILD_INDEX)) {
        diag.error("the level is too complex: " + std::to_string(tree.leaves.size()) + " leaves and " +
                   std::to_string(tree.nodes.size()) + " nodes (at most " + std::to_string(MAX_CHILD_INDEX) + " each)");
        result.errors = diag.messages;
        return result;
    }
    std::vector<Face> faces;
    if (!build_faces(desc, grid, tree, faces)) {
        diag.error("the level is too complex: more than " + std::to_string(MAX_FACES) +
                   " faces (a face is at most 64 units across; make big rooms smaller)");
        result.errors = diag.messages;
        return result;
    }
    stats.faces = int(faces.size());
    stats.seconds_bsp = seconds_since(t0);
    // The message divides both numbers by 5, so the limit of 100 million rays reads as 20 million
    // face vertices.
    uint64_t rays = light_rays_needed(desc, faces);
    if (rays > MAX_LIGHT_RAYS) {
        diag.error("too much lighting work: the lights reach " + std::to_string(rays / 5) +
                   " face vertices in all (at most " + std::to_string(MAX_LIGHT_RAYS / 5) +
                   "); use fewer lights or smaller radii");
        result.errors = diag.messages;
        return result;
    }

    t0 = std::chrono::steady_clock::now();
    uint64_t steps = 0;
    // On false the partial light values are dropped with the whole result; only the error is
    // returned.
    if (!light_faces(desc, grid, faces, options.light_steps, steps)) {
        diag.error("too much lighting work: the light rays crossed more than " + std::to_string(options.light_steps) +
                   " cells before the lighting was done; use fewer lights, smaller radii or fewer boxes in their reach");
        result.errors = diag.messages;
        return result;
    }
    stats.light_steps = steps;
    stats.lights = int(desc.lights.size());
    stats.seconds_light = seconds_since(t0);

    t0 = std::chrono::steady_clock::now();
    VisResult vis;
    // This stage cannot fail: portals that run out of steps keep a looser bound and are counted in
    // abandoned.
    compute_vis(grid, tree, options.vis_portal_steps, options.vis_total_steps, options.vis_flood_steps, vis);
    stats.portals = vis.portals;
    stats.portals_bounded = vis.abandoned;
    stats.seconds_vis = seconds_since(t0);
    {
        // Leaf 0 is the shared solid leaf, so it is left out of the count. Example: 3 empty leaves
        // each seeing 2 give 6 / 9 ≈ 0.67. With no empty leaf the fraction is 0 rather than a
        // division by zero.
        size_t empty = tree.leaves.size() - 1, total = 0;
        for (size_t l = 1; l < vis.rows.size(); ++l)
            for (uint8_t b : vis.rows[l])
                total += size_t(__builtin_popcount(b));
        stats.visible_fraction = empty ? double(total) / double(empty * empty) : 0;
    }

    if (!write_bsp(desc, grid, tree, faces, vis, stats, result.bsp, diag)) {
        result.errors = diag.messages;
        // Cleared so that a failed write never leaves partial bytes beside its errors.
        result.bsp.clear();
        return result;
    }
    result.ok = true;
    return result;
}
