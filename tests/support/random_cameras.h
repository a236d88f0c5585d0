// random_cameras.h - random eyes for soaking the renderer on a loaded level.
//
// Each camera is one of a few kinds, chosen at random: anywhere inside the
// world's bounds; outside them (near and very far); exactly on one of the
// tree's planes; or in front of (or behind) a face at a distance close to the
// near plane, looking at it. Angles cover the whole turn, the pitch limits and
// beyond, and a bank. The same seed gives the same cameras. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "level/level.h"
#include "math/matrix.h"
#include "render/camera.h"
#include "render/world.h"
#include "level/entities.h"

struct RandomCamera {
    CameraRecord camera;
    const char *kind;
};

// The camera where the game puts the eye: at the level's info_player_start
// (the eye 22 units above its origin), facing its angle.
inline void camera_at_player_start()
{
    PlayerStart start;
    ASSERT_TRUE(level_find_player_start(start));
    float eye[3];
    Camera = {};
    player_start_eye(start, eye, &Camera.yaw);
    Camera.x = eye[0];
    Camera.y = eye[1];
    Camera.z = eye[2];
}

class RandomCameras {
public:
    explicit RandomCameras(uint32_t seed) : random_(seed) {}

    // Needs a loaded level.
    RandomCamera next()
    {
        RandomCamera c{};
        c.camera.yaw = uniform(0, 1000);
        c.camera.pitch = pick_pitch();
        c.camera.bank = chance(0.5) ? uniform(-7, 7) : (chance(0.1) ? uniform(-500, 500) : 0.0f);
        float eye[3];
        switch (std::uniform_int_distribution<int>(0, 5)(random_)) {
        case 0:
        case 1:
            c.kind = "inside the bounds";
            in_bounds(1.0f, eye);
            break;
        case 2:
            c.kind = "outside the bounds";
            if (chance(0.2)) {
                for (float &e : eye)
                    e = uniform(-1e5f, 1e5f);
            } else {
                in_bounds(3.0f, eye);
            }
            break;
        case 3:
            c.kind = "on a plane";
            on_a_plane(eye);
            break;
        default:
            c.kind = "near a face";
            if (near_a_face(eye, c.camera))
                return finish(c, eye);
            in_bounds(1.0f, eye);
            break;
        }
        return finish(c, eye);
    }

private:
    std::mt19937 random_;

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

    float pick_pitch()
    {
        static constexpr float edges[] = {-250, 250, -249.999f, 249.999f, -500, 500, 0};
        if (chance(0.15))
            return edges[std::uniform_int_distribution<size_t>(0, std::size(edges) - 1)(random_)];
        return uniform(-250, 250);
    }

    static RandomCamera finish(RandomCamera c, const float eye[3])
    {
        c.camera.x = eye[0];
        c.camera.y = eye[1];
        c.camera.z = eye[2];
        return c;
    }

    // An engine point inside the world's bounds grown `grow` times about
    // their centre.
    void in_bounds(float grow, float eye[3])
    {
        float q[3];
        for (int k = 0; k < 3; k++) {
            const float lo = level.model_mins[k], hi = level.model_maxs[k];
            const float mid = (lo + hi) / 2, half = (hi - lo) / 2 * grow;
            q[k] = uniform(mid - half, mid + half + 1e-3f);
        }
        eye[0] = q[0];
        eye[1] = -q[2];
        eye[2] = q[1];
    }

    // A point of the bounds moved onto a node's plane along its normal.
    void on_a_plane(float eye[3])
    {
        if (level.nodes.empty()) {
            in_bounds(1.0f, eye);
            return;
        }
        const BspNode &node = level.nodes[std::uniform_int_distribution<size_t>(0, level.nodes.size() - 1)(random_)];
        const BspPlane &p = level.planes[size_t(node.plane)];
        float e[3];
        in_bounds(1.0f, e);
        float q[3] = {e[0], e[2], -e[1]}; // back to file coordinates
        const float off = p.normal[0] * q[0] + p.normal[1] * q[1] + p.normal[2] * q[2] - p.dist;
        for (int k = 0; k < 3; k++)
            q[k] -= off * p.normal[k];
        eye[0] = q[0];
        eye[1] = -q[2];
        eye[2] = q[1];
    }

    // An eye at a distance about the near plane's from a point of a face
    // (a vertex or the middle), on either side, and angles that look at it.
    bool near_a_face(float eye[3], CameraRecord &camera)
    {
        if (level.face_records.empty())
            return false;
        const FaceRecord &f =
            level.face_records[std::uniform_int_distribution<size_t>(0, level.face_records.size() - 1)(random_)];
        if (f.vertex_count < 3)
            return false;
        const PolyVertex *v = &level.face_vertices[size_t(f.first_vertex)];
        float target[3] = {0, 0, 0};
        if (chance(0.5)) {
            for (int i = 0; i < f.vertex_count; i++) {
                target[0] += v[i].x / float(f.vertex_count);
                target[1] += v[i].y / float(f.vertex_count);
                target[2] += v[i].z / float(f.vertex_count);
            }
        } else {
            const PolyVertex &p = v[std::uniform_int_distribution<int>(0, f.vertex_count - 1)(random_)];
            target[0] = p.x;
            target[1] = p.y;
            target[2] = p.z;
        }
        // The face's normal from its first corner (engine axes).
        float n[3];
        vector_cross(v[1].x - v[0].x, v[1].y - v[0].y, v[1].z - v[0].z, v[2].x - v[0].x, v[2].y - v[0].y,
                     v[2].z - v[0].z, &n[0], &n[1], &n[2]);
        const float len = std::sqrt(vector_dot(n[0], n[1], n[2], n[0], n[1], n[2]));
        if (!(len > 0))
            return false;
        static constexpr float distances[] = {0, 1e-4f, 0.01f, 1, NEAR_Z - 0.01f, NEAR_Z, NEAR_Z + 0.01f, 40};
        const float d = distances[std::uniform_int_distribution<size_t>(0, std::size(distances) - 1)(random_)] *
                        (chance(0.5) ? 1.0f : -1.0f);
        for (int k = 0; k < 3; k++)
            eye[k] = target[k] + n[k] / len * d;
        look_at(camera, eye, target);
        return true;
    }

    // Angles (of a few random tries) whose view direction is closest to the
    // target, with a little jitter left in.
    void look_at(CameraRecord &camera, const float eye[3], const float target[3])
    {
        float best = -2;
        CameraRecord keep = camera;
        for (int i = 0; i < 48; i++) {
            CameraRecord c = camera;
            c.x = eye[0];
            c.y = eye[1];
            c.z = eye[2];
            c.yaw = uniform(0, 1000);
            c.pitch = uniform(-250, 250);
            Matrix t, e, m;
            matrix_translation(&t, -c.x, -c.y, -c.z);
            matrix_rotation_euler(&e, c.pitch, c.yaw, c.roll);
            matrix_compose(&t, &e, &m);
            float x, y, z;
            transform_point(&m, target[0], target[1], target[2], &x, &y, &z);
            const float r = std::sqrt(x * x + y * y + z * z);
            const float score = r > 0 ? z / r : 1;
            if (score > best) {
                best = score;
                keep = c;
            }
        }
        camera.yaw = keep.yaw;
        camera.pitch = keep.pitch;
    }
};
