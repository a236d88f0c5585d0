#include "tests/support/fixture_levels.h"

#include <array>
#include <cmath>

#include "tests/support/project_data.h"
#include "tests/support/temp_pak.h"
#include "tests/support/testdata.h"

namespace {

using Point = std::array<float, 3>;

// Plane type of a normal: 0..2 along an axis, 3..5 nearest to one.
int32_t plane_type(float nx, float ny, float nz)
{
    const float ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
    if (ax == 1)
        return 0;
    if (ay == 1)
        return 1;
    if (az == 1)
        return 2;
    return ax >= ay && ax >= az ? 3 : (ay >= az ? 4 : 5);
}

std::vector<uint8_t> features_bytes() { return fixture_features_level().build(); }

} // namespace

BspBuilder fixture_features_level()
{
    BspBuilder b;
    b.entities = "{\n\"classname\" \"worldspawn\"\n\"message\" \"features\"\n}\n"
                 "{\n\"classname\" \"info_player_start\"\n\"origin\" \"512 384 24\"\n\"angle\" \"90\"\n}\n"
                 "{\n\"classname\" \"light\"\n\"origin\" \"512 384 160\"\n}\n";
    b.textures.push_back(bsp_pattern_texture("tile48", 48, 48));
    b.textures.push_back(bsp_pattern_texture("door96", 96, 224));
    b.textures.push_back(bsp_pattern_texture("stone64", 64, 64));
    BspBuilderTexture missing;
    missing.missing = true;
    b.textures.push_back(missing);
    b.textures.push_back(bsp_pattern_texture("slab32", 32, 32));

    // Each node of a room's chain has one face on its plane: the faces are
    // added in node order so that a node's face list is that one face.
    const float cx = FEATURES_CENTRE[0], cy = FEATURES_CENTRE[1];
    const float R = 256, top = 192;
    const double step = 2 * M_PI / FEATURES_SIDES;
    std::vector<Point> rim; // counter-clockwise seen from above
    for (int k = 0; k < FEATURES_SIDES; k++)
        rim.push_back({float(cx + R * std::cos(k * step)), float(cy + R * std::sin(k * step)), 0});

    // Room A: floor, ceiling, then the walls; a node for each, solid beyond.
    struct Piece {
        int plane;
        int face;
    };
    std::vector<Piece> room_a;
    const int floor_plane = b.add_plane(0, 0, 1, 0, 2);
    {
        std::vector<Point> points(rim.rbegin(), rim.rend()); // clockwise from above
        const int ti = b.add_texinfo({1, 0, 0, 0}, {0, -1, 0, 0}, FEATURES_TEX_48);
        const int f = b.add_face(uint16_t(floor_plane), 0, uint16_t(ti), points);
        b.add_lightmap(f, 180);
        room_a.push_back({floor_plane, f});
    }
    {
        const int plane = b.add_plane(0, 0, 1, top, 2);
        std::vector<Point> points = rim; // clockwise from below
        for (Point &p : points)
            p[2] = top;
        const int ti = b.add_texinfo({1, 0, 0, 0}, {0, 1, 0, 0}, FEATURES_TEX_32);
        const int f = b.add_face(uint16_t(plane), 1, uint16_t(ti), points);
        b.add_lightmap(f, 90);
        room_a.push_back({plane, f});
    }
    const float inradius = float(R * std::cos(step / 2));
    const float width = float(2 * R * std::sin(step / 2));
    for (int k = 0; k < FEATURES_SIDES; k++) {
        const double theta = (k + 0.5) * step;
        const float ux = float(std::cos(theta)), uy = float(std::sin(theta)); // outwards
        const float nx = -ux, ny = -uy;                                      // into the room
        const float dist = -(ux * cx + uy * cy) - inradius;
        const int plane = b.add_plane(nx, ny, 0, dist, plane_type(nx, ny, 0));
        const Point &right = rim[size_t(k)], &left = rim[size_t((k + 1) % FEATURES_SIDES)];
        // Seen from inside: bottom left, top left, top right, bottom right.
        const std::vector<Point> points = {left, {left[0], left[1], top}, {right[0], right[1], top}, right};
        // s runs left to right along the wall, t down from the top.
        const float rx = uy, ry = -ux; // the wall's rightward direction
        const float s0 = -(rx * left[0] + ry * left[1]);
        int ti;
        switch (k % 4) {
        case 0: // the 96 x 224 texture once across the face
            ti = b.add_texinfo({rx * 96 / width, ry * 96 / width, 0, s0 * 96 / width}, {0, 0, -224 / top, 224},
                               FEATURES_TEX_96x224);
            break;
        case 1:
            ti = b.add_texinfo({rx, ry, 0, s0}, {0, 0, -1, top}, k == 5 ? FEATURES_TEX_MISSING : FEATURES_TEX_48);
            break;
        case 2:
            ti = b.add_texinfo({rx, ry, 0, s0}, {0, 0, -1, top}, FEATURES_TEX_64);
            break;
        default:
            ti = b.add_texinfo({rx * 2, ry * 2, 0, s0 * 2}, {0, 0, -2, 2 * top}, FEATURES_TEX_48);
            break;
        }
        const int f = b.add_face(uint16_t(plane), 0, uint16_t(ti), points);
        if (k % 3 != 2)
            b.add_lightmap(f, uint8_t(40 + 9 * k));
        room_a.push_back({plane, f});
    }

    // Room B: a box, its own floor and ceiling planes.
    std::vector<Piece> room_b;
    const float x0 = 1024, x1 = 1280, y0 = 0, y1 = 256, z1 = 128;
    auto box_face = [&](float nx, float ny, float nz, float dist, uint16_t side, std::vector<Point> points,
                        std::array<float, 4> s, std::array<float, 4> t, int texture, int light) {
        const int plane = b.add_plane(nx, ny, nz, dist, plane_type(nx, ny, nz));
        const int ti = b.add_texinfo(s, t, texture);
        const int f = b.add_face(uint16_t(plane), side, uint16_t(ti), points);
        if (light >= 0)
            b.add_lightmap(f, uint8_t(light));
        room_b.push_back({plane, f});
    };
    box_face(0, 0, 1, 0, 0, {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}}, {1, 0, 0, 0}, {0, -1, 0, 0},
             FEATURES_TEX_64, 150);
    box_face(0, 0, 1, z1, 1, {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}, {1, 0, 0, 0}, {0, 1, 0, 0},
             FEATURES_TEX_32, -1);
    box_face(1, 0, 0, x0, 0, {{x0, y0, 0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, 0}}, {0, 1, 0, 0}, {0, 0, -1, z1},
             FEATURES_TEX_96x224, 120);
    box_face(1, 0, 0, x1, 1, {{x1, y1, 0}, {x1, y1, z1}, {x1, y0, z1}, {x1, y0, 0}}, {0, -1, 0, 0}, {0, 0, -1, z1},
             FEATURES_TEX_48, 200);
    box_face(0, 1, 0, y0, 0, {{x1, y0, 0}, {x1, y0, z1}, {x0, y0, z1}, {x0, y0, 0}}, {-1, 0, 0, 0}, {0, 0, -1, z1},
             FEATURES_TEX_64, 60);
    box_face(0, 1, 0, y1, 1, {{x0, y1, 0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, 0}}, {1, 0, 0, 0}, {0, 0, -1, z1},
             FEATURES_TEX_48, -1);

    // Leaves: 0 solid, 1 room A (row at 0: itself), 2 room B (offset -1).
    b.marksurfaces.clear();
    b.add_leaf(-1, 0, 0, -2);
    b.add_leaf(0, 0, uint16_t(room_a.size()));
    for (const Piece &p : room_a)
        b.marksurfaces.push_back(uint16_t(p.face));
    b.add_leaf(-1, uint16_t(room_a.size()), uint16_t(room_b.size()));
    for (const Piece &p : room_b)
        b.marksurfaces.push_back(uint16_t(p.face));
    b.visibility = {0x01};

    // Nodes: the root splits the rooms at x = 960; each room is a chain of
    // its planes, the room's side going on, solid beyond. A plane whose face
    // looks along its normal has the room in front.
    const int root_plane = b.add_plane(1, 0, 0, 960, 0);
    b.add_node(root_plane, 0, 0);
    auto chain = [&](const std::vector<Piece> &pieces, int leaf) {
        const int first = int(b.nodes.size());
        for (size_t i = 0; i < pieces.size(); i++) {
            const BspFace &face = b.faces[size_t(pieces[i].face)];
            const int32_t next = i + 1 < pieces.size() ? int32_t(first + int(i) + 1) : int32_t(-1 - leaf);
            const bool room_in_front = face.side == 0;
            b.add_node(pieces[i].plane, room_in_front ? next : -1, room_in_front ? -1 : next,
                       uint16_t(pieces[i].face), 1);
        }
        return first;
    };
    b.nodes[0].children[1] = chain(room_a, 1);
    b.nodes[0].children[0] = chain(room_b, 2);
    b.model_headnodes = {0};
    b.model_mins = {256 - 16, 0 - 16, -16};
    b.model_maxs = {1280 + 16, 640 + 16, 192 + 16};
    return b;
}

std::vector<uint8_t> level_source_bytes(const LevelSource &level)
{
    if (level.make)
        return level.make();
    return file_bytes(level.path);
}

std::vector<LevelSource> project_levels()
{
    return {
        {"level_0", project_level_0_path(), nullptr},
        {"features", "", features_bytes},
    };
}

std::vector<LevelSource> real_levels()
{
    std::vector<LevelSource> out;
    for (const std::string &file : testdata_maps())
        out.push_back({file.substr(0, file.rfind('.')), testdata_path("maps/" + file), nullptr});
    return out;
}
