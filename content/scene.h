// scene.h - small 3D models drawn with the engine's own rasterizer.
//
// The weapon frames and the logo emblem are modelled as convex polygons in
// view space (X right, Y down, Z forward), lit per vertex, and drawn with
// draw_polygon: textured faces through the perspective-correct lit span
// drawer and the light table, glowing faces flat. The scan converter has no
// depth buffer, so each polygon is drawn on its own and merged into the
// picture by a depth test on its plane; the picture is drawn several times
// larger than wanted and averaged down, which smooths the shading and places
// the outline to a fraction of a pixel.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "content/common.h"

struct Vec3 {
    float x, y, z;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(Vec3 a, Vec3 b);
Vec3 cross(Vec3 a, Vec3 b);
Vec3 normalised(Vec3 a);

struct SceneVertex {
    Vec3 position;
    Vec3 normal; // for lighting; need not be the face's
    float u, v;  // texels
};

// A texture: palette indices, sides powers of two.
struct SceneTexture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> texels;
};

struct SceneMaterial {
    int texture = -1;       // index into the scene's textures; -1: flat `colour`
    int colour = 0;         // palette index of a flat (glowing, unlit) face
    float diffuse = 1.0f;   // scale of the lights' diffuse term
    float specular = 0.0f;  // strength of the highlight
    float shininess = 16.0f;
};

struct ScenePolygon {
    std::vector<SceneVertex> vertices; // convex, in order
    SceneMaterial material;
    bool two_sided = false; // drawn whichever way it faces
};

struct PointLight {
    Vec3 position;
    float intensity; // added diffuse strength at distance `reach`
    float reach;
};

struct SceneLighting {
    Vec3 towards_light = {-0.35f, -0.85f, -0.4f}; // direction from a surface to the key light
    float ambient = 0.35f;
    float key = 0.8f;
    std::vector<PointLight> points;
};

struct SceneView {
    int width = 0;  // output pixels
    int height = 0;
    float centre_x = 0; // projection centre, output pixels
    float centre_y = 0;
    float focal = 1;    // output pixels per unit of x / z
    int supersample = 3;
};

struct Scene {
    std::vector<SceneTexture> textures;
    std::vector<ScenePolygon> polygons;
    SceneLighting lighting;
};

// Draws the scene. Pixels the scene does not cover stay transparent; partly
// covered edge pixels carry their coverage. `light_table` is the 256 x 256
// table of `palette` (the engine's lit drawer reads it).
Canvas scene_render(const Scene &scene, const SceneView &view, std::span<const uint8_t> light_table,
                    const PaletteMatcher &palette);
